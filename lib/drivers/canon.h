// canon_class: the driver of the Canon inkjet printers. Its maintenance side
// talks to the printer in BJL text blocks (framed by a byte-coded start
// sequence and "BJLEND") and a byte-coded status request answered in text;
// the host-based models get canned command streams from the dump directory
// for their nozzle check and alignment pages.
#pragma once
#include <cstddef>
#include <cstdint>

#include "drivers/maintenance_driver.h"

// Row kinds of an alignment table.
enum canon_row_kind {
    CANON_ROW_PATTERN = 0, // prints an alignment page: text is the whole command line
    CANON_ROW_SETTING = 1, // sends one adjustment: text is the command without its value
    CANON_ROW_END = 6,
};

#define CANON_ROW_SIGNED 1 // flag: value written "%+d" instead of zero-filled

// One row of an alignment table. A setting row with min >= max is a resend
// row: it sends the value given to adjustable row number min of its group
// (the setting rows after one pattern row).
struct canon_align_row {
    int32_t kind;
    const char* text;
    int32_t label; // low byte, as a signed character: what the dialog shows
    int32_t min, max;
    uint32_t flags;
};

// The alignment table of a model for the alignment control's first
// parameter; null for a model without one.
const canon_align_row* canon_alignment_table(const char* model, int param1);

// Every alignment table (tests check them whole); the count through count.
const canon_align_row* const* canon_all_alignment_tables(int* count);

#define CANON_BJL_START_SIZE 16
#define CANON_BJL_END_SIZE 7 // "BJLEND\n"

class canon_class : public maintenance_driver {
  public:
    canon_class();
    ~canon_class() override;

    // Rewrites the media byte of every ESC ( z command of a recorded dump
    // that holds old_code (followed by 0) to new_code.
    static void patch_media_byte(unsigned char* buffer, int length, int old_code, int new_code);

  protected:
    int driver_control() override;

  private:
    int get_ink_quantity();
    int nozzle_check();
    int clean_head();
    int set_alignment();
    int change_cartridge(int type);

    void put_bjl_start();
    void put_bjl_end();
    // One BJL block holding text (one or more lines), sent with the
    // driver's I/O time-out.
    int send_bjl(const char* text);
    // Sends the command buffer when it holds the expected byte count (else
    // a put did not fit: ERR_INVALID) and clears it.
    int send_block(size_t expected);
    // A dump file sent whole; patched to the configured medium when asked.
    int send_dump(const char* name, bool patch);
    // On a host-based model: sends its nozzle check or alignment dump,
    // the code through rc, and returns true.
    bool send_host_dump(bool alignment, int* rc);
    bool is_model(const char* model) const;

    char bjl_text[256];
    // Page state of the print path.
    int32_t page_state_[8];
    void* weave_;
    uint8_t* sweep_buffers_[2];
};

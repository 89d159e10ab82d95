// printer_class: the base of every printer driver. It holds the job and
// maintenance records, the port, a command buffer in which drivers assemble
// printer commands and the x-factor / z-pass split that spreads one dithered
// line over several printer dots and passes; it offers the port
// pass-throughs, PackBits and canned command files (.prn dump files).
#pragma once
#include <cstdint>

#include "drivers/controlstatus.h"
#include "drivers/port.h"
#include "foundation/newmem.h"
#include "settings/gjfile_records.h"
#include "settings/pagerecord.h"

#define GJ_MAX_CHANNELS 9
#define GJ_MAX_ZPASSES 16
#define GJ_MAX_PLANES 8
#define GJ_COMMAND_BUFFER_SIZE 1024

// The page block of pageinfo as the print path fills it: 32-bit words of
// the rendered page.
enum pageblock_word {
    PAGEBLOCK_PIXELS = 0,      // page width in pixels
    PAGEBLOCK_ROWS = 1,        // page height in pixels
    PAGEBLOCK_COLOR = 2,       // colour value (above 1: colour rows present)
    PAGEBLOCK_RGB_SUBMODE = 3, // HP RGB rows: 2 turns the RGB submode off
};
int32_t pageblock_get(const pageinfo& page, int word);
void pageblock_set(pageinfo& page, int word, int32_t value);

// One output channel of the print tool.
struct channel_desc {
    uint8_t id;
    uint8_t bits;   // bits per output pixel
    uint8_t planes; // bit planes; below 2 the line data are used as they are
    uint8_t levels;
    uint8_t driver_values[2];
    uint8_t table1[256];
    uint8_t table2[256];
    uint8_t dot_type; // 1, 2 (two 4-bit counts), 3, 4 (two-bit dots)
};

struct channelinfo {
    uint16_t count; // at most GJ_MAX_CHANNELS
    channel_desc channel[GJ_MAX_CHANNELS];
};

struct line_channel {
    channel_desc desc;
    int32_t length; // bytes of line data
    uint8_t* data;
    int32_t plane_length[GJ_MAX_PLANES];
    uint8_t* plane_data[GJ_MAX_PLANES];
};

// One dithered row of every channel.
struct lineinfo {
    uint16_t count;
    line_channel channel[GJ_MAX_CHANNELS];
};

class printer_class : public newmem_class {
  public:
    printer_class();
    virtual ~printer_class();

    // Maintenance road.
    int begin_control(port_class* port, const docinfo* doc, const controlinfo* control);
    int printer_control(controlstatus* status);
    int end_control();
    // Print road.
    int begin_document(port_class* port, const docinfo* doc);
    int end_document();
    int abort_sequence(unsigned char* buffer, int max_length, int* code);
    int begin_page(const pageinfo* page, const channelinfo* channels);
    int end_page();
    int addline(lineinfo* line);
    int addemptyline();

    // Port pass-throughs.
    int begin_multipass(int n);
    int end_multipass();
    int port_begin(int pass) { return 0; }
    int port_end(int pass) { return 0; }
    int port_write(int pass, const void* data, int length);
    int port_flush(int pass);
    int print_direct(const void* data, int length);
    int print_timeout(const void* data, int length);
    int read_timeout(void* buffer, int length);
    // Exactly length bytes within the driver's time-out (or within ms); the
    // count read.
    int read_exact(void* buffer, int length);
    int read_exact(void* buffer, int length, int ms);
    int read_idstring(char* buffer, int size);
    int get_timeout() const { return timeout_; }
    void set_timeout(int ms) { timeout_ = ms; }
    // The time-out that drivers created from now on start with (3000 ms
    // unless changed). Tests shorten it so that a silent printer costs a
    // fraction of a second; ms <= 0 restores 3000.
    static void set_default_timeout(int ms);
    static int default_timeout();

    // Command buffer.
    int alloc_b(unsigned size);
    void clear_buffer();
    void free_buffer();
    void put_byte(int b);
    void put_bytes(const void* data, int n);
    int write_buffer(int pass);
    int write_buffer_direct();
    unsigned buffer_fill() const { return (unsigned)(write_pos_ - buffer_); }
    const uint8_t* command_buffer() const { return buffer_; }
    unsigned command_buffer_size() const { return buffer_size_; }

    // Compression.
    static unsigned max_packed_size(unsigned n) { return n * 128 / 127 + 4; }
    static int byterun1compress(int n, const unsigned char* src, unsigned char* dst);
    static int pack_zeros(int n, unsigned char* dst);
    static int trim_zeros(int n, const unsigned char* data);
    // The row scans use AVX2 where the processor has it; off, they take the
    // portable path everywhere (for tests on machines that have it).
    static void use_vector_scans(bool on);
    // PackBits's block path uses AVX-512 where the processor has it; off, it
    // takes the AVX2 one (for tests on machines that have both).
    static void use_wide_vectors(bool on);

    // Canned command files of the dump directory.
    int get_dump_file(const char* name, unsigned char** buffer, int* length);
    void free_dump_file(unsigned char* buffer);
    int print_dump_file(const char* name);

    int get_direction() const { return direction_; }
    int get_xfactor() const { return xfactor_; }
    int get_zpasses() const { return zpasses_; }
    const lineinfo* current_line() const { return current_line_; }

  protected:
    virtual int driver_begin_control() { return 0; }
    virtual int driver_control() { return 0; }
    virtual int driver_end_control() { return 0; }
    virtual int driver_document_start() { return 0; }
    virtual int driver_document_end() { return 0; }
    virtual int driver_abort_sequence(unsigned char* buffer, int max_length, int* code);
    virtual int driver_page_start() { return 0; }
    virtual int driver_page_end() { return 0; }
    virtual int driver_addline() { return 0; }
    virtual int driver_addemptyline() { return 0; }

    int set_z_pass(int p);
    void split_z_passes();
    int alloc_temp_ditherchannels();
    void free_temp_ditherchannels();

    docinfo doc_;
    controlinfo control_;
    pageinfo page_;
    channelinfo channels_;
    lineinfo* current_line_;
    controlstatus* status_;
    int32_t timeout_;
    int32_t direction_;
    port_class* port_;
    uint32_t buffer_size_;
    uint8_t* buffer_;
    uint8_t* write_pos_;
    char dump_path_[256];
    lineinfo* caller_line_;
    lineinfo* temp_channels_;
    uint8_t* pass_buffers_[GJ_MAX_CHANNELS][GJ_MAX_ZPASSES];
    int32_t xfactor_;
    int32_t zpasses_;
    int32_t rotation_;

  private:
    int32_t buffer_overrun_; // a put did not fit; write_buffer refuses
    int32_t temp_pixels_;    // pixels per row the pass buffers hold
    int32_t pass_length_[GJ_MAX_CHANNELS];
};

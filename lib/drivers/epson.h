// epson_class: the driver of the module "Epson". Maintenance runs in the
// printer's remote mode (ink levels, nozzle check, head cleaning, test page,
// head alignment) or over IEEE 1284.4 channel 2 (ink levels on printers that
// offer it, cartridge exchange). Each call of driver_control is one user
// step; alignment and cartridge exchange keep their progress in CS_STEP of
// the caller's status record.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/maintenance_driver.h"

class ieee_class;
class epson_raster;
class epson_row_store;

// Model flags from the model name.
enum epson_model_flag {
    EPSON_FLAG_TWOPAGE_ALIGN = 1, // two alignment pages, "DD" pairs
    EPSON_FLAG_RASTER_SETUP = 2,
    EPSON_FLAG_NOZZLE_VARIANT = 4, // nozzle check variant, six-command rows
};

// Feature set bit: ink levels over IEEE 1284.4.
#define EPSON_FEATURE_IEEE1284_4 8

class epson_class : public maintenance_driver {
  public:
    epson_class();
    ~epson_class() override; // epson_raster.cpp

    int init_remote();
    int exit_remote();
    int get_ink_quantity(int over_ieee);
    int nozzle_check();
    int print_testpage();
    int head_alignment();
    int change_cartridge();
    void set_model_flags();
    void set_command_level();

    unsigned command_level() const { return command_level_; }
    unsigned feature_set() const { return feature_set_; }
    uint32_t model_flags() const { return model_flags_; }
    // How long the cartridge exchange waits for the carriage ("cx:FF").
    void set_exchange_limit(int ms) { exchange_limit_ms_ = ms; }

    // Parses an ink status reply into the ink words of status: 0, or -2
    // when a text reply holds no ink value, a binary reply no ink field or
    // fewer bytes than its length field gives. For the driver and its tests.
    int parse_ink_reply(const uint8_t* reply, int n, controlstatus* status) const;

    // The page state of the print road while a page is open (null
    // otherwise), for tests and the print tool's diagnostics.
    const epson_raster* raster() const { return raster_; }

  protected:
    int driver_control() override;
    // Print road: the ESC/P2 raster output (epson_raster.cpp).
    int driver_document_start() override;
    int driver_document_end() override;
    int driver_abort_sequence(unsigned char* buffer, int max_length, int* code) override;
    int driver_page_start() override;
    int driver_page_end() override;
    int driver_addline() override;
    int driver_addemptyline() override;

  private:
    int send(const std::string& bytes);
    int clean_heads();
    int print_testline(int color_code, const uint8_t* data);
    int read_status_reply(uint8_t* reply, int size);
    int ieee_open(const char* operation, ieee_class** out);
    int ieee_close(const char* operation, ieee_class* ieee, int rc);
    int ink_over_ieee(uint8_t* reply, int size, int* got);
    int exchange_step(ieee_class* ieee, int step);
    int exchange_command(ieee_class* ieee, const std::string& command, char* reply);
    int poll_position(ieee_class* ieee, char* reply);
    int align_step0(int rows, int* init_failed);
    int align_rows(int rows, int pass, int* init_failed);
    int is_model(const char* name) const;

    uint16_t command_level_;
    uint16_t feature_set_;
    uint32_t model_flags_;
    int32_t exchange_limit_ms_;

    friend class epson_raster;
    epson_raster* raster_ = nullptr;
    // Head rows, kept from page to page of a document; the spares are rows
    // that no pass holds.
    epson_row_store* row_pool_ = nullptr;
    std::vector<uint8_t*> spare_rows_;
    void release_row_pool();
};

printer_class* make_epson_driver();

// hp_class: the driver of the HP DeskJet family. Maintenance: ink levels
// from the IEEE 1284 device ID, nozzle check, head cleaning at three levels,
// test page and head alignment, sent as PML set requests (ESC & b ... W), a
// front-panel command string (ESC % P) or canned command files of the dump
// directory. The print path (PJL/PCL raster output) is not part of this
// build: its operations fail with ERR_UNSUPPORTED.
#pragma once
#include <cstdint>

#include "drivers/maintenance_driver.h"

#define HP_PLANE_BUFFERS 9

// Longest PML request the driver builds: ESC & b, two digits, W and at most
// 99 data bytes.
#define HP_PML_MAX 105

class hp_class : public maintenance_driver {
  public:
    hp_class();
    ~hp_class() override;

    // The maintenance functions driver_control dispatches to.
    int get_ink_quantity();
    int nozzle_check();
    int print_testpage();
    int set_alignment();

    // Builds a PML set request: ESC & b, the count of data bytes as two
    // digits, W, "PML " and the request bytes. The length, or ERR_INVALID
    // when it does not fit (at most 95 request bytes).
    static int build_pml(const uint8_t* request, int length, uint8_t* out, int size);

  protected:
    int driver_control() override;

    // Page data of the raster output.
    uint8_t* plane_buffer_[HP_PLANE_BUFFERS];
    uint8_t* work_buffer_;

  private:
    int clean_heads();
    bool manual_values_valid(int mode) const;
    int align_manual_values(int mode);
    int send(const void* data, int length) { return send_timed(data, length); }
    int send_dump(const char* name) { return send_dump_file(name); }
    bool model_is(const char* id) const;
};

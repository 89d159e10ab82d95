// hp_class: the driver of the HP DeskJet family. Maintenance: ink levels
// from the IEEE 1284 device ID, nozzle check, head cleaning at three levels,
// test page and head alignment, sent as PML set requests (ESC & b ... W), a
// front-panel command string (ESC % P) or canned command files of the dump
// directory. Printing: PJL job framing, the PCL page header of inkjets,
// lasers and the large format, planar raster rows with blank-row skipping,
// and RGB rows coded against their seed row (hp_raster.cpp, hp_delta.cpp).
#pragma once
#include <cstdint>

#include "drivers/maintenance_driver.h"

#define HP_PLANE_BUFFERS 9
// Rows of one plane record: the black rows of one colour row.
#define HP_MAX_ROWS 4
// Entries of a plane order.
#define HP_ORDER_LENGTH 12
// Empty rows counted into one skip command at most.
#define HP_MAX_BLANK_ROWS 1000

// Longest PML request the driver builds: ESC & b, two digits, W and at most
// 99 data bytes.
#define HP_PML_MAX 105

// The rows of one output component gathered for one colour row: per row
// and plane a PackBits buffer and its stored length.
struct hp_plane_record {
    int colour; // channel id
    int rows;   // 1 to HP_MAX_ROWS
    int planes; // 1 to GJ_MAX_PLANES
    int delay;  // lines before the first stored row (may be negative)
    int lines;  // lines received in this group
    int buffer_size;
    uint8_t* buffer[HP_MAX_ROWS][GJ_MAX_PLANES];
    int length[HP_MAX_ROWS][GJ_MAX_PLANES];
};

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

    // Codes one RGB row of length bytes (3 per pixel) against the seed row
    // into out (at least 2 x length bytes of room) and makes the seed row a
    // copy of it. The number of bytes written.
    static int delta_row_encode(int length, uint8_t* seed, uint8_t* row, uint8_t* out);
    // The encoder uses AVX-512 or AVX2 where the processor has them; off,
    // it takes the portable path (for tests and benchmarks on machines that
    // have them).
    static void use_vector_delta(bool on);
    // Makes the encoder take path 0 (portable), 1 (AVX2), 2 (AVX-512) or 3
    // (the default: AVX-512 or AVX2 chosen row by row, as the processor has
    // them); false, changing nothing, when the processor lacks the path.
    static bool use_delta_path(int path);
    // PJL value names: kind 0 media source, 1 print quality, 2 and 3 switches.
    static const char* pjl_name(int kind, int value);

  protected:
    int driver_control() override;
    int driver_document_start() override;
    int driver_document_end() override;
    int driver_abort_sequence(unsigned char* buffer, int max_length, int* code) override;
    int driver_page_start() override;
    int driver_page_end() override;
    int driver_addline() override;
    int driver_addemptyline() override;

  private:
    // Print road (hp_raster.cpp).
    void read_model_params();
    int setup_printer_info();
    void page_header_large();
    void page_header_pcl();
    int alloc_head_buffers();
    void free_head_buffers();
    int head_addline(int channel, const line_channel* line);
    int add_rgb_row(const lineinfo* line);
    int flush_rows();
    int send_rows();
    int flush_page();
    int add_rows(const lineinfo* line);
    void put_format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void put_be16(int value);
    void put_config(int components);
    void put_rgb_config(int second);
    int send_count(int value, char letter);

    // Job and page state of the raster output.
    int32_t printer_kind_ = 0, model_level_ = 0, duplex_value_ = 0, copies_ = 0;
    int32_t page_count_ = 0;
    const int* plane_order_ = nullptr;
    int32_t economode_ = 0, rgb_input_ = 0, rgb_mode_ = 0, rgb_submode_ = 0, render_mode_ = 0;
    int32_t raster_width_ = 0, colour_raster_width_ = 0;
    int32_t records_ = 0, components_ = 0;
    int32_t black_planes_ = 0, colour_planes_ = 0, black_levels_ = 0, colour_levels_ = 0;
    int32_t composite_black_ = 0;
    int32_t black_dpi_x_ = 0, black_dpi_y_ = 0, colour_dpi_x_ = 0, colour_dpi_y_ = 0;
    int32_t x_ratio_ = 1, y_ratio_ = 1;
    int32_t source_ = 0, cutter_ = 0, media_dest_ = 0, paper_size_ = 0, quality_ = 0;
    int32_t medium_ = 0, paper_option_ = 0, mode_option_ = 0, unit_ = 0, top_offset_ = 0;
    int32_t borderless_ = 0, extend_x_ = 0, extend_y_ = 0, paper_w_units_ = 0, paper_h_units_ = 0;
    int32_t blank_rows_ = 0;
    int32_t record_count_ = 0; // plane records allocated for the page
    hp_plane_record record_[HP_PLANE_BUFFERS];
    char* work_buffer_ = nullptr; // formatted commands

  private:
    int clean_heads();
    bool manual_values_valid(int mode) const;
    int align_manual_values(int mode);
    int send(const void* data, int length) { return send_timed(data, length); }
    int send_dump(const char* name) { return send_dump_file(name); }
    bool model_is(const char* id) const;
};

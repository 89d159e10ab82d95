// The print road of the Canon driver: the page set-up computed from the
// document, page and channel records, the page header, the head buffers
// that delay each colour by its offset on the print head and send the
// lines as ESC ( A rows or multi-raster packages, and for the weave models
// (S200, i320, ip1500, ip2200) the weave engine and their pass output.
#pragma once
#include <cstdint>

#include "drivers/weave.h"

class canon_class;

#define CANON_MAX_HEADS 9
#define CANON_MAX_SLOTS 337
#define CANON_COLOURS 14
#define CANON_PACK_TABLE 1912 // indexes up to 0x777

// Colour codes of the channel record.
enum canon_colour {
    CANON_R = 0,
    CANON_G = 1,
    CANON_B = 2,
    CANON_W = 3,
    CANON_K = 4,
    CANON_C = 5,
    CANON_M = 6,
    CANON_Y = 7,
    CANON_LC = 8,
    CANON_LM = 9,
    CANON_LY = 10,
    CANON_LK = 11,
    CANON_H = 12,
    CANON_EMPTY = 255,
};

// One head channel: a ring of compressed lines that delays the colour.
struct canon_head_buffer {
    uint8_t colour;
    uint8_t letter;
    int16_t slots, write, read;
    uint8_t* slot[CANON_MAX_SLOTS];
    int32_t length[CANON_MAX_SLOTS];
};

class canon_raster {
  public:
    explicit canon_raster(canon_class* driver);
    ~canon_raster();
    canon_raster(const canon_raster&) = delete;
    canon_raster& operator=(const canon_raster&) = delete;

    int read_model_params();
    int setup_printer_info();
    int page_header();
    int page_end();
    int alloc_head_buffers();
    void free_head_buffers();
    int alloc_compress(int size);
    int pack_3_pixels(int length, const uint8_t* data, uint8_t* output) const;
    int pack_5_pixels(int length, const uint8_t* data, uint8_t* output) const;
    int head_addline(int channel, const uint8_t* data, int length);
    int head_feed();
    int send_line(int channel, int slot, bool header);
    int addline();
    int addemptyline();
    int flush_lines();
    void subsplit_line(int length, const uint8_t* data, uint8_t* first, uint8_t* second) const;
    // The command letter of a colour code on this page.
    uint8_t letter_of(int colour) const;

    // Weave models.
    int init_weaving();
    void release_weaving();
    int weave_addline(bool has_data);
    int weave_step();
    void put_z(int length, int kind, int letter);
    int page_commands_z();
    int end_page_z();
    int head_feed_i320(const weave_pass& p);
    int head_print_ip1500(const weave_pass& p);
    int head_print_s200(const weave_pass& p);
    bool column_has_data(const weave_pass& p, int column, int groups) const;
    bool column_range(const weave_pass& p, int first_group, int last_group, int from, int to,
                      int* first, int* last) const;
    int build_sweep_data(const weave_pass& p, int start, int columns, bool reverse, int first_group,
                         int last_group, int small_drops, uint8_t* out) const;

    // Document state.
    uint16_t command_set = 0, model_level = 0, duplex_value = 0;
    int32_t page_count = 0;

    // Page state.
    uint16_t res_x = 0, res_y = 0;
    int32_t pixels = 0;
    uint16_t channels = 0, bits_per_pixel = 0;
    int32_t multi_raster = 0, raster_package = 1;
    uint16_t c_length = 3;
    uint8_t c_bytes[6] = {0, 0, 0, 0, 0, 0};
    uint16_t t_length = 3;
    uint8_t t_mode[3] = {0, 0, 0};
    uint16_t ink_layout = 0;
    uint8_t l_bytes[2] = {0, 0};
    int32_t area_long = 0;
    uint16_t area_length = 0, area_width = 0, area_extra = 0, area_unit = 600;
    int32_t area_left = 0, area_top = 0, area_width_units = 0, area_height_units = 0;
    int32_t paper_width_units = 0, paper_height_units = 0;
    int32_t borderless = 0;
    uint16_t ink_flag[CANON_COLOURS], ink_bits[CANON_COLOURS], ink_levels[CANON_COLOURS];
    int32_t alt_letter[CANON_COLOURS];
    uint16_t split_bits[CANON_COLOURS], split_target[CANON_COLOURS];
    uint16_t subsplit[CANON_COLOURS], subsplit_target[CANON_COLOURS];
    int32_t delay_mode = 0;
    uint16_t delay[CANON_COLOURS];
    int32_t delay_resolution = 0;
    uint16_t max_delay = 0;
    int32_t bjc8200_mode = 0, photo_merge = 0;
    uint16_t pack_mode = 0, split_channels = 0, photo_black = 0, black_off = 0, letter_mode = 0;
    int32_t weave_mode = 0, host_based = 0;

    // Head buffers.
    canon_head_buffer* heads[CANON_MAX_HEADS];
    int32_t max_packed = 0, used_channels = 0, line_feed = 0;
    uint8_t* compress_buffer = nullptr;
    uint8_t* pack_table = nullptr;
    uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};

    // Weave-model state.
    weave* engine = nullptr;
    int32_t head_height = 0, line_pos = 0, line_count = 0;
    int32_t feed_num = 1, feed_den = 1, interleave = 1;
    int32_t x300 = 0, high_res = 0, drop_mode = 0, sweep_reverse = 0, wide_columns = 0;
    int32_t ip2200_mode = 0;
    uint16_t media_word = 0;
    int32_t z_pad = 0;
    uint8_t* sweep_rows = nullptr;
    uint8_t* sweep_out = nullptr;
    int32_t sweep_out_size = 0;
    weave_geometry geometry{};

  private:
    bool is(const char* model) const;
    void extended_inks();
    int ink_entry(int colour) const;
    int column_offset(int group, int half) const;
    int32_t weave_feed(int32_t position);
    int write_blocks(const weave_pass& p, int first, int last, int blocks, int block_columns,
                     int first_group, int last_group, int small_drops);

    canon_class* d_;
};

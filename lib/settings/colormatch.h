// The records a driver's colour stage gets from the colour-match data of a
// page (gjfile_class::load_colormatch and its getters): per-ink curves and
// dither channels, the colour table or patch samples of the paper, and the
// linearization data of a printer profile. Plain data; tables and samples
// come from the labelled allocator and live until
// gjfile_class::free_colormatch.
#pragma once
#include <cstdint>

#define CM_MAX_CHANNELS 9
#define CM_MAX_VALUES 50
#define CM_MAX_LEVELS 256
#define CM_LEVEL_MARKS 17

// What a channel curve holds (flags).
enum curve_read_flags {
    CURVE_GAMMA = 1,
    CURVE_LVALUES = 2,
    CURVE_DENSITY = 4,
    CURVE_HVALUES = 8,
};

struct channel_curve {
    int16_t id;         // channel_id
    int16_t second_ink; // 1 for c2, m2, y2, k2, k3
    int16_t gamma, max, saturation, level, up, hold, down;
    int16_t flags; // curve_read_flags
    int16_t density_count;
    int16_t density[CM_MAX_VALUES];
    int16_t density_range[2];
    int16_t l_count;
    int16_t lvalues[CM_MAX_VALUES];
    int16_t l_range[2];
    int16_t h_count;
    int16_t hvalues[CM_MAX_VALUES];
    int16_t h_range[2];
    uint8_t output[256];
};

struct dither_channel {
    int16_t id, bits, planes, level_count;
    int16_t levels[CM_MAX_LEVELS];
    int16_t level_numbers[CM_MAX_LEVELS];
    int16_t pass_mode;
};

// The dither channels of a page, with the model variant the colour stage
// needs beside them.
struct dither_block {
    int16_t model_variant; // 1 HP130, 2 B9180, else 0
    int16_t count;
    int16_t format;
    dither_channel channel[CM_MAX_CHANNELS];
};

struct colormatch_curves {
    int16_t color_type;
    int16_t channel_count;
    int16_t channel_format;
    int16_t ucr_up, ucr_hold, ucr_down, ucr_add;
    int16_t paper_gamma;
    int16_t curves_gamma;
    channel_curve channel[CM_MAX_CHANNELS];
    dither_block dither;
};

struct patch_sample {
    uint8_t ink[7];
    uint8_t spare;
    uint16_t value[9];
};

enum color_table_type {
    TABLE_NONE = 0,
    TABLE_GRID = 1,
    TABLE_PATCHES = 2,
    TABLE_ICC = 3,
    TABLE_NO_DATA = 4,
};

struct color_table {
    int16_t type; // color_table_type
    int16_t format;
    int16_t grid_r, grid_g, grid_b;
    uint8_t level_marks[CM_LEVEL_MARKS];
    int8_t order[CM_MAX_CHANNELS];   // position of each listed ink in the format's order
    uint8_t* table[CM_MAX_CHANNELS]; // n x n x n bytes per ink
    int32_t profile_max_ink, profile_max_ink2, profile_3c;
    int32_t bright_ink, default_max_ink, black_start, black_add;
    patch_sample* samples;
    int32_t sample_count;
    char icc_path[256];
};

struct linearization {
    int16_t kind; // lin_mode
    int16_t channel_count;
    int16_t gamma[CM_MAX_CHANNELS];
    int16_t count[CM_MAX_CHANNELS];
    int16_t channel[CM_MAX_CHANNELS];
    uint16_t values[CM_MAX_CHANNELS][CM_MAX_VALUES];
};

// Where a channel format is allowed: in a curves section, in a colour table.
enum channel_format_use { FORMAT_FOR_CURVES = 1, FORMAT_FOR_TABLE = 2 };

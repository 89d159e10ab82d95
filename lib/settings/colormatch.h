// Records of the colour-match data that gjfile_class reads for a page: the
// colour table of a paper (grid table, patch samples or an ICC data file) and
// the linearization of a print mode (colormatch.cpp).
#pragma once
#include <cstdint>

enum { COLOR_MAX_CHANNELS = 9, LIN_MAX_VALUES = 50 };

// `type` of a colour table.
enum color_table_type {
    COLORTABLE_NONE = 0,
    COLORTABLE_GRID = 1,
    COLORTABLE_PATCHES = 2,
    COLORTABLE_ICC = 3,
    COLORTABLE_NO_DATA = 4,
};

struct patch_sample {
    uint8_t ink[7];
    uint8_t spare;
    uint16_t value[9];
};

struct color_table {
    int32_t type;
    int32_t format; // channel_format
    int32_t points_r, points_g, points_b;
    uint8_t levels[17];                  // 1 where a grid point sits on the 0-16 scale
    int32_t order[COLOR_MAX_CHANNELS];   // channel ids in format order
    uint8_t* tables[COLOR_MAX_CHANNELS]; // n^3 bytes per ink, index (r * n + g) * n + b
    int32_t profile_max_ink, profile_max_ink2, profile_3c;
    int32_t bright_ink, default_max_ink, black_start, black_add;
    patch_sample* patches;
    int32_t patch_count;
    char icc_path[256];
};

struct linearization {
    int32_t kind; // lin_mode
    int32_t channels;
    int32_t gamma[COLOR_MAX_CHANNELS];
    int32_t count[COLOR_MAX_CHANNELS];
    int32_t channel[COLOR_MAX_CHANNELS];
    uint16_t values[COLOR_MAX_CHANNELS][LIN_MAX_VALUES];
};

enum { DITHER_MAX_LEVELS = 256, DITHER_MAX_BITS = 8 };

// Flags of what a channel curve was given.
enum curve_flags {
    CURVE_GAMMA = 1,
    CURVE_LVALUES = 2,
    CURVE_DENSITY = 4,
    CURVE_HVALUES = 8,
};

struct curve_channel {
    int32_t id;
    int16_t second_ink; // 1 for c2, m2, y2, k2, k3
    int16_t gamma, max, saturation, level, up, hold, down;
    int32_t flags;
    int32_t density_count;
    uint16_t density[LIN_MAX_VALUES];
    int32_t density_range[2];
    int32_t l_count;
    uint16_t l_values[LIN_MAX_VALUES];
    int32_t l_range[2];
    int32_t h_count;
    uint16_t h_values[LIN_MAX_VALUES];
    int32_t h_range[2];
    uint8_t output[256];
};

struct dither_channel {
    int32_t id;
    int32_t bits, planes;
    int32_t level_count;
    uint16_t levels[DITHER_MAX_LEVELS];
    uint16_t level_numbers[DITHER_MAX_LEVELS];
    int32_t pass_mode;
};

struct colormatch_curves {
    int16_t color_type;
    int32_t channels;
    int32_t format;
    int32_t ucr_up, ucr_hold, ucr_down, ucr_add;
    int32_t paper_gamma;
    int32_t curves_gamma;
    curve_channel channel[COLOR_MAX_CHANNELS];
    int32_t model_variant; // 1 "HP130", 2 "B9180", else 0
    int32_t dither_channels;
    int32_t dither_format;
    dither_channel dither[COLOR_MAX_CHANNELS];
};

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

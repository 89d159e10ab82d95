// The page record a driver receives before each page: the user's choices
// joined with what the printer description says about them. Completed by
// gjfile_class::complete_pageinfo (settings/gjfile.h).
//
// The drivers read the record by offset, so its layout is fixed (checked
// below): texts are terminated, bounded copies; lengths are in 1/1000 inch,
// resolutions in dots per inch, scales in 1/10000 (10000 = 100 %).
// "in" fields are set by the caller, "out" fields by the completion,
// "in/out" fields may be corrected by it.
#pragma once
#include <cstddef>
#include <cstdint>

struct pageinfo {
    uint8_t page_block[48]; // print path only
    char size_name[32];
    char feed_name[32];
    char tray_name[32];
    char cartridge_name[32];
    char paper_name[32];
    char mode_description[32];
    char mode_name[32];
    int32_t width, height;
    uint32_t margin_left, margin_right, margin_top, margin_bottom;
    uint32_t minmargin_left, minmargin_right, minmargin_top, minmargin_bottom;
    int32_t appdpi_x, appdpi_y; // in/out
    int32_t printerdpi_x, printerdpi_y;
    int32_t ditherdpi_x, ditherdpi_y;
    int32_t colordpi_x, colordpi_y;
    int32_t cartridge_id; // in/out: replaced by an installed profile's cartridge
    int32_t print_word1;  // print path only
    char matchtable[32];
    int32_t overlay;
    int32_t cartridge_param[4];
    int32_t paper_id; // in/out: paper or installed-profile number
    int32_t base_paper_id;
    int32_t gamma;
    int32_t mixblack;
    int32_t saturation;
    char match[32];
    char colorfile[256];
    int32_t paper_param[4];
    int32_t quality_id;          // in/out
    int32_t auto_quality;        // in/out
    int32_t use_profile_quality; // in
    int32_t exact_mode;
    char curves[32];
    char weave[512];
    int32_t mode_param[4];
    int32_t feed_id; // in
    int32_t feed_param[4];
    int32_t tray_id; // in
    int32_t tray_param[4];
    int32_t size_id;     // in: page-size number (user sizes from 1000)
    int32_t print_word2; // print path only
    int32_t size_mixblack;
    int32_t borderless;
    int32_t size_param[4];
    int32_t offset_x, offset_y;
    uint32_t scale_x, scale_y;
    int32_t print_word3; // print path only
    uint32_t cd_outer, cd_inner;
    int32_t setting_choice[10]; // in: chosen choice of SettingA ... SettingJ
    char setting_name[10][32];
    char choice_name[10][32];
    int32_t choice_param[10][4];
};
static_assert(offsetof(pageinfo, size_name) == 48, "pageinfo layout");
static_assert(offsetof(pageinfo, width) == 272, "pageinfo layout");
static_assert(offsetof(pageinfo, appdpi_x) == 312, "pageinfo layout");
static_assert(offsetof(pageinfo, cartridge_id) == 344, "pageinfo layout");
static_assert(offsetof(pageinfo, matchtable) == 352, "pageinfo layout");
static_assert(offsetof(pageinfo, paper_id) == 404, "pageinfo layout");
static_assert(offsetof(pageinfo, colorfile) == 456, "pageinfo layout");
static_assert(offsetof(pageinfo, quality_id) == 728, "pageinfo layout");
static_assert(offsetof(pageinfo, weave) == 776, "pageinfo layout");
static_assert(offsetof(pageinfo, feed_id) == 1304, "pageinfo layout");
static_assert(offsetof(pageinfo, size_id) == 1344, "pageinfo layout");
static_assert(offsetof(pageinfo, offset_x) == 1376, "pageinfo layout");
static_assert(offsetof(pageinfo, cd_outer) == 1396, "pageinfo layout");
static_assert(offsetof(pageinfo, setting_choice) == 1404, "pageinfo layout");
static_assert(offsetof(pageinfo, choice_param) == 2084, "pageinfo layout");
static_assert(sizeof(pageinfo) == 2244, "pageinfo layout");

// Plain records filled from a printer description (settings/gjfile.h):
// the driver records docinfo and controlinfo, the maintenance entry
// control_entry and the capability record printer_caps.
//
// docinfo and controlinfo are copied whole into the drivers, which read their
// fields by offset; their layouts are fixed (checked below) and hold no
// pointers. printer_caps is filled by the description scans; its text
// pointers are NOT owned: they point into the parsed ini trees of the open
// description and profile list (or at constant value-name words) and stay
// valid only until gjfile_class::close_description_file, the next
// open_description_file, or reopen_lists (for texts of profiles.lst and
// pagesizes.lst). The `text` fields are left null by the scans; the settings
// object points them at localised texts that it owns.
#pragma once
#include <cstddef>
#include <cstdint>

#include "settings/valuenames.h"

// Driver record: filled by the caller (duplex, name) and
// gjfile_class::complete_docinfo (the rest).
struct docinfo {
    uint8_t document_block[108]; // print path only
    int32_t duplex;              // caller: duplex option number (maintenance: 0)
    uint8_t document_block2[8];  // print path only
    char name[32];               // caller: printer model name
    char duplex_name[32];
    int32_t printer_copies;
    char module[20];
    char id[20];
    int32_t number;
    int32_t param[4];
    int32_t duplex_param[4];
};
static_assert(offsetof(docinfo, duplex) == 108, "docinfo layout");
static_assert(offsetof(docinfo, name) == 120, "docinfo layout");
static_assert(offsetof(docinfo, duplex_name) == 152, "docinfo layout");
static_assert(offsetof(docinfo, printer_copies) == 184, "docinfo layout");
static_assert(offsetof(docinfo, module) == 188, "docinfo layout");
static_assert(offsetof(docinfo, id) == 208, "docinfo layout");
static_assert(offsetof(docinfo, number) == 228, "docinfo layout");
static_assert(offsetof(docinfo, param) == 232, "docinfo layout");
static_assert(offsetof(docinfo, duplex_param) == 248, "docinfo layout");
static_assert(sizeof(docinfo) == 264, "docinfo layout");

// One maintenance function for a driver: number set by the caller, type and
// parameters by gjfile_class::complete_controlinfo.
struct controlinfo {
    int32_t number;
    int32_t type; // control_type
    int32_t param[32];
};
static_assert(offsetof(controlinfo, param) == 8, "controlinfo layout");
static_assert(sizeof(controlinfo) == 136, "controlinfo layout");

// One maintenance function offered for the current printer.
struct control_entry {
    int32_t number; // n of Control<n>; -1 for generic and utility pages
    int32_t type;   // control_type
    const char* name;
    int32_t param[32];
    int32_t pages;
    int32_t local_port; // the description's Bidi: runs on the local port only
};

struct cartridge_entry {
    int32_t number;
    const char* name; // name key
    const char* text; // localised (settings object)
    const char* matchtable;
    int32_t color;
};

// A paper of the description or an installed printer profile (number >= 1000).
struct paper_entry {
    int32_t number;
    int32_t base_paper; // the paper itself; for a profile the paper of its class
    int32_t cartridge;  // -1 = any
    int32_t quality;    // -1 = any
    int32_t mediacode;
    int32_t channels;
    int32_t profile_state; // profile_state bits
    int32_t max_ink;
    int32_t profile_3c;
    int32_t has_modes;
    int32_t mirror;
    const char* name;
    const char* text;
    const char* match;
    // Texts of an installed profile; empty texts for description papers.
    const char* file;
    const char* printer;
    const char* ordernumber;
    const char* user;
    const char* email;
    const char* papername;
    const char* manufacturer;
    const char* inkname;
    const char* inkmanufacturer;
    const char* iccfilename;
    const char* iccdescription;
    const char* icccopyright;
    const char* creationdate;
    const char* linearizationdate;
    const char* paperclass;
};

struct mode_entry {
    int32_t cartridge; // -1 = any
    int32_t paper;     // -1 = any
    int32_t quality;   // quality number: the mode's id
    int32_t level;     // `Quality` item
    int32_t appdpi_x, appdpi_y;
    int32_t printerdpi_x, printerdpi_y;
    const char* name;
    const char* text;
    const char* description;
    const char* curves;
};

struct pagesize_entry {
    int32_t number;
    int32_t kind; // pagesize_kind
    int32_t type; // pagesize_type
    int32_t wnumber;
    int32_t min_width, min_height;
    int32_t width, height;
    int32_t margin_left, margin_right, margin_top, margin_bottom;
    int32_t offset_x, offset_y;
    int32_t scale_x, scale_y;
    int32_t cd_inner, cd_outer;
    int32_t base_id;
    const char* name;
    const char* text;
};

struct choice_entry {
    int32_t number;
    const char* name;
    const char* text;
};

struct value_text {
    int32_t value;
    const char* text;
};

struct colorspace_entry {
    int32_t number;
    const char* name;
    const char* file; // null for the built-in spaces
    const char* text;
    const char* iccdescription;
};

struct setting_choice {
    int32_t number;
    const char* label; // label key
    const char* text;
};

struct setting_entry {
    int32_t letter; // 0 = SettingA ... 9 = SettingJ
    const char* name;
    const char* text;
    int32_t num_choices;
    setting_choice choices[20];
};

// Room of the lists; further sections are ignored.
enum caps_limits {
    CAPS_MAX_CARTRIDGES = 10,
    CAPS_MAX_PAPERS = 50,
    CAPS_MAX_MODES = 50,
    CAPS_MAX_PAGESIZES = 50,
    CAPS_MAX_CHOICES = 10, // feeds, trays, duplex options
    CAPS_MAX_DUPLEXMODES = 5,
    CAPS_MAX_COLORMODES = 10,
    CAPS_MAX_PREVIEWS = 5,
    CAPS_MAX_DITHERINGS = 10,
    CAPS_MAX_CONTROLS = 20,
    CAPS_MAX_COLORSPACES = 20,
    CAPS_MAX_SETTINGS = 10,
    CAPS_MAX_SETTING_CHOICES = 20,
    CAPS_MAX_BORDERLESS = 50,
};

// Capability record of one printer model. Plain data; see the lifetime of
// its texts at the top of this header.
struct printer_caps {
    const char* module;
    const char* id;
    int32_t number;
    int32_t color; // 1 when some cartridge is a colour cartridge

    int32_t default_cartridge;
    int32_t default_paper;
    int32_t default_quality;
    int32_t default_pagesize;
    int32_t default_feed;
    int32_t default_tray;
    int32_t default_duplex;
    int32_t default_duplexmode; // always -1: descriptions have no default for it
    int32_t default_colormode;
    int32_t default_dithering;
    int32_t default_profile_3c;

    int32_t num_cartridges;
    cartridge_entry cartridges[CAPS_MAX_CARTRIDGES];
    int32_t num_papers;
    paper_entry papers[CAPS_MAX_PAPERS];
    int32_t num_modes;
    mode_entry modes[CAPS_MAX_MODES];
    int32_t num_pagesizes;
    pagesize_entry pagesizes[CAPS_MAX_PAGESIZES];
    int32_t num_feeds;
    choice_entry feeds[CAPS_MAX_CHOICES];
    int32_t num_trays;
    choice_entry trays[CAPS_MAX_CHOICES];
    int32_t num_duplex;
    choice_entry duplex[CAPS_MAX_CHOICES];
    int32_t num_duplexmodes;
    choice_entry duplexmodes[CAPS_MAX_DUPLEXMODES];
    int32_t num_colormodes; // filled by the settings object
    value_text colormodes[CAPS_MAX_COLORMODES];
    int32_t num_previews; // filled by the settings object
    value_text previews[CAPS_MAX_PREVIEWS];
    int32_t num_ditherings; // filled by the settings object
    value_text ditherings[CAPS_MAX_DITHERINGS];
    int32_t num_controls;
    control_entry controls[CAPS_MAX_CONTROLS];
    int32_t num_rgbspaces;
    colorspace_entry rgbspaces[CAPS_MAX_COLORSPACES];
    int32_t num_cmykspaces;
    colorspace_entry cmykspaces[CAPS_MAX_COLORSPACES];
    int32_t num_settings;
    setting_entry settings[CAPS_MAX_SETTINGS];

    int32_t cd_pagesize;      // description size with CDMask, 0 when none
    int32_t maker_margins[4]; // left, right, top, bottom by module
    int32_t num_borderless;
    int32_t borderless_widths[CAPS_MAX_BORDERLESS]; // ascending, distinct
};

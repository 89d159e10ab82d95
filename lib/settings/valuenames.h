// Value enumerations of the printer settings and printer data.
//
// Settings are stored as small integers in configuration records; the words
// that stand for them in files (PPD files, language keys, paper classes of
// descriptions and profiles, printer profile files) come from the value-name
// tables of gjfile_class (settings/gjfile.h).
#pragma once

enum color_mode {
    COLORMODE_BLACK = 0,
    COLORMODE_GRAY = 1,
    COLORMODE_RGB = 2,
    COLORMODE_RGB64 = 3,
    COLORMODE_CMYKPROOF = 4,
    COLORMODE_GRAYPHOTO = 5,
    COLORMODE_CMYKPROOF2 = 6,
};

enum dither_mode {
    DITHER_ERRORDIFFUSION = 0,
    DITHER_ORDEREDFINE = 1,
    DITHER_ORDEREDCOARSE = 2,
    DITHER_ERRORDIFFUSIONOLD = 3,
};

enum preview_mode {
    PREVIEW_OFF = 0,
    PREVIEW_ON = 1,
    PREVIEW_PAUSE = 2,
};

enum duplex_mode {
    DUPLEXMODE_AUTO = 0,
    DUPLEXMODE_MANUAL = 1,
    DUPLEXMODE_MANUAL_COMPATIBLE = 2,
};

enum duplex_option {
    DUPLEX_NONE = 0,
    DUPLEX_NOTUMBLE = 1,
    DUPLEX_TUMBLE = 2,
};

enum paper_class {
    PAPERCLASS_PLAIN = 0,
    PAPERCLASS_INKJET = 1,
    PAPERCLASS_GLOSSY = 2,
    PAPERCLASS_TRANSPARENCY = 3,
    PAPERCLASS_FINEART = 4,
    PAPERCLASS_CD = 5,
    PAPERCLASS_OTHER = 6, // stands for the `default` item of a Paperclass section
};

enum render_intent {
    INTENT_NONE = 0,
    INTENT_PERCEPTION = 1,
    INTENT_PERCEPTION_WIDE = 2,
    INTENT_PERCEPTION_INKSAVE = 3,
    INTENT_SATURATION = 4,
    INTENT_COLORIMETRIC_ABSOLUTE = 5,
    INTENT_COLORIMETRIC_RELATIVE = 6,
};

enum rgb_space {
    RGBSPACE_APPLE = 0,
    RGBSPACE_CIE = 1,
    RGBSPACE_NTSC1953 = 2,
    RGBSPACE_PALSECAM = 3,
    RGBSPACE_SMPTEC = 4,
    RGBSPACE_SRGB = 5,
    RGBSPACE_WIDE = 6,
};

enum cmyk_region {
    CMYKREGION_EURO = 0,
    CMYKREGION_USA = 1,
    CMYKREGION_JAPAN = 2,
};

enum lin_mode {
    LINMODE_GAMMA = 1,
    LINMODE_LVALUES = 2,
    LINMODE_DENSITY = 3,
    LINMODE_HVALUES = 4,
};

enum channel_id {
    CHANNEL_R = 0,
    CHANNEL_G = 1,
    CHANNEL_B = 2,
    CHANNEL_W = 3,
    CHANNEL_K = 4,
    CHANNEL_C = 5,
    CHANNEL_M = 6,
    CHANNEL_Y = 7,
    CHANNEL_C2 = 8,
    CHANNEL_M2 = 9,
    CHANNEL_Y2 = 10,
    CHANNEL_K2 = 11,
    CHANNEL_K3 = 12,
};

// Maintenance functions of a description's Control<n> sections (keywords in
// gjfile_class::control_type_of); the utility pages of the maintenance control
// use 100-104 and 106.
enum control_type {
    CONTROL_INK = 1,
    CONTROL_NOZZLECHECK = 2,
    CONTROL_CLEAN = 3,
    CONTROL_ROLLERCLEAN = 4,
    CONTROL_TESTPAGE = 5,
    CONTROL_ALIGN = 6,
    CONTROL_SETTINGS = 7,
    CONTROL_ABORT = 8,
    CONTROL_CHECK = 10,
    CONTROL_CHANGEHEAD = 11,
    CONTROL_CHANGEINK = 12,
    CONTROL_AUTOLINEARIZE = 105,
};

// `Custom` of a page size.
enum pagesize_kind {
    PAGESIZE_FIXED = 0,  // a size of the description
    PAGESIZE_CUSTOM = 1, // free size: width and height come from the configuration
    PAGESIZE_USER = 2,   // a user size of pagesizes.lst
};

// `Type` of a page size.
enum pagesize_type {
    PAGETYPE_NORMAL = 0,
    PAGETYPE_BORDERLESS = 1,
    PAGETYPE_CD = 2,
};

// `Profilestate` bits of an installed printer profile.
enum profile_state {
    PROFILESTATE_LINEARIZATION = 1, // the profile file holds linearization data
    PROFILESTATE_DATA = 2,          // a data file (measurements or ICC) is installed
    PROFILESTATE_ICC = 4,           // the data file is an ICC profile
    PROFILESTATE_PAPER = 8,         // made from a paper: colours come from the colour-match file
};

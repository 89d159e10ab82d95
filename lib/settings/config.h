// One printer configuration: the administrator part (names, connection,
// model), the user part (print settings) and the run-time state the settings
// object keeps beside them. A plain record, copied whole between the
// configuration list and the settings object's current record.
#pragma once
#include <cstdint>

#include "foundation/newmem.h"

class ini_class;

// Connection types, in the order of the Port keywords of the file.
enum port_type {
    PORT_DEVICE = 0,
    PORT_FILE = 1,
    PORT_REMOTE = 2,
    PORT_SMB = 3,
    PORT_NCP = 4,
    PORT_SOCKET = 5,
    PORT_IPP = 6, // CUPS only
    PORT_URI = 7, // CUPS only
};
#define PORT_TYPE_COUNT 8
#define PORT_TYPE_COUNT_LPR 6

// Fixed text widths of the record.
#define CONFIG_TEXT_SIZE 128
#define CONFIG_PATH_SIZE 256
#define CONFIG_MAX_SETTINGS 10

// List positions of the current record (valid only in the settings object's
// current record and in list records stored from it; -1 in records read from
// the file, except the profile paper class, which reading sets to 1).
struct config_selection {
    int32_t port;
    int32_t driver;
    int32_t colormode;
    int32_t preview;
    int32_t cartridge;
    int32_t paper;
    int32_t quality;
    int32_t quality_level; // remembered level of the mode step
    int32_t pagesize;
    int32_t feed;
    int32_t tray;
    int32_t duplex;
    int32_t duplex_mode;
    int32_t dithering;
    int32_t profile_paperclass;
    int32_t colorspace;
    int32_t cmykspace;
    int32_t setting[CONFIG_MAX_SETTINGS];
};

class config_class : public newmem_class {
  public:
    config_class();

    // Reads the administrator part / the user part of the cursor's current
    // section. 0, or ERR_NOT_FOUND when a required item or value is missing.
    int read_admin_part(ini_class* ini);
    int read_user_part(ini_class* ini);
    // Adds the parts' items to the cursor's current section. The
    // administrator part writes an empty Remotepassword: the password lives
    // in the administrator-only file. 0 or the cursor's error.
    int write_admin_part(ini_class* ini) const;
    int write_user_part(ini_class* ini) const;

    // Sets every field to the empty state (texts "", numbers 0, selections -1).
    void clear();
    // Selection block of a record read from a file.
    void reset_selection();

    int32_t changed;
    int32_t temporary;
    int32_t user_changed;
    int32_t number;
    char section[CONFIG_TEXT_SIZE];
    // Joined from GJPATH_SPOOL and the section name: up to 255 characters.
    char spooldir[CONFIG_PATH_SIZE];
    int32_t is_default;
    char short_name[CONFIG_TEXT_SIZE];
    char name[CONFIG_TEXT_SIZE];
    int32_t port;
    int32_t device;
    int32_t accepting;
    int32_t queue_state;
    int32_t job_count;
    int32_t purge_jobs;
    char status_message[256];
    char devicename[CONFIG_TEXT_SIZE];
    char filename[CONFIG_TEXT_SIZE];
    char port_text[CONFIG_TEXT_SIZE]; // scratch of GJI_PORT_TEXT
    char remoteprinter[CONFIG_TEXT_SIZE];
    char remoteserver[CONFIG_TEXT_SIZE];
    char remoteuser[CONFIG_TEXT_SIZE];
    char remotepassword[CONFIG_TEXT_SIZE];
    char remoteworkgroup[CONFIG_TEXT_SIZE];
    char remoteip[CONFIG_TEXT_SIZE];
    char remotesocket[CONFIG_TEXT_SIZE];
    char remoteuri[CONFIG_TEXT_SIZE];
    char queue_uri[CONFIG_TEXT_SIZE];
    char driver[CONFIG_TEXT_SIZE];
    int32_t colormode;
    int32_t cartridge;
    int32_t paper;
    int32_t quality;
    int32_t pagesize;
    int32_t custom_width;
    int32_t custom_height;
    int32_t feed;
    int32_t tray;
    int32_t duplex;
    int32_t duplex_mode;
    int32_t duplex_adjust;
    int32_t copies;
    int32_t dithering;
    int32_t mirror;
    int32_t colorspace;
    int32_t cmykspace;
    int32_t setting_count;
    int32_t settings[CONFIG_MAX_SETTINGS];
    int32_t preview;
    int32_t veracolor;
    int32_t usercolor;
    int32_t brightness;
    int32_t contrast;
    int32_t inkvolume;
    int32_t screengamma;
    int32_t colorsaturation;
    int32_t intensity[4]; // Y, M, C, K
    int32_t limit[4];     // Y, M, C, K
    int32_t inklimit;
    int32_t profile_3c;
    int32_t bright_c;
    int32_t bright_m;
    int32_t ucr;
    int32_t tac;
    int32_t intent;
    int32_t greytone_a;
    int32_t greytone_b;
    int32_t reflight;
    int32_t gs_x_scale;
    int32_t gs_y_scale;
    int32_t gs_x_offset;
    int32_t gs_y_offset;
    int32_t gs_screen_lpi;
    int32_t gs_buffer;
    int32_t pic_ignore_margins;
    int32_t pic_left;
    int32_t pic_top;
    int32_t pic_width;
    int32_t pic_height;
    int32_t pic_centerx;
    int32_t pic_centery;
    int32_t pic_aspect;
    int32_t a2ps_defaults;
    int32_t a2ps_landscape;
    int32_t a2ps_borders;
    int32_t a2ps_headers;
    int32_t a2ps_columns;
    int32_t landscape;
    int32_t number_up;
    int32_t text_cpi;
    int32_t text_lpi;
    int32_t pretty_print;
    int32_t image_x;
    int32_t image_y;
    int32_t image_scaling;
    int32_t use_image_scaling;
    int32_t image_dpi;
    int32_t use_image_dpi;
    char profile_ordernumber[CONFIG_TEXT_SIZE];
    char profile_user[CONFIG_TEXT_SIZE];
    char profile_email[CONFIG_TEXT_SIZE];
    char profile_inkmanufacturer[CONFIG_TEXT_SIZE];
    char profile_inkname[CONFIG_TEXT_SIZE];
    char profile_papermanufacturer[CONFIG_TEXT_SIZE];
    char profile_papername[CONFIG_TEXT_SIZE];
    int32_t profile_maxink;
    config_selection sel;
};

// Keyword of a port type in the file ("device" ... "uri"); "device" for any
// value outside the table.
const char* port_keyword(int port);
// Port type of a keyword (without regard to case); PORT_DEVICE for any other.
int port_of_keyword(const char* keyword);

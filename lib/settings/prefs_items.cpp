// The numbered setting items: values, bounds, list entries, texts and the
// cascades that a new model, cartridge or paper sets off.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/locale.h"
#include "foundation/os.h"
#include "foundation/stringlist.h"
#include "foundation/support.h"
#include "settings/gjfile.h"
#include "settings/prefs.h"
#include "spooler/spoolsystem.h"

namespace {

// These two stand for "no bound": get_item_min and get_item_max report them where an item has no
// limits of its own.
const int no_bound_min = PREFS_DEFAULT_MIN;
const int no_bound_max = PREFS_DEFAULT_MAX;

// A number item kept in a field of the current record.
struct number_item {
    int id;
    // Byte offset of an int32_t in config_class. The field is read and written through a cast to
    // that type, so one of another width must not be listed in the table.
    std::size_t offset;
    // Bounds reported by get_item_min and get_item_max. set_item_value does not apply them; it
    // corrects only copies below 1, so a caller that wants a value within the bounds has to see to
    // it.
    int min, max;
    // False makes set_item_value return ERR_INVALID; get_item_value reads the field all the same.
    bool settable;
};

#define N(id, field, lo, hi)                                                                       \
    { id, offsetof(config_class, field), lo, hi, true }
#define RO(id, field)                                                                              \
    { id, offsetof(config_class, field), no_bound_min, no_bound_max, false }
// An id in this table is answered from the record before the list handling is reached. The intent
// and the image positions have list texts as well, but their value is the plain number in the
// record, which is stored without a range test.
const number_item number_items[] = {
    N(GJI_CHANGED, changed, no_bound_min, no_bound_max),
    N(GJI_TEMPORARY, temporary, no_bound_min, no_bound_max),
    N(GJI_ACCEPTING, accepting, no_bound_min, no_bound_max),
    N(GJI_PRINTER_STATE, queue_state, no_bound_min, no_bound_max),
    N(GJI_JOB_COUNT, job_count, no_bound_min, no_bound_max),
    N(GJI_PURGE_JOBS, purge_jobs, no_bound_min, no_bound_max),
    RO(GJI_USER_CHANGED, user_changed),
    N(GJI_COPIES, copies, 1, 99),
    N(GJI_MIRROR, mirror, no_bound_min, no_bound_max),
    N(GJI_VERACOLOR, veracolor, no_bound_min, no_bound_max),
    N(GJI_USERCOLOR, usercolor, no_bound_min, no_bound_max),
    N(GJI_BRIGHTNESS, brightness, -50, 50),
    N(GJI_CONTRAST, contrast, -50, 50),
    N(GJI_INKVOLUME, inkvolume, -50, 50),
    N(GJI_SCREENGAMMA, screengamma, 60, 300),
    N(GJI_COLORSATURATION, colorsaturation, -50, 50),
    N(GJI_INTENSITY_Y, intensity[0], -50, 50),
    N(GJI_INTENSITY_M, intensity[1], -50, 50),
    N(GJI_INTENSITY_C, intensity[2], -50, 50),
    N(GJI_INTENSITY_K, intensity[3], -50, 50),
    N(GJI_INKLIMIT, inklimit, -50, 50),
    N(GJI_LIMIT_Y, limit[0], -50, 50),
    N(GJI_LIMIT_M, limit[1], -50, 50),
    N(GJI_LIMIT_C, limit[2], -50, 50),
    N(GJI_LIMIT_K, limit[3], -50, 50),
    N(GJI_BRIGHT_C, bright_c, -50, 50),
    N(GJI_BRIGHT_M, bright_m, -50, 50),
    N(GJI_UCR, ucr, -50, 50),
    N(GJI_TAC, tac, -50, 50),
    N(GJI_INTENT, intent, no_bound_min, no_bound_max),
    N(GJI_GREYTONE_A, greytone_a, -50, 50),
    N(GJI_GREYTONE_B, greytone_b, -50, 50),
    N(GJI_REFLIGHT, reflight, 5000, 8000),
    N(GJI_LANDSCAPE, landscape, no_bound_min, no_bound_max),
    N(GJI_NUMBER_UP, number_up, 1, 4),
    N(GJI_TEXT_CPI, text_cpi, 1, 100),
    N(GJI_TEXT_LPI, text_lpi, 1, 100),
    N(GJI_PRETTY_PRINT, pretty_print, no_bound_min, no_bound_max),
    N(GJI_IMAGE_X, image_x, no_bound_min, no_bound_max),
    N(GJI_IMAGE_Y, image_y, no_bound_min, no_bound_max),
    N(GJI_IMAGE_SCALING, image_scaling, 1, 10000),
    N(GJI_USE_IMAGE_SCALING, use_image_scaling, no_bound_min, no_bound_max),
    N(GJI_IMAGE_DPI, image_dpi, 10, 10000),
    N(GJI_USE_IMAGE_DPI, use_image_dpi, no_bound_min, no_bound_max),
    N(GJI_GS_X_SCALE, gs_x_scale, no_bound_min, no_bound_max),
    N(GJI_GS_Y_SCALE, gs_y_scale, no_bound_min, no_bound_max),
    N(GJI_GS_X_OFFSET, gs_x_offset, no_bound_min, no_bound_max),
    N(GJI_GS_Y_OFFSET, gs_y_offset, no_bound_min, no_bound_max),
    N(GJI_GS_SCREEN_LPI, gs_screen_lpi, no_bound_min, no_bound_max),
    N(GJI_GS_BUFFER, gs_buffer, no_bound_min, no_bound_max),
    N(GJI_A2PS_DEFAULTS, a2ps_defaults, no_bound_min, no_bound_max),
    N(GJI_A2PS_LANDSCAPE, a2ps_landscape, no_bound_min, no_bound_max),
    N(GJI_A2PS_COLUMNS, a2ps_columns, 1, 8),
    N(GJI_A2PS_BORDERS, a2ps_borders, no_bound_min, no_bound_max),
    N(GJI_A2PS_HEADERS, a2ps_headers, no_bound_min, no_bound_max),
    N(GJI_PIC_IGNORE_MARGINS, pic_ignore_margins, no_bound_min, no_bound_max),
    N(GJI_PIC_LEFT, pic_left, no_bound_min, no_bound_max),
    N(GJI_PIC_TOP, pic_top, no_bound_min, no_bound_max),
    N(GJI_PIC_WIDTH, pic_width, 0, no_bound_max),
    N(GJI_PIC_HEIGHT, pic_height, 0, no_bound_max),
    N(GJI_PIC_CENTERX, pic_centerx, no_bound_min, no_bound_max),
    N(GJI_PIC_CENTERY, pic_centery, no_bound_min, no_bound_max),
    N(GJI_PIC_ASPECT, pic_aspect, no_bound_min, no_bound_max),
    N(GJI_PROFILE_MAXINK, profile_maxink, 175, 300),
    N(GJI_PROFILE_3C, profile_3c, 0, 3),
};
#undef N
#undef RO

const number_item* find_number(int item) {
    for (const number_item& n : number_items)
        if (n.id == item)
            return &n;
    return nullptr;
}

// A text item kept in a field of the current record.
struct text_item {
    int id;
    std::size_t offset;
    // Room of the field, terminator included. It is the limit for the copy in set_item_strval, so
    // it must not exceed the real size of the array.
    int size;
    bool settable;
    // Row 0 is left to GJI_PORTNAME, which is not in this table because its field depends on the
    // connection type.
    int prompt_row; // row of the port-field prompts; -1 none
};

#define TX(id, field, size, row)                                                                   \
    { id, offsetof(config_class, field), size, true, row }
const text_item text_items[] = {
    TX(GJI_STATUS_MESSAGE, status_message, 256, -1),
    TX(GJI_DEVICENAME, devicename, CONFIG_TEXT_SIZE, -1),
    TX(GJI_FILENAME, filename, CONFIG_TEXT_SIZE, -1),
    TX(GJI_REMOTEPRINTER, remoteprinter, CONFIG_TEXT_SIZE, -1),
    TX(GJI_REMOTESERVER, remoteserver, CONFIG_TEXT_SIZE, 1),
    TX(GJI_REMOTEUSER, remoteuser, CONFIG_TEXT_SIZE, 2),
    TX(GJI_REMOTEPASSWORD, remotepassword, CONFIG_TEXT_SIZE, 3),
    TX(GJI_REMOTEWORKGROUP, remoteworkgroup, CONFIG_TEXT_SIZE, 4),
    TX(GJI_REMOTEIP, remoteip, CONFIG_TEXT_SIZE, 5),
    TX(GJI_REMOTESOCKET, remotesocket, CONFIG_TEXT_SIZE, 6),
    TX(GJI_REMOTEURI, remoteuri, CONFIG_TEXT_SIZE, -1),
    TX(GJI_QUEUE_URI, queue_uri, CONFIG_TEXT_SIZE, -1),
    TX(GJI_PROFILE_ORDERNUMBER, profile_ordernumber, CONFIG_TEXT_SIZE, -1),
    TX(GJI_PROFILE_USER, profile_user, CONFIG_TEXT_SIZE, -1),
    TX(GJI_PROFILE_EMAIL, profile_email, CONFIG_TEXT_SIZE, -1),
    TX(GJI_PROFILE_INKMANUFACTURER, profile_inkmanufacturer, CONFIG_TEXT_SIZE, -1),
    TX(GJI_PROFILE_INKNAME, profile_inkname, CONFIG_TEXT_SIZE, -1),
    TX(GJI_PROFILE_PAPERMANUFACTURER, profile_papermanufacturer, CONFIG_TEXT_SIZE, -1),
    TX(GJI_PROFILE_PAPERNAME, profile_papername, CONFIG_TEXT_SIZE, -1),
};
#undef TX

const text_item* find_text(int item) {
    for (const text_item& t : text_items)
        if (t.id == item)
            return &t;
    return nullptr;
}

// The fields of the connection: a cut one names another device, file or
// host, so a text that does not fit is refused rather than cut.
bool is_connection_field(int item) {
    // Leans on the order of the item numbers: whatever lies from GJI_DEVICENAME to GJI_REMOTEURI
    // counts as a connection field, so an item put between them takes on the refusal rules of
    // check_text.
    return item == GJI_PORTNAME || (item >= GJI_DEVICENAME && item <= GJI_REMOTEURI);
}

// The field that a connection item's text goes to: GJI_PORTNAME is the main
// field of the connection type.
int connection_target(int item, int port) {
    if (item != GJI_PORTNAME)
        return item;
    switch (port) {
    case PORT_DEVICE:
        return GJI_DEVICENAME;
    case PORT_FILE:
        return GJI_FILENAME;
    case PORT_SOCKET:
        return GJI_REMOTESOCKET;
    case PORT_URI:
        return GJI_REMOTEURI;
    default:
        // The remote, SMB, NCP and IPP types share this field. An unknown port number is judged by
        // its rules too, although set_item_strval then stores nothing.
        return GJI_REMOTEPRINTER;
    }
}

// "scheme:" at the start of a text, as a device URI begins.
bool has_uri_scheme(const char* text) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(*text))
        return false;
    const char* p = text + 1;
    while (letter(*p) || (*p >= '0' && *p <= '9') || *p == '+' || *p == '-' || *p == '.')
        ++p;
    return *p == ':';
}

// Why the spooler step would refuse a connection text (null: it would not).
// Refused when set, the text never reaches a file, so it cannot make every
// later save fail.
const char* spooler_refusal(int field, const char* text, bool cups) {
    if (std::strchr(text, '\n'))
        return "a line break";
    if (field == GJI_DEVICENAME) {
        // Leading blanks are skipped so that "  |lpr" is caught as well as "|lpr".
        const char* p = text;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '|')
            return "a \"|\" at its start (the device would be run as a program)";
    }
    const bool printcap_field =
        field == GJI_DEVICENAME || field == GJI_REMOTESERVER || field == GJI_REMOTEPRINTER;
    // Without CUPS only these three fields are held to this rule, so a URI field may still contain
    // its colon.
    if (!cups && printcap_field && std::strpbrk(text, ":\\"))
        return "a \":\" or \"\\\" (printcap separators)";
    if (cups && *text) {
        // The device URI: a device node (/dev/lp..., /dev/usb..., any other
        // path) becomes a parallel:, usb: or serial: URI; anything else is
        // sent as it is and needs a scheme.
        if (field == GJI_DEVICENAME && text[0] != '/' && !has_uri_scheme(text))
            return "no URI scheme (such as usb: or socket:) and no device node";
        if (field == GJI_REMOTEURI && !has_uri_scheme(text))
            return "no URI scheme (such as ipp: or socket:)";
    }
    return nullptr;
}

// Room of a text item's field, terminator included; 0 for no text item.
int text_room(int item) {
    // The table answers first; the switch adds the items whose text is not a plain table field.
    // check_text takes 0 to mean that there is nothing to test.
    if (const text_item* t = find_text(item))
        return t->size;
    switch (item) {
    case GJI_NAME:
    case GJI_SHORT:
    case GJI_PORTNAME:
    case GJI_PAPER:
    case GJI_PAGESIZE:
        return CONFIG_TEXT_SIZE;
    case GJI_SPOOLDIR:
        return CONFIG_PATH_SIZE;
    default:
        return 0;
    }
}

char* field_at(config_class* c, std::size_t offset) {
    return reinterpret_cast<char*>(c) + offset;
}

// Range messages of the list sets.
struct range_message {
    int id;
    const char* text;
};
const range_message range_messages[] = {
    {GJI_PORT, "prefs_class::set_item_value: porttype number out of range"},
    {GJI_DEVICE, "prefs_class::set_item_value: device number out of range"},
    {GJI_DRIVER, "prefs::set_item_value: driver number out of range"},
    {GJI_COLORMODE, "prefs_class::set_item_value: colormode number out of range"},
    {GJI_CARTRIDGE, "prefs_class::set_item_value: cartridge number out of range"},
    {GJI_PAPER, "prefs_class::set_item_value: paper number out of range"},
    {GJI_QUALITY, "prefs_class::set_item_value: quality number out of range"},
    {GJI_PAGESIZE, "prefs_class::set_item_value: pagesize number out of range"},
    {GJI_PAGESIZE_WNUMBER, "prefs_class::set_item_value: pagesize number out of range"},
    {GJI_FEED, "prefs_class::set_item_value: feed number out of range"},
    {GJI_TRAY, "prefs_class::set_item_value: tray number out of range"},
    {GJI_DUPLEX, "prefs_class::set_item_value: duplex number out of range"},
    {GJI_DUPLEX_ADVANCED, "prefs_class::set_item_value: duplexadvanced number out of range"},
    {GJI_DITHERING, "prefs_class::set_item_value: dithering number out of range"},
    {GJI_PROFILE_PAPERCLASS, "prefs_class::set_item_value: profilepaper number out of range"},
    {GJI_PREVIEW, "prefs_class::set_item_value: preview number out of range"},
    {GJI_COLORSPACE, "prefs_class::set_item_value: colorspace number out of range"},
    {GJI_CMYKSPACE, "prefs_class::set_item_value: cmykspace number out of range"},
};

// Settings are a run of ids, so they are tested as a range before the table is searched. An item
// without a message of its own gets the general one, so the result is never null.
const char* range_text(int item) {
    if (item >= GJI_SETTING && item < GJI_SETTING + CONFIG_MAX_SETTINGS)
        return "prefs_class::set_item_value: setting number out of range";
    for (const range_message& m : range_messages)
        if (m.id == item)
            return m.text;
    return "prefs_class::set_item_value: number out of range";
}

// The stored number is the position in these arrays, so their order must not change. list_count
// gives their lengths as the literals 6 and 3; a text added here needs the count changed there.
const char* const intent_texts[] = {"No Correction",      "Perception", "Perception Photo",
                                    "Perception Inksave", "Saturation", "Colorimetric Absolute"};
const char* const image_x_texts[] = {"left", "center", "right"};
const char* const image_y_texts[] = {"top", "center", "bottom"};
// Indexed by the record's colormode. get_item_strval accepts 0 to 6, so that test and the seven
// entries have to change together.
const char* const gs_devices[] = {"pbmraw", "pgmraw", "pcx24b", "pcx256",
                                  "bmp32b", "pcx24b", "bmp32b"};
const char* const testpage_keys[][2] = {
    {"testpage", "Test page & status sheet"},
    {"demopagea4", "Demo page A4 size"},
    {"demopageletter", "Demo page letter size"},
};

// Results of computed sizes and resolutions, kept within 32 bits.
int clamp32(long long v) {
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(v);
}

// The ids from GJI_SETTING on form one block, and item - GJI_SETTING is the index into
// caps_->settings. True does not mean that the loaded model has the setting; that needs the
// further test against num_settings.
bool is_setting(int item) {
    return item >= GJI_SETTING && item < GJI_SETTING + CONFIG_MAX_SETTINGS;
}

// Views of the paper list: the field of the paper entry each shows.
struct paper_view {
    int id;
    // A pointer to member, so that paper_view_text can read the right text of whichever paper is
    // asked for.
    const char* paper_entry::*field;
};
const paper_view paper_views[] = {
    {GJI_PAPER_FILE, &paper_entry::file},
    {GJI_PAPER_PRINTER, &paper_entry::printer},
    {GJI_PAPER_ORDERNUMBER, &paper_entry::ordernumber},
    {GJI_PAPER_USER, &paper_entry::user},
    {GJI_PAPER_EMAIL, &paper_entry::email},
    {GJI_PAPER_INKMANUFACTURER, &paper_entry::inkmanufacturer},
    {GJI_PAPER_INKNAME, &paper_entry::inkname},
    {GJI_PAPER_MANUFACTURER, &paper_entry::manufacturer},
    {GJI_PAPER_PAPERNAME, &paper_entry::papername},
    {GJI_PAPER_CREATIONDATE, &paper_entry::creationdate},
    {GJI_PAPER_LINEARIZATIONDATE, &paper_entry::linearizationdate},
    {GJI_PAPER_ICCDESCRIPTION, &paper_entry::iccdescription},
    {GJI_PAPER_ICCCOPYRIGHT, &paper_entry::icccopyright},
    {GJI_PAPER_CLASS, &paper_entry::paperclass},
};
// GJI_PAPER itself is not a view: it gives null here and is handled as a list of its own.
const paper_view* find_paper_view(int item) {
    for (const paper_view& v : paper_views)
        if (v.id == item)
            return &v;
    return nullptr;
}

// Number views of the selected paper.
struct paper_number {
    int id;
    int32_t paper_entry::*field;
};
const paper_number paper_numbers[] = {
    {GJI_PAPER_STATE, &paper_entry::profile_state}, {GJI_PAPER_CARTRIDGE, &paper_entry::cartridge},
    {GJI_PAPER_QUALITY, &paper_entry::quality},     {GJI_PAPER_MAXINK, &paper_entry::max_ink},
    {GJI_PAPER_3C, &paper_entry::profile_3c},       {GJI_PAPER_MEDIACODE, &paper_entry::mediacode},
};
const paper_number* find_paper_number(int item) {
    for (const paper_number& v : paper_numbers)
        if (v.id == item)
            return &v;
    return nullptr;
}

// Numbers of the selected page size.
struct size_number {
    int id;
    // Points into the page size entry, so setting one of these items changes the loaded list and
    // not the record.
    int32_t pagesize_entry::*field;
    // Reported but not applied on storing, as with number_item. The two mask ranges meet without
    // overlap, 1968 against 1969, so values kept within them leave the inner size below the outer.
    int min, max;
};
const size_number size_numbers[] = {
    {GJI_PAGESIZE_OFFSET_X, &pagesize_entry::offset_x, no_bound_min, no_bound_max},
    {GJI_PAGESIZE_OFFSET_Y, &pagesize_entry::offset_y, no_bound_min, no_bound_max},
    {GJI_PAGESIZE_SCALE_X, &pagesize_entry::scale_x, no_bound_min, no_bound_max},
    {GJI_PAGESIZE_SCALE_Y, &pagesize_entry::scale_y, no_bound_min, no_bound_max},
    {GJI_PAGESIZE_BASEID, &pagesize_entry::base_id, no_bound_min, no_bound_max},
    {GJI_PAGESIZE_CDMASK_INNER, &pagesize_entry::cd_inner, 0, 1968},
    {GJI_PAGESIZE_CDMASK_OUTER, &pagesize_entry::cd_outer, 1969, 4724},
};
const size_number* find_size_number(int item) {
    for (const size_number& v : size_numbers)
        if (v.id == item)
            return &v;
    return nullptr;
}

// Texts of the description may be null; this lets the entry functions hand out an empty text
// instead.
const char* safe(const char* s) {
    return s ? s : "";
}

// a, separator and b in one 128-byte field, cut to 127 characters.
void join_texts(char* out, const char* a, const char* separator, const char* b) {
    support_class::strncpy(out, a, CONFIG_TEXT_SIZE);
    support_class::strncat(out, separator, CONFIG_TEXT_SIZE);
    support_class::strncat(out, b, CONFIG_TEXT_SIZE);
}

} // namespace

// ---------------------------------------------------------------------------
// Selected entries

pagesize_entry* prefs_class::selected_size() {
    // The index is tested at each use, since a selection can be -1 or lie beyond a list that has
    // been rebuilt. The pointer leads into caps_, so it must not be kept across a step that
    // rebuilds the lists.
    int s = current_.sel.pagesize;
    if (!caps_ || s < 0 || s >= caps_->num_pagesizes)
        return nullptr;
    return &caps_->pagesizes[s];
}

paper_entry* prefs_class::selected_paper() {
    int s = current_.sel.paper;
    if (!caps_ || s < 0 || s >= caps_->num_papers)
        return nullptr;
    return &caps_->papers[s];
}

// Null is also a signal: set_driver puts sel.quality at -1 so that mode_step finds no mode here
// and goes by the stored quality id.
mode_entry* prefs_class::selected_mode() {
    int s = current_.sel.quality;
    if (!caps_ || s < 0 || s >= caps_->num_modes)
        return nullptr;
    return &caps_->modes[s];
}

// Gives direct access to the field of a number item, without the checks of set_item_value and also
// for an item that is read-only there.
int32_t* prefs_class::number_field(int item) {
    const number_item* n = find_number(item);
    if (!n)
        return nullptr;
    return reinterpret_cast<int32_t*>(field_at(&current_, n->offset));
}

// A count of -1 marks a list not yet scanned. If it is still negative after the scan it becomes 0,
// so callers can loop up to device_count_ even without a spooler. While devices_ is null, each
// call asks the spooler again.
void prefs_class::scan_devices_if_needed() {
    if ((!devices_ || device_count_ == -1) && spooler_)
        spooler_->enum_devices();
    if (device_count_ < 0)
        device_count_ = 0;
}

// ---------------------------------------------------------------------------
// Lists

int prefs_class::list_count(int item) {
    // -1 stands both for "no such list" and for "no model loaded"; even the port and model lists
    // are withheld without caps_. Callers compare positions with the count, so -1 puts any
    // position from 0 up out of range.
    if (!caps_)
        return -1;
    if (is_setting(item)) {
        int i = item - GJI_SETTING;
        if (i >= caps_->num_settings)
            return -1;
        return caps_->settings[i].num_choices;
    }
    if (find_paper_view(item) || find_paper_number(item))
        return caps_->num_papers;
    switch (item) {
    case GJI_PORT:
        return port_count_;
    case GJI_DEVICE:
    case GJI_DEVICE_URI:
        scan_devices_if_needed();
        return device_count_;
    // These items hold texts rather than selections, but they have one field prompt per port type,
    // hence the port count.
    case GJI_PORTNAME:
    case GJI_REMOTESERVER:
    case GJI_REMOTEUSER:
    case GJI_REMOTEPASSWORD:
    case GJI_REMOTEWORKGROUP:
    case GJI_REMOTEIP:
    case GJI_REMOTESOCKET:
    case GJI_REMOTEURI:
        return port_count_;
    case GJI_DRIVER:
    case GJI_DRIVER_FILE:
        return printer_count_;
    case GJI_COLORMODE:
        return caps_->num_colormodes;
    case GJI_CARTRIDGE:
        return caps_->num_cartridges;
    case GJI_PAPER:
        return caps_->num_papers;
    case GJI_QUALITY:
        return caps_->num_modes;
    case GJI_PAGESIZE:
    case GJI_PAGESIZE_WNUMBER:
        return caps_->num_pagesizes;
    case GJI_FEED:
        return caps_->num_feeds;
    case GJI_TRAY:
        return caps_->num_trays;
    case GJI_DUPLEX:
        return caps_->num_duplex;
    case GJI_DUPLEX_ADVANCED:
        return caps_->num_duplexmodes;
    case GJI_DITHERING:
        return caps_->num_ditherings;
    case GJI_COLORSPACE:
    case GJI_COLORSPACE_DESCR:
        return caps_->num_rgbspaces;
    case GJI_CMYKSPACE:
    case GJI_CMYKSPACE_DESCR:
        return caps_->num_cmykspaces;
    case GJI_INTENT:
        return 6;
    case GJI_IMAGE_X:
    case GJI_IMAGE_Y:
        return 3;
    case GJI_CONTROLS:
        return caps_->num_controls;
    case GJI_PROFILE_PAPERCLASS:
        return paperclass_count_;
    case GJI_DUPLEX_ADJUST:
        return 2;
    case GJI_SETTINGS:
        return caps_->num_settings;
    case GJI_PREVIEW:
        return caps_->num_previews;
    case GJI_BORDERLESS_WIDTHS:
        return caps_->num_borderless;
    default:
        return -1;
    }
}

// Address of the record's selection for a list. Items may share one: GJI_PAPER and the paper views
// use sel.paper, GJI_PAGESIZE and GJI_PAGESIZE_WNUMBER use sel.pagesize. Null means that the item
// has no selection; get_item_value turns that into -1 and set_list_value into ERR_INVALID.
int32_t* prefs_class::list_selection(int item) {
    config_selection& s = current_.sel;
    if (is_setting(item))
        return &s.setting[item - GJI_SETTING];
    if (find_paper_view(item) || find_paper_number(item))
        return &s.paper;
    switch (item) {
    case GJI_PORT:
        return &s.port;
    case GJI_DEVICE:
        return &current_.device;
    case GJI_DRIVER:
        return &s.driver;
    case GJI_COLORMODE:
        return &s.colormode;
    case GJI_CARTRIDGE:
        return &s.cartridge;
    case GJI_PAPER:
        return &s.paper;
    case GJI_QUALITY:
        return &s.quality;
    case GJI_PAGESIZE:
    case GJI_PAGESIZE_WNUMBER:
        return &s.pagesize;
    case GJI_FEED:
        return &s.feed;
    case GJI_TRAY:
        return &s.tray;
    case GJI_DUPLEX:
        return &s.duplex;
    case GJI_DUPLEX_ADVANCED:
        return &s.duplex_mode;
    case GJI_DITHERING:
        return &s.dithering;
    case GJI_COLORSPACE:
    case GJI_COLORSPACE_DESCR:
        return &s.colorspace;
    case GJI_CMYKSPACE:
    case GJI_CMYKSPACE_DESCR:
        return &s.cmykspace;
    case GJI_PROFILE_PAPERCLASS:
        return &s.profile_paperclass;
    case GJI_DUPLEX_ADJUST:
        return &current_.duplex_adjust;
    case GJI_PREVIEW:
        return &s.preview;
    default:
        return nullptr;
    }
}

// Maps a position to the number that identifies the entry; set_item_id is the way back. If the
// third paper has number 7, position 2 gives 7. set_driver carries such ids, not positions, from
// the old lists to the new ones, because an entry may stand elsewhere there.
int prefs_class::entry_id(int item, int pos) {
    if (!caps_)
        return -1;
    if (is_setting(item)) {
        int i = item - GJI_SETTING;
        if (i >= caps_->num_settings || pos < 0 || pos >= caps_->settings[i].num_choices)
            return -1;
        return caps_->settings[i].choices[pos].number;
    }
    if (pos < 0)
        return -1;
    // Here the position is one in the model list, so the number of a model can be read without
    // loading its description.
    if (item == GJI_PRINTER_NUMBER)
        return pos < printer_count_ ? printers_[pos].number : -1;
    int count = list_count(item);
    switch (item) {
    // These have no separate number, so the position is the id, and it is returned without a test
    // against the count. The value of GJI_CD_PAGESIZE is already an id and passes through
    // get_item_id unchanged.
    case GJI_PORT:
    case GJI_DEVICE:
    case GJI_DRIVER:
    case GJI_PROFILE_PAPERCLASS:
    case GJI_DUPLEX_ADJUST:
    case GJI_CD_PAGESIZE:
        return pos;
    case GJI_INTENT:
    case GJI_IMAGE_X:
    case GJI_IMAGE_Y:
        return -1;
    default:
        break;
    }
    // From here on pos is an array index, so this test has to come before the second switch. An
    // item without a list has the count -1 and leaves here as well.
    if (pos >= count)
        return -1;
    switch (item) {
    case GJI_COLORMODE:
        return caps_->colormodes[pos].value;
    case GJI_CARTRIDGE:
        return caps_->cartridges[pos].number;
    case GJI_PAPER:
        return caps_->papers[pos].number;
    case GJI_QUALITY:
        return caps_->modes[pos].quality;
    case GJI_PAGESIZE:
        return caps_->pagesizes[pos].number;
    case GJI_PAGESIZE_WNUMBER:
        return caps_->pagesizes[pos].wnumber;
    case GJI_FEED:
        return caps_->feeds[pos].number;
    case GJI_TRAY:
        return caps_->trays[pos].number;
    case GJI_DUPLEX:
        return caps_->duplex[pos].number;
    case GJI_DUPLEX_ADVANCED:
        return caps_->duplexmodes[pos].number;
    case GJI_DITHERING:
        return caps_->ditherings[pos].value;
    case GJI_PREVIEW:
        return caps_->previews[pos].value;
    case GJI_COLORSPACE:
    case GJI_COLORSPACE_DESCR:
        return caps_->rgbspaces[pos].number;
    case GJI_CMYKSPACE:
    case GJI_CMYKSPACE_DESCR:
        return caps_->cmykspaces[pos].number;
    case GJI_SETTINGS:
        return caps_->settings[pos].letter;
    case GJI_BORDERLESS_WIDTHS:
        return caps_->borderless_widths[pos];
    default:
        if (find_paper_view(item) || find_paper_number(item))
            return caps_->papers[pos].number;
        return -1;
    }
}

// Key of an entry (the description's name where the list has one).
const char* prefs_class::entry_key(int item, int pos) {
    if (!caps_ || pos < 0)
        return "";
    if (is_setting(item)) {
        int i = item - GJI_SETTING;
        if (i >= caps_->num_settings || pos >= caps_->settings[i].num_choices)
            return "";
        return safe(caps_->settings[i].choices[pos].label);
    }
    switch (item) {
    case GJI_CARTRIDGE:
        return pos < caps_->num_cartridges ? safe(caps_->cartridges[pos].name) : "";
    case GJI_PAPER:
        return pos < caps_->num_papers ? safe(caps_->papers[pos].name) : "";
    case GJI_QUALITY:
        return pos < caps_->num_modes ? safe(caps_->modes[pos].name) : "";
    case GJI_PAGESIZE:
    case GJI_PAGESIZE_WNUMBER:
        return pos < caps_->num_pagesizes ? safe(caps_->pagesizes[pos].name) : "";
    case GJI_FEED:
        return pos < caps_->num_feeds ? safe(caps_->feeds[pos].name) : "";
    case GJI_TRAY:
        return pos < caps_->num_trays ? safe(caps_->trays[pos].name) : "";
    case GJI_DUPLEX:
        return pos < caps_->num_duplex ? safe(caps_->duplex[pos].name) : "";
    case GJI_DUPLEX_ADVANCED:
        return pos < caps_->num_duplexmodes ? safe(caps_->duplexmodes[pos].name) : "";
    case GJI_COLORSPACE:
        return pos < caps_->num_rgbspaces ? safe(caps_->rgbspaces[pos].name) : "";
    case GJI_CMYKSPACE:
        return pos < caps_->num_cmykspaces ? safe(caps_->cmykspaces[pos].name) : "";
    case GJI_SETTINGS:
        return "";
    // Lists without a name in the description fall back to entry_text, which tests the position
    // itself.
    default:
        return entry_text(item, pos);
    }
}

// The text of a paper view entry.
const char* prefs_class::paper_view_text(int item, int pos) {
    const paper_view* v = find_paper_view(item);
    if (!v || pos < 0 || pos >= caps_->num_papers)
        return "";
    const char* text = safe(caps_->papers[pos].*(v->field));
    if (item != GJI_PAPER_CLASS)
        return text;
    // A class text that is a paper number names that paper.
    char* end = nullptr;
    // The whole text has to be a number. "7" is shown as the name of paper number 7; "", "7a" and
    // "-3" are returned as they are, and so is a number that no paper has. If several papers share
    // the number, the last one in the list wins.
    long n = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || !(text[0] == '0' || n >= 1))
        return text;
    const char* key = nullptr;
    for (int i = 0; i < caps_->num_papers; i++)
        if (caps_->papers[i].number == n)
            key = safe(caps_->papers[i].name);
    return key ? key : text;
}

// Language text of an entry (the same as the key for lists without one).
const char* prefs_class::entry_text(int item, int pos) {
    if (!caps_ || pos < 0)
        return "";
    if (is_setting(item)) {
        int i = item - GJI_SETTING;
        if (i >= caps_->num_settings || pos >= caps_->settings[i].num_choices)
            return "";
        return safe(caps_->settings[i].choices[pos].text);
    }
    if (find_paper_view(item))
        return paper_view_text(item, pos);
    // Text items with a prompt row give the field label for port type pos, which is held below
    // both the table's PORT_TYPE_COUNT and port_count_. GJI_REMOTEURI has row -1 and so goes on to
    // its fixed text further down.
    const text_item* t = find_text(item);
    if (item == GJI_PORTNAME || (t && t->prompt_row >= 0))
        return pos < PORT_TYPE_COUNT && pos < port_count_
                   ? port_prompts_[item == GJI_PORTNAME ? 0 : t->prompt_row][pos]
                   : "";
    int count = list_count(item);
    // Has to stand before the count test: list_count does not know GJI_TESTPAGE and gives -1,
    // which would leave every position without a text. The last row of testpage_keys is 2.
    if (item == GJI_TESTPAGE) {
        if (pos > 2)
            return "";
        use_locale_section("testpage", false);
        return locale_text(testpage_keys[pos][0], testpage_keys[pos][1]);
    }
    // The one upper bound for the array indexes in the switch below; a list added there has to be
    // counted in list_count too.
    if (pos >= count)
        return "";
    switch (item) {
    case GJI_PORT:
        return safe(port_names_[pos]);
    case GJI_DEVICE:
        return devices_ ? devices_[pos].info : "";
    case GJI_DEVICE_URI:
        return devices_ ? devices_[pos].uri : "";
    case GJI_REMOTEURI:
        return "URI";
    case GJI_DRIVER:
        return printers_[pos].name;
    case GJI_DRIVER_FILE:
        return printers_[pos].description_file;
    case GJI_COLORMODE:
        return safe(caps_->colormodes[pos].text);
    case GJI_CARTRIDGE:
        return safe(caps_->cartridges[pos].text);
    case GJI_PAPER:
        return safe(caps_->papers[pos].text);
    case GJI_QUALITY:
        return safe(caps_->modes[pos].text);
    case GJI_PAGESIZE:
    case GJI_PAGESIZE_WNUMBER:
        return safe(caps_->pagesizes[pos].text);
    case GJI_FEED:
        return safe(caps_->feeds[pos].text);
    case GJI_TRAY:
        return safe(caps_->trays[pos].text);
    case GJI_DUPLEX:
        return safe(caps_->duplex[pos].text);
    case GJI_DUPLEX_ADVANCED:
        return safe(caps_->duplexmodes[pos].text);
    case GJI_DITHERING:
        return safe(caps_->ditherings[pos].text);
    case GJI_PREVIEW:
        return safe(caps_->previews[pos].text);
    case GJI_COLORSPACE:
        return safe(caps_->rgbspaces[pos].text);
    case GJI_CMYKSPACE:
        return safe(caps_->cmykspaces[pos].text);
    case GJI_COLORSPACE_DESCR:
        return safe(caps_->rgbspaces[pos].iccdescription);
    case GJI_CMYKSPACE_DESCR:
        return safe(caps_->cmykspaces[pos].iccdescription);
    case GJI_INTENT:
        return intent_texts[pos];
    case GJI_IMAGE_X:
        return image_x_texts[pos];
    case GJI_IMAGE_Y:
        return image_y_texts[pos];
    case GJI_PROFILE_PAPERCLASS:
        return safe(paperclass_names_[pos]);
    case GJI_DUPLEX_ADJUST:
        return safe(duplex_adjust_names_[pos]);
    case GJI_SETTINGS:
        return safe(caps_->settings[pos].text);
    default:
        return "";
    }
}

// ---------------------------------------------------------------------------
// Values and bounds

int prefs_class::get_item_count(prefs_item item) {
    return list_count(item);
}

// Resolves an item in a fixed order: record fields, paper and page size numbers, computed values,
// and last the selection of a list. For a list the value is thus a position, which get_item_id
// turns into an id. -1 means no model, no selection or no such item, though a number field may
// hold -1 itself.
int prefs_class::get_item_value(prefs_item item) {
    if (!caps_)
        return -1;
    if (const number_item* n = find_number(item))
        return *reinterpret_cast<int32_t*>(field_at(&current_, n->offset));
    // list_selection would return the slot of a setting that this model lacks, so the item is
    // stopped here.
    if (is_setting(item) && item - GJI_SETTING >= caps_->num_settings)
        return -1;
    if (find_paper_view(item))
        return current_.sel.paper;
    if (const paper_number* pn = find_paper_number(item)) {
        paper_entry* p = selected_paper();
        return p ? p->*(pn->field) : -1;
    }
    if (const size_number* sn = find_size_number(item)) {
        pagesize_entry* s = selected_size();
        return s ? s->*(sn->field) : -1;
    }
    pagesize_entry* size = selected_size();
    mode_entry* mode = selected_mode();
    // 64 bits wide, so that the products below are formed without a 32-bit overflow before clamp32
    // limits them. Without a selected mode both are 0, and so are the results computed from them.
    const long long appx = mode ? mode->appdpi_x : 0;
    const long long appy = mode ? mode->appdpi_y : 0;
    switch (item) {
    case GJI_PRINTER_NUMBER:
        return caps_->number;
    case GJI_CARTRIDGE_COLOR: {
        int c = current_.sel.cartridge;
        return c >= 0 && c < caps_->num_cartridges ? caps_->cartridges[c].color : -1;
    }
    case GJI_PAGESIZE_CUSTOM:
        return size ? size->kind : -1;
    case GJI_PAGE_WIDTH:
        if (!size)
            return -1;
        // Kind 1 keeps the lengths chosen by the user in the record. Other kinds are read from the
        // entry, including kind 2, whose entry page_length_set changes in place.
        return size->kind == 1 ? current_.custom_width : size->width;
    case GJI_PAGE_HEIGHT:
        if (!size)
            return -1;
        return size->kind == 1 ? current_.custom_height : size->height;
    case GJI_MARGIN_TOP:
        return size ? size->margin_top : -1;
    case GJI_MARGIN_BOTTOM:
        return size ? size->margin_bottom : -1;
    case GJI_MARGIN_LEFT:
        return size ? size->margin_left : -1;
    case GJI_MARGIN_RIGHT:
        return size ? size->margin_right : -1;
    case GJI_GS_XDPI:
        // The scale is a percentage: 600 dpi at a scale of 50 gives 300.
        return clamp32(appx * current_.gs_x_scale / 100);
    case GJI_GS_YDPI:
        return clamp32(appy * current_.gs_y_scale / 100);
    case GJI_E2R_XDPI:
        return mode ? mode->printerdpi_x : 0;
    case GJI_E2R_YDPI:
        return mode ? mode->printerdpi_y : 0;
    case GJI_E2R_WIDTH:
        // Lengths are in thousandths of an inch, so the width times the dpi over 1000 gives
        // pixels: 8268 at 600 dpi is 4960, with the fraction dropped.
        return clamp32(static_cast<long long>(get_item_value(GJI_PAGE_WIDTH)) * appx / 1000);
    case GJI_E2R_HEIGHT:
        return clamp32(static_cast<long long>(get_item_value(GJI_PAGE_HEIGHT)) * appy / 1000);
    case GJI_CUPS:
        return cups_;
    case GJI_GS_WIDTH:
        // The offset is taken off before the change to pixels: (8268 - 268) * 600 / 1000 = 4800.
        // The gs scale does not enter here.
        return clamp32(
            (static_cast<long long>(get_item_value(GJI_PAGE_WIDTH)) - current_.gs_x_offset) * appx /
            1000);
    case GJI_GS_HEIGHT:
        return clamp32(
            (static_cast<long long>(get_item_value(GJI_PAGE_HEIGHT)) - current_.gs_y_offset) *
            appy / 1000);
    case GJI_PRINT_WIDTH:
        return clamp32(static_cast<long long>(get_item_value(GJI_PAGE_WIDTH)) -
                       current_.gs_x_offset);
    case GJI_PRINT_HEIGHT:
        return clamp32(static_cast<long long>(get_item_value(GJI_PAGE_HEIGHT)) -
                       current_.gs_y_offset);
    case GJI_PRINT_LEFT:
        return current_.gs_x_offset;
    case GJI_PRINT_TOP:
        return 0;
    case GJI_PAGESIZE_TYPE:
        return size ? size->type : -1;
    case GJI_BORDERLESS:
        return caps_->num_borderless > 0 ? 1 : 0;
    case GJI_CD_PRINTING:
        return caps_->cd_pagesize != 0 ? 1 : 0;
    case GJI_CD_PAGESIZE:
        return caps_->cd_pagesize;
    case GJI_SETTINGS:
    case GJI_BORDERLESS_WIDTHS:
    case GJI_DEVICE_URI:
    case GJI_DRIVER_FILE:
    case GJI_CONTROLS:
        return -1;
    default:
        break;
    }
    if (int32_t* sel = list_selection(item))
        return *sel;
    return -1;
}

int prefs_class::get_item_min(prefs_item item) {
    if (const number_item* n = find_number(item))
        return n->min;
    if (const size_number* s = find_size_number(item))
        return s->min;
    pagesize_entry* size = selected_size();
    switch (item) {
    case GJI_PAGE_WIDTH:
        return size ? size->min_width : no_bound_min;
    case GJI_PAGE_HEIGHT:
        return size ? size->min_height : no_bound_min;
    case GJI_MARGIN_TOP:
        return size ? size->margin_top : no_bound_min;
    case GJI_MARGIN_BOTTOM:
        return size ? size->margin_bottom : no_bound_min;
    case GJI_MARGIN_LEFT:
        return size ? size->margin_left : no_bound_min;
    case GJI_MARGIN_RIGHT:
        if (!size)
            return no_bound_min;
        // For kind 1 the smaller of the two side margins is the lower bound: left 134 and right
        // 252 give 134.
        if (size->kind == 1)
            return size->margin_left < size->margin_right ? size->margin_left : size->margin_right;
        return size->margin_right;
    case GJI_PRINTABLE_WIDTH:
        return 0;
    case GJI_PAGESIZE_TYPE:
        return 0;
    default:
        return no_bound_min;
    }
}

int prefs_class::get_item_max(prefs_item item) {
    if (const number_item* n = find_number(item))
        return n->max;
    if (const size_number* s = find_size_number(item))
        return s->max;
    pagesize_entry* size = selected_size();
    switch (item) {
    // The width in the entry is the upper limit. For kind 1 it stays intact as the limit, because
    // the chosen width goes to custom_width instead.
    case GJI_PAGE_WIDTH:
        return size ? size->width : no_bound_max;
    case GJI_PAGE_HEIGHT:
        return size ? size->height : no_bound_max;
    case GJI_PRINTABLE_WIDTH:
        // A width of 8268 with side margins of 134 and 252 leaves 7882. The subtraction is done in
        // 64 bits and limited afterwards.
        return size ? clamp32(static_cast<long long>(size->width) - size->margin_left -
                              size->margin_right)
                    : no_bound_max;
    case GJI_PAGESIZE_TYPE:
        return 2;
    default:
        return no_bound_max;
    }
}

void prefs_class::get_item_range(prefs_item, int* low, int* high) {
    if (low)
        *low = 0;
    if (high)
        *high = 0;
}

// Falls back to position 0 with a logged message instead of failing, so set_list_value goes on
// with the first entry. An empty list gives 0 as well, which is why the selected_ functions test
// the index again.
int prefs_class::range_test(int item, int value, const char* message) {
    int count = list_count(item);
    if (value < 0 || value >= count) {
        os_object->printerror("%s", message ? message : range_text(item));
        return 0;
    }
    return value;
}

// Rebuilds the mode list for the current cartridge and the selected paper, then picks a quality
// from it. current_.cartridge has to be up to date before the call, while current_.paper is
// refreshed here.
int prefs_class::mode_step() {
    paper_entry* paper = selected_paper();
    current_.paper = paper ? paper->number : -1;
    // With a quality selected its level is kept; before one is (right after
    // a select) the stored quality id is looked up in the new list.
    mode_entry* mode = selected_mode();
    // The level is read before the scan because mode points into the list that scan_modes works
    // on. Afterwards mode is only tested for null, not followed.
    const int level = mode ? mode->level : current_.sel.quality_level;
    const int stored_quality = current_.quality;
    int r = description_->scan_modes(current_.cartridge, current_.paper, caps_, 0);
    get_mode_description();
    // set_item_level takes the nearest level, set_item_id the exact id or else the first mode.
    // Both go through set_item_value, which brings current_.quality and the stored level into line
    // with the choice.
    if (mode)
        set_item_level(GJI_QUALITY, level);
    else
        set_item_id(GJI_QUALITY, stored_quality);
    return r;
}

// Turns the class word of the selected paper into a position in the profile paper class list.
// Without a paper, a class or a known word the earlier selection stays.
int prefs_class::paperclass_step() {
    paper_entry* paper = selected_paper();
    if (!paper || !paper->paperclass)
        return 0;
    // There is no count to loop to: the word "default" ends the walk. It is compared with the
    // paper's class before it ends the loop, so a paper of class "default" is matched too.
    for (int v = 0;; v++) {
        const char* word = gjfile_class::paperclass_name(v);
        if (std::strcmp(word, paper->paperclass) == 0) {
            for (int i = 0; i < paperclass_count_; i++)
                if (paperclass_values_[i] == v)
                    current_.sel.profile_paperclass = i;
            break;
        }
        if (std::strcmp(word, "default") == 0)
            break;
    }
    return 0;
}

namespace {

// True (logged) when the user size would be beyond the bounds of a user page
// size with value in field, one of its lengths; nothing is changed.
bool user_size_refused(const pagesize_entry& size, int32_t pagesize_entry::*field, int value) {
    // The test runs on a copy with the new length in place, because the length is judged together
    // with the size's other lengths, not alone.
    pagesize_entry next = size;
    next.*field = value;
    return gjfile_class::check_user_pagesize("prefs_class::set_item_value", size.number, next.width,
                                             next.height, &next.margin_left) != 0;
}

} // namespace

// The kind of the selected size decides where a length goes. Kind 1 takes only width and height,
// into the record; kind 2 takes sides and margins, into the entry, after the bounds test. For
// other sizes the request is logged and ignored, and 0 is returned.
int prefs_class::page_length_set(int item, int value) {
    pagesize_entry* size = selected_size();
    int kind = size ? size->kind : 0;
    if (item == GJI_PAGE_WIDTH || item == GJI_PAGE_HEIGHT) {
        if (kind == 1) {
            (item == GJI_PAGE_WIDTH ? current_.custom_width : current_.custom_height) = value;
            return 0;
        }
        if (kind == 2) {
            auto side = item == GJI_PAGE_WIDTH ? &pagesize_entry::width : &pagesize_entry::height;
            if (user_size_refused(*size, side, value))
                return ERR_INVALID;
            size->*side = value;
            return 0;
        }
        os_object->printerror("prefs_class::set_item_value: no custom paper");
        return 0;
    }
    if (kind != 2) {
        os_object->printerror("prefs_class::set_item_value: no custom paper");
        return 0;
    }
    auto margin = item == GJI_MARGIN_TOP      ? &pagesize_entry::margin_top
                  : item == GJI_MARGIN_BOTTOM ? &pagesize_entry::margin_bottom
                  : item == GJI_MARGIN_LEFT   ? &pagesize_entry::margin_left
                                              : &pagesize_entry::margin_right;
    if (user_size_refused(*size, margin, value))
        return ERR_INVALID;
    size->*margin = value;
    return 0;
}

// A text is refused before anything is stored when no file could keep it
// (the writers end a line at a carriage return or form feed, so every later
// save would fail) or when it is a connection field that does not fit; any
// other text that does not fit is cut, and the cut is told.
int prefs_class::max_text_length(prefs_item item) {
    // One less than the room, for the terminator. 0 is the answer for an item that text_room does
    // not know.
    int room = text_room(item);
    return room > 0 ? room - 1 : 0;
}

// Stores nothing itself. A result other than 0 stops set_item_strval before its copy; 0 lets it go
// on, also when the text will be cut. An item without room passes, so that set_item_strval can
// report it.
int prefs_class::check_text(int item, const char* text) {
    const int room = text_room(item);
    if (room == 0)
        return 0;
    // Names are cleaned of control bytes anyway, the spool directory is
    // recomputed, and the queue's status message comes from the spooler and
    // is only shown: no file ever gets them as they were set.
    const bool stored_raw =
        item != GJI_STATUS_MESSAGE && item != GJI_NAME && item != GJI_SHORT && item != GJI_SPOOLDIR;
    if (stored_raw && std::strpbrk(text, "\r\f")) {
        os_object->printerror("prefs_class::set_item_strval: item %d: a carriage return or form "
                              "feed cannot be stored; the text is refused",
                              item);
        return ERR_SETTING_TEXT;
    }
    const size_t length = std::strlen(text);
    // The terminator needs one place: in a field of 128, 127 characters fit and 128 are refused.
    if (length >= static_cast<size_t>(room) && is_connection_field(item)) {
        os_object->printerror("prefs_class::set_item_strval: item %d: %d characters do not fit "
                              "into %d; the text is refused",
                              item, static_cast<int>(length), room - 1);
        return ERR_SETTING_TOO_LONG;
    }
    if (is_connection_field(item)) {
        // GJI_PORTNAME is judged as the field that the current port selects, so the port has to be
        // set before the name.
        if (const char* why =
                spooler_refusal(connection_target(item, current_.sel.port), text, cups_ != 0)) {
            os_object->printerror("prefs_class::set_item_strval: item %d: the text holds %s, "
                                  "which the spooler would refuse; the text is refused",
                                  item, why);
            return ERR_SETTING_REFUSED;
        }
    }
    if (length < static_cast<size_t>(room))
        return 0;
    os_object->printerror("prefs_class::set_item_strval: item %d: %d characters cut to %d", item,
                          static_cast<int>(length), room - 1);
    return 0;
}

// A new model: its description replaces the current one only when it can be
// read. The paper and mode lists are then rebuilt from it for the cartridge,
// paper and quality that were selected, so that no entry keeps pointing into
// the closed description (a PPD's defaults name the model, then papers).
int prefs_class::set_driver(int value) {
    // range_test has already limited value, but it gives 0 for an empty list too, so that case is
    // caught here before printers_ is read.
    if (printer_count_ <= 0)
        return ERR_INVALID;
    // The ids are read before the description is replaced, because they come from the old lists.
    // Where a list is empty there is nothing to look up, and the id stored in the record is used.
    const int cartridge =
        caps_->num_cartridges > 0 ? get_item_id(GJI_CARTRIDGE) : current_.cartridge;
    const int paper = caps_->num_papers > 0 ? get_item_id(GJI_PAPER) : current_.paper;
    const int quality = caps_->num_modes > 0 ? get_item_id(GJI_QUALITY) : current_.quality;
    // Held in a local buffer and copied to current_.driver only after success, so a failed open
    // leaves the record's model name alone.
    char model[CONFIG_TEXT_SIZE];
    support_class::strncpy(model, printers_[value].name, 127);
    int r =
        open_model_description(model, "prefs::set_item_value: GJI_DRIVER - open descr.file failed",
                               "prefs::set_item_value: GJI_DRIVER - scan descr.file failed");
    if (r != 0)
        return r;
    support_class::strncpy(current_.driver, model, CONFIG_TEXT_SIZE);
    current_.sel.driver = value;
    // Both ids have to be in place before the cartridge is selected: its cascade looks for
    // current_.paper in the new paper list and, with no mode selected, for current_.quality in the
    // new mode list.
    current_.paper = paper;
    current_.quality = quality;
    current_.sel.quality = -1;
    if (caps_->num_cartridges > 0)
        set_item_id(GJI_CARTRIDGE, cartridge);
    return 0;
}

// The list sets with their cascades.
int prefs_class::set_list_value(int item, int value) {
    // Changes run downwards: a cartridge rebuilds papers and modes, a paper rebuilds modes, and a
    // quality ends the chain. The steps select through set_item_value again, so this method is
    // re-entered on the way.
    int32_t* sel = list_selection(item);
    if (!sel)
        return ERR_INVALID;
    if (is_setting(item) && item - GJI_SETTING >= caps_->num_settings)
        return ERR_INVALID;
    if (item == GJI_DEVICE)
        scan_devices_if_needed();
    value = range_test(item, value, nullptr);
    // Tested before the selection is stored, so a refused device leaves both the selection and
    // remoteuri as they were.
    if (item == GJI_DEVICE && devices_ && value < device_count_ &&
        std::strlen(devices_[value].uri) >= CONFIG_TEXT_SIZE) {
        // The queue would point at a device whose address lost its end.
        os_object->printerror("prefs_class::set_item_value: the URI of device %d does not fit "
                              "into %d characters; the device is not taken",
                              value, CONFIG_TEXT_SIZE - 1);
        return ERR_SETTING_TOO_LONG;
    }
    if (item == GJI_DRIVER)
        return set_driver(value);
    *sel = value;

    switch (item) {
    case GJI_CARTRIDGE: {
        // The id is stored first because the paper scan here and the mode scan in mode_step both
        // read current_.cartridge.
        current_.cartridge = entry_id(GJI_CARTRIDGE, value);
        int r = description_->scan_papers(current_.cartridge, caps_, 0, current_.short_name);
        get_paper_description();
        set_item_id(GJI_PAPER, current_.paper);
        // Selecting the paper has already run mode_step, but set_item_id returns 0 whatever
        // happens. The step is run once more for its result; an error of the paper scan takes
        // precedence over it.
        int m = mode_step();
        return r != 0 ? r : m;
    }
    case GJI_PAPER:
        paperclass_step();
        return mode_step();
    case GJI_QUALITY:
        // Id and level are both kept: the id finds the same mode again when none is selected, and
        // the level finds the nearest one after the list has changed.
        current_.quality = entry_id(GJI_QUALITY, value);
        if (mode_entry* m = selected_mode())
            current_.sel.quality_level = m->level;
        return 0;
    case GJI_PROFILE_PAPERCLASS: {
        // The paper has to be chosen first, because that rebuilds the mode list whose last entry
        // is then selected. It also runs paperclass_step, which may move the class selection again
        // to suit the paper.
        set_item_id(GJI_PAPER, description_->class2paper(paperclass_values_[value]));
        set_item_value(GJI_QUALITY, caps_->num_modes - 1);
        return 0;
    }
    case GJI_DEVICE:
        if (devices_ && value < device_count_)
            support_class::strncpy(current_.remoteuri, devices_[value].uri, CONFIG_TEXT_SIZE);
        return 0;
    default:
        return 0;
    }
}

// Tries record fields first, then fields of the selected page size, then the special cases; what
// is left is a list selection with its cascade. A list item takes a position here, while
// set_item_id takes an id.
int prefs_class::set_item_value(prefs_item item, int value) {
    if (!caps_)
        return ERR_INVALID;
    if (const number_item* n = find_number(item)) {
        if (!n->settable)
            return ERR_INVALID;
        int32_t* field = reinterpret_cast<int32_t*>(field_at(&current_, n->offset));
        if (item == GJI_COPIES && value < 1) {
            os_object->printerror("prefs_class::set_item_value: copies out of range");
            value = 1;
        }
        *field = value;
        return 0;
    }
    if (const size_number* sn = find_size_number(item)) {
        pagesize_entry* s = selected_size();
        if (!s)
            return ERR_INVALID;
        s->*(sn->field) = value;
        return 0;
    }
    switch (item) {
    case GJI_PAGE_WIDTH:
    case GJI_PAGE_HEIGHT:
    case GJI_MARGIN_TOP:
    case GJI_MARGIN_BOTTOM:
    case GJI_MARGIN_LEFT:
    case GJI_MARGIN_RIGHT:
        return page_length_set(item, value);
    // A type brings its own base id and, for 1 and 2, margins and scales. It therefore has to be
    // set before any individual values of these, or it overwrites them. A value other than 0, 1 or
    // 2 is stored without resets.
    case GJI_PAGESIZE_TYPE: {
        pagesize_entry* s = selected_size();
        if (!s)
            return ERR_INVALID;
        s->type = value;
        if (value == 0) {
            s->base_id = 0;
        } else if (value == 1) {
            s->margin_left = s->margin_right = s->margin_top = s->margin_bottom = 0;
            s->base_id = 0;
            s->scale_x = s->scale_y = 10300;
        } else if (value == 2) {
            // The printable width becomes 5512 - 394 - 394 = 4724, equal to the upper bound of
            // GJI_PAGESIZE_CDMASK_OUTER.
            s->width = s->height = 5512;
            s->margin_left = s->margin_right = s->margin_top = s->margin_bottom = 394;
            s->scale_x = s->scale_y = 10000;
            s->base_id = caps_->cd_pagesize;
        }
        return 0;
    }
    // Handled ahead of the lists, so a bad value becomes 0 with a message of its own and
    // range_test is not reached.
    case GJI_DUPLEX_ADJUST:
        if (value > 1 || value < 0) {
            os_object->printerror("prefs_class::set_item_value: duplex adjust out of range");
            value = 0;
        }
        current_.duplex_adjust = value;
        return 0;
    case GJI_DEVICE_URI:
    case GJI_DRIVER_FILE:
    case GJI_SETTINGS:
    case GJI_BORDERLESS_WIDTHS:
        return ERR_INVALID;
    default:
        break;
    }
    // list_selection does return a selection for these items. Without this test, setting a view
    // would move the shared paper or colour space selection, and for a paper it would do so
    // without the cascade that GJI_PAPER runs.
    if (find_paper_view(item) || find_paper_number(item) || item == GJI_COLORSPACE_DESCR ||
        item == GJI_CMYKSPACE_DESCR)
        return ERR_INVALID;
    return set_list_value(item, value);
}

int prefs_class::get_itemval_id(prefs_item item, int pos) {
    return entry_id(item, pos);
}

// For list items, whose value is a position; another number would be taken for a position too.
// With nothing selected the value is -1, and so is the id.
int prefs_class::get_item_id(prefs_item item) {
    return entry_id(item, get_item_value(item));
}

// Takes the first entry with the id, or position 0 when none has it, and always returns 0; a
// caller can tell a fallback from a match only by reading the id back. The item's cascade runs
// even when the selection stays the same.
int prefs_class::set_item_id(prefs_item item, int id) {
    int count = list_count(item);
    int choice = 0;
    for (int i = 0; i < count; i++)
        if (entry_id(item, i) == id) {
            choice = i;
            break;
        }
    set_item_value(item, choice);
    return 0;
}

int prefs_class::get_itemval_level(prefs_item item, int pos) {
    if (item != GJI_QUALITY) {
        os_object->printerror("prefs_class::get_itemval_level: item not available");
        return -1;
    }
    if (!caps_ || pos < 0 || pos >= caps_->num_modes)
        return -1;
    return caps_->modes[pos].level;
}

int prefs_class::get_item_level(prefs_item item) {
    return get_itemval_level(item, get_item_value(item));
}

// The nearest level wins, and on a tie the later entry, because of the <=: with levels 1 and 3, a
// request for 2 picks 3. An item other than GJI_QUALITY gets position 0.
int prefs_class::set_item_level(prefs_item item, int level) {
    int best = 100000;
    int choice = 0;
    int count = item == GJI_QUALITY && caps_ ? caps_->num_modes : 0;
    for (int i = 0; i < count; i++) {
        int d = std::abs(caps_->modes[i].level - level);
        if (d <= best) {
            choice = i;
            best = d;
        }
    }
    set_item_value(item, choice);
    return 0;
}

// ---------------------------------------------------------------------------
// Entry texts

const char* prefs_class::get_itemval_name(prefs_item item, int pos, int localised) {
    if (pos < 0)
        return "";
    int count = list_count(item);
    if (item != GJI_TESTPAGE && pos >= count)
        return "";
    return localised ? entry_text(item, pos) : entry_key(item, pos);
}

const char* prefs_class::get_itemval_text(prefs_item item, int pos) {
    return get_itemval_name(item, pos, 1);
}

const char* prefs_class::get_item_name(prefs_item item, int localised) {
    return get_itemval_name(item, get_item_value(item), localised);
}

const char* prefs_class::get_item_text(prefs_item item) {
    return get_item_name(item, 1);
}

// A further text for an entry: the keyword of a port, the make and model of a device or the
// description of a quality. The device case does not start a scan, so it stays empty until one has
// been made.
const char* prefs_class::get_itemval_info(prefs_item item, int pos) {
    if (!caps_ || pos < 0)
        return "";
    switch (item) {
    case GJI_PORT:
        return pos < port_count_ ? port_keyword(pos) : "";
    case GJI_DEVICE:
        return devices_ && pos < device_count_ ? devices_[pos].make_and_model : "";
    case GJI_QUALITY:
        return pos < caps_->num_modes ? safe(caps_->modes[pos].description) : "";
    default:
        return "";
    }
}

const char* prefs_class::get_item_info(prefs_item item) {
    return get_itemval_info(item, get_item_value(item));
}

// ---------------------------------------------------------------------------
// Text items

const char* prefs_class::get_item_strval(prefs_item item) {
    // For a record field the pointer leads into current_, so later changes show through it. The
    // spool directory and the port text are also built in the record and rewritten at each
    // request; a caller that needs to keep one has to copy it.
    if (const text_item* t = find_text(item))
        return field_at(&current_, t->offset);
    switch (item) {
    case GJI_NAME:
        return current_.name;
    case GJI_SHORT:
        return current_.short_name;
    case GJI_SECTION:
        return current_.section;
    case GJI_SPOOLDIR:
        if (current_.temporary) {
            current_.spooldir[0] = 0;
        } else {
            os_object->copy_spool_path(current_.spooldir);
            // The sum allows for the slash between the two parts: a root of 20 characters without
            // a final slash and a section of 8 need 29. At most CONFIG_PATH_SIZE - 1 are accepted,
            // which leaves room for the terminator.
            const size_t base = std::strlen(current_.spooldir);
            const bool slash = base == 0 || current_.spooldir[base - 1] != '/';
            // A cut path would name another directory (at worst the spool
            // root itself), which the spooler might create or remove.
            if (base + (slash ? 1 : 0) + std::strlen(current_.section) > CONFIG_PATH_SIZE - 1) {
                os_object->printerror(
                    "prefs_class::get_item_strval: spool directory path too long");
                current_.spooldir[0] = 0;
            } else {
                os_class::add_path(current_.spooldir, current_.section);
            }
        }
        return current_.spooldir;
    case GJI_PORTNAME:
        switch (current_.sel.port) {
        case PORT_DEVICE:
            return current_.devicename;
        case PORT_FILE:
            return current_.filename;
        case PORT_SOCKET:
            return current_.remotesocket;
        case PORT_URI:
            return current_.remoteuri;
        case PORT_REMOTE:
        case PORT_SMB:
        case PORT_NCP:
        case PORT_IPP:
            return current_.remoteprinter;
        // An unknown port has no main field. The null returned here differs from an empty text,
        // which is a field not filled in.
        default:
            return nullptr;
        }
    case GJI_PORT_TEXT: {
        // Built from the fields that the current port uses: "host:9100" for a socket,
        // "printer@server" for the remote kinds. An unknown port number gets the second form too.
        char* out = current_.port_text;
        switch (current_.sel.port) {
        case PORT_DEVICE:
            support_class::strncpy(out, current_.devicename, CONFIG_TEXT_SIZE);
            break;
        case PORT_FILE:
            support_class::strncpy(out, current_.filename, CONFIG_TEXT_SIZE);
            break;
        case PORT_SOCKET:
            join_texts(out, current_.remoteserver, ":", current_.remotesocket);
            break;
        case PORT_URI:
            support_class::strncpy(out, current_.remoteuri, CONFIG_TEXT_SIZE);
            break;
        default:
            join_texts(out, current_.remoteprinter, "@", current_.remoteserver);
            break;
        }
        return out;
    }
    case GJI_PAPER:
    case GJI_PAGESIZE:
        // 0 asks for the key, the name in the description, rather than the language text.
        return get_item_name(item, 0);
    case GJI_GS_DEVICE: {
        int c = current_.colormode;
        return c >= 0 && c < 7 ? gs_devices[c] : "";
    }
    default:
        os_object->printerror("prefs_class::get_item_strval: item not available");
        return nullptr;
    }
}

int prefs_class::set_item_strval(prefs_item item, const char* text) {
    // Null counts as an empty text and so clears a field. check_text comes before the first store,
    // so a refused text leaves the old one in place.
    if (!text)
        text = "";
    int r = check_text(item, text);
    if (r != 0)
        return r;
    if (const text_item* t = find_text(item)) {
        support_class::strncpy(field_at(&current_, t->offset), text, t->size);
        return 0;
    }
    switch (item) {
    case GJI_NAME:
        support_class::strncpy(current_.name, text, CONFIG_TEXT_SIZE);
        make_unique(GJI_NAME);
        return 0;
    case GJI_SHORT:
        support_class::strncpy(current_.short_name, text, CONFIG_TEXT_SIZE);
        make_unique(GJI_SHORT);
        return 0;
    case GJI_SPOOLDIR:
        // Stored, but the next get_item_strval for this item works the directory out anew and
        // overwrites it.
        support_class::strncpy(current_.spooldir, text, CONFIG_PATH_SIZE);
        return 0;
    case GJI_PORTNAME: {
        // The same choice of field is made in connection_target and get_item_strval, so a new port
        // type has to be added in all three. With an unknown port nothing is stored and 0 is
        // returned.
        char* field = nullptr;
        switch (current_.sel.port) {
        case PORT_DEVICE:
            field = current_.devicename;
            break;
        case PORT_FILE:
            field = current_.filename;
            break;
        case PORT_SOCKET:
            field = current_.remotesocket;
            break;
        case PORT_URI:
            field = current_.remoteuri;
            break;
        case PORT_REMOTE:
        case PORT_SMB:
        case PORT_NCP:
        case PORT_IPP:
            field = current_.remoteprinter;
            break;
        default:
            break;
        }
        if (field)
            support_class::strncpy(field, text, CONFIG_TEXT_SIZE);
        return 0;
    }
    case GJI_PAPER:
    case GJI_PAGESIZE: {
        int pos = get_item_value(item);
        if (!caps_ || pos < 0 || pos >= list_count(item))
            return 0;
        char name[CONFIG_TEXT_SIZE];
        support_class::strncpy(name, text, CONFIG_TEXT_SIZE);
        make_entry_name_unique(item, pos, name, CONFIG_TEXT_SIZE);
        // name is a local buffer that ends with this block, so the entry takes the pointer that
        // strings_ returns. Without one the entry keeps its old name.
        const char* copy = strings_ ? strings_->add(name) : nullptr;
        if (!copy)
            return ERR_NO_MEMORY;
        if (item == GJI_PAPER) {
            // Key and language text both get the new name, so the entry reads the same through
            // entry_key and entry_text.
            caps_->papers[pos].name = copy;
            caps_->papers[pos].text = copy;
        } else {
            caps_->pagesizes[pos].name = copy;
            caps_->pagesizes[pos].text = copy;
        }
        return 0;
    }
    default:
        os_object->printerror("prefs_class::set_item_strval: item not available");
        return 0;
    }
}

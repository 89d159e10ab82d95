// Reading and writing one configuration section of glimmerjet.cfg: the
// administrator part (names, connection, model) and the user part (print
// settings), each driven by a table of items.
#include "settings/config.h"

#include <cstddef>
#include <cstring>

#include "foundation/errors.h"
#include "foundation/ini.h"
#include "foundation/os.h"
#include "foundation/support.h"

namespace {

const char* const port_keywords[PORT_TYPE_COUNT] = {"device", "file",   "remote", "smb",
                                                    "ncp",    "socket", "ipp",    "uri"};

// Offset of an int32 field of the record; no_field for a value that is read
// and dropped.
typedef long int_field;
const int_field no_field = -1;

int32_t& int_at(config_class* c, int_field f) {
    return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(c) + f);
}
int32_t int_at(const config_class* c, int_field f) {
    return *reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(c) + f);
}

// One item of the user part: up to four integer values, each kept in a field
// of the record (a null field is read and dropped, and written as 0).
struct user_item {
    const char* key;
    int values;
    int_field field[4];
    int32_t fallback[4];
    // 0: optional (fallbacks apply when the item is missing); 1: required;
    // 2: only the first value is required (the others fall back).
    int required;
    // Names of the values in the messages of a present item with too few
    // values; null: the item needs no own message (single values).
    const char* value_names[4];
    // Name in the message of a missing required multi-value item.
    const char* missing_name;
};

#define F(m) static_cast<int_field>(offsetof(config_class, m))
const user_item user_items[] = {
    {"Colormode", 1, {F(colormode)}, {0}, 1, {nullptr}, nullptr},
    {"Preview", 1, {F(preview)}, {0}, 1, {nullptr}, nullptr},
    {"Cartridge", 1, {F(cartridge)}, {0}, 1, {nullptr}, nullptr},
    {"Paper", 1, {F(paper)}, {0}, 1, {nullptr}, nullptr},
    {"Quality", 1, {F(quality)}, {0}, 1, {nullptr}, nullptr},
    {"Pagesize", 1, {F(pagesize)}, {0}, 1, {nullptr}, nullptr},
    {"Customsize",
     2,
     {F(custom_width), F(custom_height)},
     {5000, 7000},
     0,
     {"customwidth'", "customheight'"},
     nullptr},
    {"Feed", 1, {F(feed)}, {0}, 1, {nullptr}, nullptr},
    {"Tray", 1, {F(tray)}, {0}, 1, {nullptr}, nullptr},
    {"Duplex", 3, {F(duplex), F(duplex_adjust), F(duplex_mode)}, {0, 0, 0}, 2, {nullptr}, nullptr},
    {"Copies", 1, {F(copies)}, {1}, 0, {nullptr}, nullptr},
    {"Dithering", 1, {F(dithering)}, {0}, 1, {nullptr}, nullptr},
    {"Veracolor", 1, {F(veracolor)}, {1}, 0, {nullptr}, nullptr},
    {"Mirror", 1, {F(mirror)}, {0}, 0, {nullptr}, nullptr},
    {"Usercolor", 1, {F(usercolor)}, {0}, 0, {nullptr}, nullptr},
    {"Brightness", 1, {F(brightness)}, {0}, 0, {nullptr}, nullptr},
    {"Contrast", 1, {F(contrast)}, {0}, 0, {nullptr}, nullptr},
    {"Screengamma", 1, {F(screengamma)}, {180}, 0, {nullptr}, nullptr},
    {"Inkvolume", 1, {F(inkvolume)}, {0}, 0, {nullptr}, nullptr},
    {"Colorsaturation", 1, {F(colorsaturation)}, {0}, 0, {nullptr}, nullptr},
    // Value names as the messages have always shown them: the first value
    // of the three KCMY items without its closing quote.
    {"Intensity_KCMY",
     4,
     {F(intensity[3]), F(intensity[2]), F(intensity[1]), F(intensity[0])},
     {0, 0, 0, 0},
     0,
     {"black_intensity", "cyan_intensity'", "magenta_intensity'", "yellow_intensity'"},
     nullptr},
    {"Limit_KCMY",
     4,
     {F(limit[3]), F(limit[2]), F(limit[1]), F(limit[0])},
     {0, 0, 0, 0},
     0,
     {"black_limit", "cyan_limit'", "magenta_limit'", "yellow_limit'"},
     nullptr},
    {"Inklimit", 1, {F(inklimit)}, {0}, 0, {nullptr}, nullptr},
    {"Bright_KCMY",
     4,
     {no_field, F(bright_c), F(bright_m), no_field},
     {0, 0, 0, 0},
     0,
     {"bright_black", "bright_cyan'", "bright_magenta'", "bright_yellow'"},
     nullptr},
    {"UCR", 1, {F(ucr)}, {0}, 0, {nullptr}, nullptr},
    {"TAC", 1, {F(tac)}, {0}, 0, {nullptr}, nullptr},
    {"Colorspace", 1, {F(colorspace)}, {0}, 0, {nullptr}, nullptr},
    {"CMYKspace", 1, {F(cmykspace)}, {0}, 0, {nullptr}, nullptr},
    {"Intent", 1, {F(intent)}, {1}, 0, {nullptr}, nullptr},
    {"Greytone_AB",
     2,
     {F(greytone_a), F(greytone_b)},
     {0, 0},
     0,
     {"greytone_a'", "greytone_b'"},
     nullptr},
    {"RefLight", 1, {F(reflight)}, {6500}, 0, {nullptr}, nullptr},
    {"GS_X_Scale", 1, {F(gs_x_scale)}, {0}, 1, {nullptr}, nullptr},
    {"GS_Y_Scale", 1, {F(gs_y_scale)}, {0}, 1, {nullptr}, nullptr},
    {"GS_X_Offset", 1, {F(gs_x_offset)}, {0}, 1, {nullptr}, nullptr},
    {"GS_Y_Offset", 1, {F(gs_y_offset)}, {0}, 1, {nullptr}, nullptr},
    {"GS_Screen_Lpi", 1, {F(gs_screen_lpi)}, {0}, 1, {nullptr}, nullptr},
    {"GS_Buffer", 1, {F(gs_buffer)}, {0}, 1, {nullptr}, nullptr},
    {"PIC_Ignore_Margins", 1, {F(pic_ignore_margins)}, {0}, 1, {nullptr}, nullptr},
    {"PIC_Position",
     2,
     {F(pic_left), F(pic_top)},
     {0, 0},
     1,
     {"pic_left'", "pic_top'"},
     "pic_position"},
    {"PIC_Size",
     2,
     {F(pic_width), F(pic_height)},
     {0, 0},
     1,
     {"pic_width'", "pic_height'"},
     "pic_size"},
    {"PIC_Center",
     2,
     {F(pic_centerx), F(pic_centery)},
     {0, 0},
     1,
     {"pic_center_x'", "pic_center_y'"},
     "pic_center"},
    {"PIC_Aspect", 1, {F(pic_aspect)}, {0}, 1, {nullptr}, nullptr},
    {"A2PS_Defaults", 1, {F(a2ps_defaults)}, {0}, 1, {nullptr}, nullptr},
    {"A2PS_Landscape", 1, {F(a2ps_landscape)}, {0}, 1, {nullptr}, nullptr},
    {"A2PS_Borders", 1, {F(a2ps_borders)}, {1}, 0, {nullptr}, nullptr},
    {"A2PS_Headers", 1, {F(a2ps_headers)}, {1}, 0, {nullptr}, nullptr},
    {"A2PS_Columns", 1, {F(a2ps_columns)}, {0}, 1, {nullptr}, nullptr},
    {"Landscape", 1, {F(landscape)}, {0}, 0, {nullptr}, nullptr},
    {"Number_Up", 1, {F(number_up)}, {1}, 0, {nullptr}, nullptr},
    {"Image_X", 1, {F(image_x)}, {1}, 0, {nullptr}, nullptr},
    {"Image_Y", 1, {F(image_y)}, {1}, 0, {nullptr}, nullptr},
    {"Image_Scaling", 1, {F(image_scaling)}, {100}, 0, {nullptr}, nullptr},
    {"Use_Image_Scaling", 1, {F(use_image_scaling)}, {0}, 0, {nullptr}, nullptr},
    {"Image_DPI", 1, {F(image_dpi)}, {300}, 0, {nullptr}, nullptr},
    {"Use_Image_DPI", 1, {F(use_image_dpi)}, {0}, 0, {nullptr}, nullptr},
    {"Text_CPI", 1, {F(text_cpi)}, {10}, 0, {nullptr}, nullptr},
    {"Text_LPI", 1, {F(text_lpi)}, {6}, 0, {nullptr}, nullptr},
    {"Pretty_Print", 1, {F(pretty_print)}, {0}, 0, {nullptr}, nullptr},
};
#undef F

// Text items of the administrator part that are copied as they stand.
struct admin_text {
    const char* key;
    std::size_t offset;
};
#define T(m) offsetof(config_class, m)

char* text_field(config_class* c, std::size_t offset) {
    return reinterpret_cast<char*>(c) + offset;
}

// A text longer than its field (a hand-edited file) is cut, and told.
void copy_text(char* dst, const char* src, const char* key) {
    if (std::strlen(src) >= CONFIG_TEXT_SIZE)
        os_object->printerror("config_class::read_admin_part: item %s cut to %d characters", key,
                              CONFIG_TEXT_SIZE - 1);
    support_class::strncpy(dst, src, CONFIG_TEXT_SIZE);
}

// The first value of an item of the current section, without a message when
// it is missing; null when the item or its parameter is absent.
const char* optional_string(ini_class* ini, const char* key) {
    if (ini->select_item(key) != 0)
        return nullptr;
    return ini->first_param();
}

// Reads a required text item into a field; 1 when it is missing (the cursor
// has logged it).
int required_string(ini_class* ini, const char* key, char* field) {
    const char* v = ini->getitemstring(key);
    if (!v)
        return ERR_NOT_FOUND;
    copy_text(field, v, key);
    return 0;
}

int read_user_item(ini_class* ini, config_class* c, const user_item& item) {
    for (int i = 0; i < item.values; i++)
        if (item.field[i] != no_field)
            int_at(c, item.field[i]) = item.fallback[i];

    long v = 0;
    if (item.values == 1 || item.required == 2) {
        // Single values and Duplex: the cursor logs a missing required item.
        if (item.required) {
            if (ini->getitemint(item.key, &v) != 0)
                return ERR_NOT_FOUND;
        } else if (ini->select_item(item.key) != 0 || ini->first_param_int(&v) != 0) {
            return 0;
        }
        int_at(c, item.field[0]) = static_cast<int32_t>(v);
        // Duplex may carry fewer values than it has; the others fall back.
        for (int i = 1; i < item.values && ini->next_param_int(&v) == 0; i++)
            if (item.field[i] != no_field)
                int_at(c, item.field[i]) = static_cast<int32_t>(v);
        return 0;
    }

    if (ini->select_item(item.key) != 0) {
        if (!item.required)
            return 0;
        os_object->printerror("configfile_class::read_user_part: item '%s' not found",
                              item.missing_name ? item.missing_name : item.key);
        return ERR_NOT_FOUND;
    }
    // A multi-value item that is present carries all its values.
    for (int i = 0; i < item.values; i++) {
        int r = i == 0 ? ini->first_param_int(&v) : ini->next_param_int(&v);
        if (r != 0) {
            os_object->printerror("configfile_class::read_user_part: param '%s not found",
                                  item.value_names[i]);
            return ERR_NOT_FOUND;
        }
        if (item.field[i] != no_field)
            int_at(c, item.field[i]) = static_cast<int32_t>(v);
    }
    return 0;
}

} // namespace

const char* port_keyword(int port) {
    if (port < 0 || port >= PORT_TYPE_COUNT)
        return port_keywords[PORT_DEVICE];
    return port_keywords[port];
}

int port_of_keyword(const char* keyword) {
    if (keyword)
        for (int i = 0; i < PORT_TYPE_COUNT; i++)
            if (support_class::stricmp(keyword, port_keywords[i]) == 0)
                return i;
    return PORT_DEVICE;
}

config_class::config_class() {
    clear();
}

void config_class::clear() {
    // A plain record: zero every byte, then the fields that are not zero.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    reset_selection();
}

void config_class::reset_selection() {
    int32_t* p = reinterpret_cast<int32_t*>(&sel);
    for (std::size_t i = 0; i < sizeof(sel) / sizeof(int32_t); i++)
        p[i] = -1;
    sel.profile_paperclass = 1;
}

int config_class::read_admin_part(ini_class* ini) {
    ini->set_name("config_class::read_admin_part");
    temporary = 0;

    long v = 0;
    if (ini->getitemint("Default", &v) != 0)
        return ERR_NOT_FOUND;
    is_default = static_cast<int32_t>(v);
    if (required_string(ini, "Name", name))
        return ERR_NOT_FOUND;
    if (required_string(ini, "Short", short_name))
        return ERR_NOT_FOUND;

    const char* p = ini->getitemstring("Port");
    if (!p)
        return ERR_NOT_FOUND;
    port = port_of_keyword(p);
    device = 0;

    const char* dev = optional_string(ini, "Devicename");
    if (dev) {
        copy_text(devicename, dev, "Devicename");
        if (required_string(ini, "Filename", filename))
            return ERR_NOT_FOUND;
        if (required_string(ini, "Remoteprinter", remoteprinter))
            return ERR_NOT_FOUND;
    } else {
        // Older files keep one Portname for the three fields.
        const char* old = ini->getitemstring("Portname");
        if (!old)
            return ERR_NOT_FOUND;
        copy_text(devicename, old, "Portname");
        copy_text(filename, old, "Portname");
        copy_text(remoteprinter, old, "Portname");
    }

    const char* server = optional_string(ini, "Remoteserver");
    if (server)
        copy_text(remoteserver, server, "Remoteserver");
    else if (required_string(ini, "Remotename", remoteserver))
        return ERR_NOT_FOUND;

    static const admin_text required_texts[] = {
        {"Remoteuser", T(remoteuser)},
        {"Remotepassword", T(remotepassword)},
        {"Remoteworkgroup", T(remoteworkgroup)},
        {"Remoteip", T(remoteip)},
    };
    for (const admin_text& t : required_texts)
        if (required_string(ini, t.key, text_field(this, t.offset)))
            return ERR_NOT_FOUND;

    const char* sock = optional_string(ini, "Remotesocket");
    copy_text(remotesocket, sock ? sock : "9100", "Remotesocket");
    const char* uri = optional_string(ini, "Remoteuri");
    copy_text(remoteuri, uri ? uri : "", "Remoteuri");
    queue_uri[0] = 0;

    if (required_string(ini, "Driver", driver))
        return ERR_NOT_FOUND;

    accepting = 0;
    queue_state = 0;
    job_count = 0;
    purge_jobs = 0;
    status_message[0] = 0;
    return 0;
}

int config_class::read_user_part(ini_class* ini) {
    ini->set_name("config_class::read_user_part");
    for (const user_item& item : user_items) {
        int r = read_user_item(ini, this, item);
        if (r != 0)
            return r;
    }

    // Settings: one value per driver setting, up to ten. A lone empty value
    // (the line "Settings=") holds no setting.
    setting_count = 0;
    for (int i = 0; i < CONFIG_MAX_SETTINGS; i++)
        settings[i] = 0;
    if (ini->select_item("Settings") == 0) {
        const char* first = ini->first_param();
        if (first && first[0]) {
            long v = 0;
            int r = ini->first_param_int(&v);
            while (r == 0 && setting_count < CONFIG_MAX_SETTINGS) {
                settings[setting_count++] = static_cast<int32_t>(v);
                r = ini->next_param_int(&v);
            }
        }
    }

    sel.profile_paperclass = 1;
    profile_ordernumber[0] = 0;
    profile_user[0] = 0;
    profile_email[0] = 0;
    profile_inkmanufacturer[0] = 0;
    profile_inkname[0] = 0;
    profile_papermanufacturer[0] = 0;
    profile_papername[0] = 0;
    profile_maxink = 250;
    profile_3c = 0;
    return 0;
}

int config_class::write_admin_part(ini_class* ini) const {
    int r;
    if ((r = ini->add_item("Default")) || (r = ini->add_param_int(is_default)))
        return r;

    struct out_text {
        const char* key;
        const char* value;
    };
    const out_text texts[] = {
        {"Name", name},
        {"Short", short_name},
        {"Port", port_keyword(port)},
        {"Devicename", devicename},
        {"Filename", filename},
        {"Remoteprinter", remoteprinter},
        {"Remoteserver", remoteserver},
        {"Remoteuser", remoteuser},
        // The shared copy never holds a password: it lives in the
        // administrator-only file beside it.
        {"Remotepassword", ""},
        {"Remoteworkgroup", remoteworkgroup},
        {"Remoteip", remoteip},
        {"Remotesocket", remotesocket},
        {"Remoteuri", remoteuri},
        {"Driver", driver},
    };
    for (const out_text& t : texts)
        if ((r = ini->add_item(t.key)) || (r = ini->add_param_string(t.value)))
            return r;
    return 0;
}

int config_class::write_user_part(ini_class* ini) const {
    int r;
    for (const user_item& item : user_items) {
        if ((r = ini->add_item(item.key)))
            return r;
        for (int i = 0; i < item.values; i++)
            if ((r = ini->add_param_int(item.field[i] != no_field ? int_at(this, item.field[i])
                                                                  : 0)))
                return r;
    }
    // No Settings item for a model without driver settings: an empty item
    // would read back as one setting.
    int count = setting_count;
    if (count > CONFIG_MAX_SETTINGS)
        count = CONFIG_MAX_SETTINGS;
    if (count > 0) {
        if ((r = ini->add_item("Settings")))
            return r;
        for (int i = 0; i < count; i++)
            if ((r = ini->add_param_int(settings[i])))
                return r;
    }
    return 0;
}

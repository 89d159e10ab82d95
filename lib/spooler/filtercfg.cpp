/*
 * Turns the current settings into the text of the filter configuration file, driven by one table
 * that pairs each key with a kind and a settings item. filtercfg_format walks the table from top
 * to bottom and lets the kind choose which filtercfg_source method supplies the value and whether
 * it is quoted. filtercfg_find_line_break walks the same table but looks only at values that come
 * from the source as text. The two passes are independent: formatting copies a line break through
 * unchanged, so a caller that must rule one out runs the check as well, with the same admin flag.
 */
#include "spooler/filtercfg.h"

#include <cstdio>
#include <cstring>

#include "settings/prefs.h"

// Row order is line order in the output. The item is passed on for the text, id and value kinds;
// the connection and driver rows name one too, but their source methods take no argument. A row
// with a new kind needs a case in filtercfg_format, or its line ends right after the equals sign.
const filtercfg_key filtercfg_keys[] = {
    {"REMOTEOUTPUT", FILTERCFG_CONNECTION, GJI_PORT},
    {"PRINTTOFILE", FILTERCFG_ADMIN_TEXT, GJI_FILENAME},
    {"REMOTEPRINTER", FILTERCFG_ADMIN_TEXT, GJI_REMOTEPRINTER},
    {"REMOTESERVER", FILTERCFG_ADMIN_TEXT, GJI_REMOTESERVER},
    {"REMOTEUSER", FILTERCFG_ADMIN_TEXT, GJI_REMOTEUSER},
    {"REMOTEPASSWORD", FILTERCFG_ADMIN_TEXT, GJI_REMOTEPASSWORD},
    {"REMOTEWORKGROUP", FILTERCFG_ADMIN_TEXT, GJI_REMOTEWORKGROUP},
    {"REMOTEIPADR", FILTERCFG_ADMIN_TEXT, GJI_REMOTEIP},
    {"REMOTESOCKET", FILTERCFG_ADMIN_TEXT, GJI_REMOTESOCKET},
    {"GJDRIVER", FILTERCFG_DRIVER, GJI_DRIVER},
    {"GJCOLORMODE", FILTERCFG_ID, GJI_COLORMODE},
    {"GJCARTRIDGE", FILTERCFG_ID, GJI_CARTRIDGE},
    {"GJPAPER", FILTERCFG_ID, GJI_PAPER},
    {"GJQUALITY", FILTERCFG_ID, GJI_QUALITY},
    {"GJPAGESIZE", FILTERCFG_ID, GJI_PAGESIZE},
    {"GJFEED", FILTERCFG_ID, GJI_FEED},
    {"GJTRAY", FILTERCFG_ID, GJI_TRAY},
    {"GJDUPLEX", FILTERCFG_ID, GJI_DUPLEX},
    {"GJDUPLEXADJUST", FILTERCFG_ID, GJI_DUPLEX_ADJUST},
    {"GJCOPIES", FILTERCFG_VALUE, GJI_COPIES},
    {"GJDITHERING", FILTERCFG_ID, GJI_DITHERING},
    {"GJWIDTH", FILTERCFG_VALUE, GJI_PRINT_WIDTH},
    {"GJHEIGHT", FILTERCFG_VALUE, GJI_PRINT_HEIGHT},
    {"GJLEFT", FILTERCFG_VALUE, GJI_PRINT_LEFT},
    {"GJTOP", FILTERCFG_VALUE, GJI_PRINT_TOP},
    {"GJVERACOLOR", FILTERCFG_VALUE, GJI_VERACOLOR},
    {"GJUSERCOLOR", FILTERCFG_VALUE, GJI_USERCOLOR},
    {"GJBRIGHTNESS", FILTERCFG_VALUE, GJI_BRIGHTNESS},
    {"GJCONTRAST", FILTERCFG_VALUE, GJI_CONTRAST},
    {"GJSCREENGAMMA", FILTERCFG_VALUE, GJI_SCREENGAMMA},
    {"GJINKVOLUME", FILTERCFG_VALUE, GJI_INKVOLUME},
    {"GJCOLORSATURATION", FILTERCFG_VALUE, GJI_COLORSATURATION},
    {"GJIYELLOW", FILTERCFG_VALUE, GJI_INTENSITY_Y},
    {"GJIMAGENTA", FILTERCFG_VALUE, GJI_INTENSITY_M},
    {"GJICYAN", FILTERCFG_VALUE, GJI_INTENSITY_C},
    {"GJIBLACK", FILTERCFG_VALUE, GJI_INTENSITY_K},
    {"GJMIRROR", FILTERCFG_VALUE, GJI_MIRROR},
    {"GJPICNOMARGINS", FILTERCFG_VALUE, GJI_PIC_IGNORE_MARGINS},
    {"GJPICWIDTH", FILTERCFG_VALUE, GJI_PIC_WIDTH},
    {"GJPICHEIGHT", FILTERCFG_VALUE, GJI_PIC_HEIGHT},
    {"GJPICLEFT", FILTERCFG_VALUE, GJI_PIC_LEFT},
    {"GJPICTOP", FILTERCFG_VALUE, GJI_PIC_TOP},
    {"GJPICCENTERX", FILTERCFG_VALUE, GJI_PIC_CENTERX},
    {"GJPICCENTERY", FILTERCFG_VALUE, GJI_PIC_CENTERY},
    {"GJPICASPECT", FILTERCFG_VALUE, GJI_PIC_ASPECT},
    {"GSDRIVER", FILTERCFG_TEXT, GJI_GS_DEVICE},
    {"GSXDPI", FILTERCFG_VALUE, GJI_GS_XDPI},
    {"GSYDPI", FILTERCFG_VALUE, GJI_GS_YDPI},
    {"GSWIDTH", FILTERCFG_VALUE, GJI_GS_WIDTH},
    {"GSHEIGHT", FILTERCFG_VALUE, GJI_GS_HEIGHT},
    {"GSBUFFER", FILTERCFG_GSBUFFER, GJI_GS_BUFFER},
    {"GSSCREENLPI", FILTERCFG_VALUE, GJI_GS_SCREEN_LPI},
    {"E2RXDPI", FILTERCFG_VALUE, GJI_E2R_XDPI},
    {"E2RYDPI", FILTERCFG_VALUE, GJI_E2R_YDPI},
    {"E2RWIDTH", FILTERCFG_VALUE, GJI_E2R_WIDTH},
    {"E2RHEIGHT", FILTERCFG_VALUE, GJI_E2R_HEIGHT},
    {"A2PSDEFAULTS", FILTERCFG_VALUE, GJI_A2PS_DEFAULTS},
    {"A2PSLANDSCAPE", FILTERCFG_VALUE, GJI_A2PS_LANDSCAPE},
    {"A2PSBORDERS", FILTERCFG_VALUE, GJI_A2PS_BORDERS},
    {"A2PSHEADERS", FILTERCFG_VALUE, GJI_A2PS_HEADERS},
    {"A2PSCOLUMNS", FILTERCFG_VALUE, GJI_A2PS_COLUMNS},
    {"GJNEWFILTER", FILTERCFG_ONE, -1},
    {"GSXSCALE", FILTERCFG_VALUE, GJI_GS_X_SCALE},
    {"GSYSCALE", FILTERCFG_VALUE, GJI_GS_Y_SCALE},
    {"GSXOFFSET", FILTERCFG_VALUE, GJI_GS_X_OFFSET},
    {"GSYOFFSET", FILTERCFG_VALUE, GJI_GS_Y_OFFSET},
    {"A2PSMEDIUM", FILTERCFG_A2PS_MEDIUM, -1},
};
// Has to be computed here, where the array's size is known; the header declares the array without
// a bound, so sizeof cannot be applied to it elsewhere.
const int filtercfg_key_count = sizeof filtercfg_keys / sizeof filtercfg_keys[0];

// Null and empty text both give '' so the key still gets a value. As an example, it's becomes
// 'it'\''s'.
void filtercfg_append_quoted(std::string& out, const char* text) {
    out += '\'';
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\'')
            out += "'\\''";
        else
            out += *p;
    }
    out += '\'';
}

// Only the exact portrait size counts as Letter: 11000 x 8500 gives A4.
std::string filtercfg_a2ps_medium(int page_width, int page_height, int margin_top,
                                  int margin_bottom) {
    std::string medium = page_width == 8500 && page_height == 11000 ? "Letter" : "A4";
    // The limit itself is still allowed: margins of 330 and 330 give A4, 331 and 0 give A4dj.
    if (margin_top > 330 || margin_bottom > 330)
        medium += "dj";
    return medium;
}

std::string filtercfg_format(filtercfg_source& source, bool admin) {
    std::string out;
    char number[32];
    for (int i = 0; i < filtercfg_key_count; ++i) {
        const filtercfg_key& k = filtercfg_keys[i];
        // These three kinds must match the ones guarded by admin in filtercfg_find_line_break, or
        // the check would cover other keys than the file holds.
        const bool admin_only = k.kind == FILTERCFG_CONNECTION || k.kind == FILTERCFG_ADMIN_TEXT ||
                                k.kind == FILTERCFG_DRIVER;
        // The whole line is left out, not written empty, and the source is not asked for the
        // value. Without admin the file therefore starts at GJCOLORMODE.
        if (admin_only && !admin)
            continue;
        // No blanks around the equals sign, since a shell would otherwise not read the line as an
        // assignment.
        out += k.key;
        out += '=';
        switch (k.kind) {
        case FILTERCFG_CONNECTION:
            filtercfg_append_quoted(out, source.connection());
            break;
        case FILTERCFG_ADMIN_TEXT:
        case FILTERCFG_TEXT:
            filtercfg_append_quoted(out, source.text(k.item));
            break;
        case FILTERCFG_DRIVER:
            filtercfg_append_quoted(out, source.driver_text());
            break;
        case FILTERCFG_ID:
            snprintf(number, sizeof number, "%d", source.id(k.item));
            out += number;
            break;
        case FILTERCFG_VALUE:
            snprintf(number, sizeof number, "%d", source.value(k.item));
            out += number;
            break;
        case FILTERCFG_GSBUFFER:
            // The zeros are appended as text instead of multiplying, so 3000 gives 3000000000,
            // which would overflow a 32-bit int. A value of 0 comes out as 0000000.
            snprintf(number, sizeof number, "%d000000", source.value(k.item));
            out += number;
            break;
        case FILTERCFG_ONE:
            out += '1';
            break;
        case FILTERCFG_A2PS_MEDIUM:
            // The medium has no item of its own; it is derived from four page settings at the
            // moment of writing.
            filtercfg_append_quoted(out, filtercfg_a2ps_medium(source.value(GJI_PAGE_WIDTH),
                                                               source.value(GJI_PAGE_HEIGHT),
                                                               source.value(GJI_MARGIN_TOP),
                                                               source.value(GJI_MARGIN_BOTTOM))
                                             .c_str());
            break;
        }
        out += '\n';
    }
    return out;
}

// The result points to the key string in the table, so it stays valid and must not be freed.
const char* filtercfg_find_line_break(filtercfg_source& source, bool admin) {
    for (int i = 0; i < filtercfg_key_count; ++i) {
        const filtercfg_key& k = filtercfg_keys[i];
        const char* value = nullptr;
        switch (k.kind) {
        case FILTERCFG_CONNECTION:
            // Without admin the value stays null and is passed over, because filtercfg_format
            // would not write this key either.
            value = admin ? source.connection() : nullptr;
            break;
        case FILTERCFG_ADMIN_TEXT:
            value = admin ? source.text(k.item) : nullptr;
            break;
        case FILTERCFG_DRIVER:
            value = admin ? source.driver_text() : nullptr;
            break;
        case FILTERCFG_TEXT:
            value = source.text(k.item);
            break;
        // The remaining kinds produce digits or a fixed medium name, which cannot contain a line
        // break.
        default:
            break;
        }
        // A carriage return alone counts too. The null test covers skipped kinds as well as a
        // source that returns null for an unset text.
        if (value && std::strpbrk(value, "\n\r"))
            return k.key;
    }
    return nullptr;
}

// The curves of a page: per-ink linearization, ink limits and dither levels
// of the print mode's curves section, the linearization of an installed
// profile measured for the same cartridge and quality, and the output
// curves, ranges and under-colour removal of the paper's colour data.
//
// Dither bits and planes come from the file: they are taken only within
// 1..8, so that the 2^max(bits, planes) levels always fit their 256 places.
#include <cctype>
#include <cstring>

#include "foundation/errors.h"
#include "foundation/ini.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/gjfile.h"
#include "settings/gjfile_private.h"
#include "settings/valuenames.h"

using sc = support_class;
using namespace gjfile_detail;

namespace {

const char* const M = "gjfile::load_colormatch_curves: ";

// Saturates instead of wrapping, so a file value of 40000 is stored as 32767 and not as a negative
// number.
int16_t to16(int32_t v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}
// Negative input becomes 0 and anything above 65535 becomes 65535; -5 gives 0 and 70000 gives
// 65535.
uint16_t to_u16(int32_t v) {
    return static_cast<uint16_t>(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v));
}

std::string item_name(const char* item, const char* suffix) {
    return std::string(item) + suffix;
}

// Runs for each ink before any item is read, so whatever the file leaves out keeps these values.
// The zeroing also clears the list counts and the curve flags, which the readers only ever add to.
void set_defaults(curve_channel& ch, dither_channel& d, int32_t id) {
    std::memset(&ch, 0, sizeof ch);
    ch.id = id;
    ch.second_ink = (id == CHANNEL_C2 || id == CHANNEL_M2 || id == CHANNEL_Y2 || id == CHANNEL_K2 ||
                     id == CHANNEL_K3)
                        ? 1
                        : 0;
    ch.gamma = ch.max = ch.saturation = 100;
    ch.level = ch.up = ch.hold = 50;
    ch.down = 100;
    // Identity curve: an ink without an Output list passes its values through, and a list shorter
    // than 256 keeps the identity for the rest.
    for (int i = 0; i < 256; i++)
        ch.output[i] = static_cast<uint8_t>(i);
    std::memset(&d, 0, sizeof d);
    d.id = id;
    d.bits = d.planes = 1;
    // Two levels, 0 and 100, match the default of one bit and one plane (2^1 = 2).
    d.level_count = 2;
    d.levels[0] = 0;
    d.levels[1] = 100;
    for (int i = 0; i < DITHER_MAX_LEVELS; i++)
        d.level_numbers[i] = static_cast<uint16_t>(i);
    d.pass_mode = 0;
}

// The three linearization lists (Density, LValues, HValues) of a section.
void read_lin_items(ini_class* ini, const char* suffix, curve_channel& ch) {
    struct {
        const char* item;
        uint16_t* values;
        int32_t* count;
        int flag;
    } lists[] = {
        {"Density", ch.density, &ch.density_count, CURVE_DENSITY},
        {"LValues", ch.l_values, &ch.l_count, CURVE_LVALUES},
        {"HValues", ch.h_values, &ch.h_count, CURVE_HVALUES},
    };
    for (const auto& l : lists) {
        int32_t v[LIN_MAX_VALUES];
        int n = read_ints(ini, item_name(l.item, suffix).c_str(), v, LIN_MAX_VALUES);
        // A negative result leaves the list of an earlier pass untouched. A result of 0 does
        // replace it: the count becomes 0 and the flag is still set.
        if (n < 0)
            continue;
        for (int i = 0; i < n; i++)
            l.values[i] = to_u16(v[i]);
        *l.count = n;
        ch.flags |= l.flag;
    }
}

// Gamma, limits and dither items of the curves section. 0, or ERR_INVALID
// for bits or planes outside 1..8.
int read_mode_items(ini_class* ini, const char* suffix, curve_channel& ch, dither_channel& d) {
    int32_t v;
    if (read_int(ini, item_name("Gamma", suffix).c_str(), &v) == 1) {
        ch.gamma = to16(v);
        ch.flags |= CURVE_GAMMA;
    }
    struct {
        const char* item;
        int16_t* field;
    } values[] = {{"Max", &ch.max},     {"Saturation", &ch.saturation},
                  {"Level", &ch.level}, {"Up", &ch.up},
                  {"Hold", &ch.hold},   {"Down", &ch.down}};
    // The pointers lead straight into the channel, so a value that cannot be read leaves the
    // default or the value of the previous pass.
    for (const auto& f : values)
        if (read_int(ini, item_name(f.item, suffix).c_str(), &v) == 1)
            *f.field = to16(v);
    struct {
        const char* item;
        int32_t* field;
    } dither[] = {{"Bits", &d.bits}, {"Planes", &d.planes}, {"PassMode", &d.pass_mode}};
    for (const auto& f : dither)
        if (read_int(ini, item_name(f.item, suffix).c_str(), &v) == 1)
            *f.field = v;
    // Checks the merged values after each pass, before they are used as a shift count. A bad plain
    // item therefore fails the load even if a per-ink item would have replaced it later.
    if (d.bits < 1 || d.bits > DITHER_MAX_BITS || d.planes < 1 || d.planes > DITHER_MAX_BITS) {
        os_object->printerror("%sdither bits or planes out of range", M);
        return ERR_INVALID;
    }
    // With 2 bits and 3 planes the limit is 1 << 3 = 8 entries; the largest case, 1 << 8 = 256,
    // just fills the list and the arrays of the channel.
    const int limit = 1 << (d.bits > d.planes ? d.bits : d.planes);
    int32_t list[DITHER_MAX_LEVELS];
    int n = read_ints(ini, item_name("Levels", suffix).c_str(), list, limit);
    if (n >= 0) {
        d.level_count = n;
        for (int i = 0; i < n; i++)
            d.levels[i] = to_u16(list[i]);
    }
    // No count is stored for these. A negative result skips the loop, and entries not listed keep
    // their own index as number.
    n = read_ints(ini, item_name("Levelnumbers", suffix).c_str(), list, limit);
    for (int i = 0; i < n; i++)
        d.level_numbers[i] = to_u16(list[i]);
    return 0;
}

} // namespace

// Hands out a pointer into this object, not a copy; the next load_colormatch_curves overwrites
// what it points to.
int gjfile_class::get_colormatch_curves(colormatch_curves** curves) {
    if (curves)
        *curves = &curves_;
    return 0;
}

int gjfile_class::get_dither_channels(dither_channel** channels) {
    if (channels)
        *channels = curves_.dither;
    return 0;
}

// Builds curves_ in layers: defaults, plain items, per-ink items, profile lists, then the paper's
// colour data. Later layers overwrite earlier ones, so their order matters. The record is zeroed
// first, so a failed load leaves no curves of the previous page, but it may leave a partly filled
// record.
int gjfile_class::load_colormatch_curves(int color_mode) {
    colormatch_curves& c = curves_;
    std::memset(&c, 0, sizeof c);
    const pageinfo& page = pageinfo_copy_;
    ini_class* cm = colormatch_file_;
    if (!cm)
        return ERR_INVALID;
    if (cm->select_section(page.curves) != 0) {
        os_object->printerror("%sprintmode section not found", M);
        return ERR_NOT_FOUND;
    }
    if (cm->select_item("Channels") != 0) {
        os_object->printerror("%schannels item not found", M);
        return ERR_NOT_FOUND;
    }
    int32_t ids[COLOR_MAX_CHANNELS];
    int listed = 0;
    for (const char* p = cm->first_param(); p && listed < COLOR_MAX_CHANNELS;
         p = cm->next_param()) {
        const int letter = tolower(static_cast<unsigned char>(p[0]));
        // The test for zero is needed because strchr also finds the terminating zero of its
        // string, so an empty name would pass as legal.
        if (!letter || !strchr("bcgkmrwy", letter)) {
            os_object->printerror("%sillegal color specified", M);
            ids[listed++] = -1;
        } else {
            ids[listed++] = channel_of(p);
        }
    }
    int32_t order[COLOR_MAX_CHANNELS];
    int inks = 0;
    // From here on, index i follows the order returned by channel_format, not the order in which
    // the file lists the inks.
    int format = channel_format(ids, listed, false, order, &inks);
    if (format < 0) {
        os_object->printerror("%sunknown channelformat", M);
        return ERR_INVALID;
    }
    c.channels = inks;
    c.format = format;
    const char* id = docinfo_copy_.id;
    c.model_variant = sc::stricmp(id, "HP130") == 0 ? 1 : (sc::stricmp(id, "B9180") == 0 ? 2 : 0);
    for (int i = 0; i < inks; i++)
        set_defaults(c.channel[i], c.dither[i], order[i]);

    // Linearization of an installed profile measured for this cartridge and
    // quality replaces the curves section's lists.
    ini_class* source = color_from_profile_ && profile_file_ ? profile_file_ : cm;
    bool external = false;
    if (source->select_section("Linearization") == 0) {
        // Both ids must be present and equal to those of the page; otherwise the lists come from
        // the curves section.
        int32_t cartridge = -1, quality = -1;
        external = read_int(source, "Cartridge", &cartridge) == 1 &&
                   read_int(source, "Quality", &quality) == 1 && cartridge == page.cartridge_id &&
                   quality == page.quality_id;
    }
    if (external)
        os_object->printlogfile("%sreading linearization data from external orvalis profile", M);

    // The probe above may have moved the cursor of this same file to Linearization, so the curves
    // section is selected again.
    cm->select_section(page.curves);
    for (int i = 0; i < inks; i++) {
        if (!external)
            read_lin_items(cm, "", c.channel[i]);
        if (read_mode_items(cm, "", c.channel[i], c.dither[i]) != 0)
            return ERR_INVALID;
    }
    // Second pass, after the plain items have reached every ink: a plain Gamma of 110 with a
    // suffixed one of 120 leaves 120 for that ink and 110 for the others.
    for (int i = 0; i < inks; i++) {
        const std::string suffix = std::string("_") + channel_name(order[i]);
        if (!external)
            read_lin_items(cm, suffix.c_str(), c.channel[i]);
        if (read_mode_items(cm, suffix.c_str(), c.channel[i], c.dither[i]) != 0)
            return ERR_INVALID;
    }
    // Only the three lists come from the profile; gamma, limits and dither items still come from
    // the curves section.
    if (external) {
        source->select_section("Linearization");
        for (int i = 0; i < inks; i++)
            read_lin_items(source, (std::string("_") + channel_name(order[i])).c_str(),
                           c.channel[i]);
    }
    // Levels default to 50, so this applies only when the file sets 100 for all three inks at
    // index 4 to 6.
    if (c.format == 5 && c.channel[4].level == 100 && c.channel[5].level == 100 &&
        c.channel[6].level == 100) {
        c.format = 7;
        for (int i = 4; i < 7; i++)
            c.channel[i].second_ink = 0;
    }

    // The paper's colour data: its section, else the profile's Color_Profile.
    ini_class* data = source;
    if (data->select_section(page.colorfile) != 0) {
        if (data->select_section("Color_Profile") != 0) {
            os_object->printerror("%smatchsection not found: ", M);
            os_object->printlogfile("%s", page.colorfile);
            return ERR_NOT_FOUND;
        }
        int32_t state = 0;
        read_int(data, "Profilestate", &state);
        if (state & PROFILESTATE_PAPER) {
            os_object->printlogfile("%sduplicate mode - read linearization from external file", M);
            data = cm;
            // Clearing the member outlasts this call: the next load takes its linearization from
            // the colour-match file too.
            color_from_profile_ = false;
            if (cm->select_section(page.match) != 0) {
                os_object->printerror("%smatchsection not found: ", M);
                os_object->printlogfile("%s", page.match);
                return ERR_NOT_FOUND;
            }
        } else {
            os_object->printlogfile("%sreading profile info from external orvalis profile", M);
        }
    }
    int32_t v;
    // Ucr_Up alone sets all three: 60 gives up 60, hold 60, down 100. It must come first so that
    // Ucr_Hold and Ucr_Down can override.
    if (read_int(data, "Ucr_Up", &v) == 1) {
        c.ucr_up = c.ucr_hold = v;
        c.ucr_down = 100;
    }
    read_int(data, "Ucr_Hold", &c.ucr_hold);
    read_int(data, "Ucr_Down", &c.ucr_down);
    read_int(data, "Ucr_Add", &c.ucr_add);
    c.curves_gamma = 100;
    read_int(data, "Gamma", &c.curves_gamma);
    c.paper_gamma = page.gamma;
    for (int i = 0; i < inks; i++) {
        curve_channel& ch = c.channel[i];
        const std::string suffix = std::string("_") + channel_name(order[i]);
        // Percent of a percent, cut to a whole number: 95 with a page saturation of 90 gives 85.
        ch.saturation = to16(ch.saturation * page.saturation / 100);
        int32_t out[256];
        const std::string output = "Output" + suffix;
        int n = read_ints(data, output.c_str(), out, 256);
        if (n > 0) {
            os_object->printlogfile("%s found", output.c_str());
            for (int k = 0; k < n; k++)
                ch.output[k] = static_cast<uint8_t>(out[k] < 0 ? 0 : (out[k] > 255 ? 255 : out[k]));
        }
        read_ints(data, ("DRange" + suffix).c_str(), ch.density_range, 2);
        read_ints(data, ("LRange" + suffix).c_str(), ch.l_range, 2);
        read_ints(data, ("HRange" + suffix).c_str(), ch.h_range, 2);
    }
    // Copied only now, so that the dither side also gets a format changed from 5 to 7.
    c.dither_channels = c.channels;
    c.dither_format = c.format;

    c.color_type = static_cast<int16_t>(color_mode);
    if (color_mode < 2) {
        const bool borderless = page.margin_left == 0 && page.margin_right == 0 &&
                                page.margin_top == 0 && page.margin_bottom == 0;
        // Prints with black alone when it is the first ink and no mixing is asked for; the page's
        // mixblack counts only when all four margins are 0. The other inks stay in the record, but
        // the counts of 1 exclude them. Returning here keeps color_type equal to color_mode.
        if (order[0] == CHANNEL_K && !page.size_mixblack && !(page.mixblack && borderless)) {
            c.format = c.dither_format = 0;
            c.channels = c.dither_channels = 1;
            return 0;
        }
    }
    if (c.format == 0)
        c.color_type = 1;
    return 0;
}

// gjfile_class: the colour-match data of a page (curves and dither channels
// per ink, the paper's colour table or patch samples) and the printer
// profiles that can replace them, read into the records of colormatch.h.
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/errors.h"
#include "foundation/ini.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/gjfile.h"
#include "settings/gjfile_private.h"

using sc = support_class;
using namespace gjfile_detail;

namespace {

// The inks of each channel format, in the format's order.
struct format_row {
    // Number stored as the channel format and looked up by row_of. The numbers are not array
    // indexes: they skip 7, which is assigned only after the curves are read.
    int format;
    // Bit set of FORMAT_FOR_CURVES and FORMAT_FOR_TABLE; a row is matched only for a use whose bit
    // it has.
    int use;
    int count;
    // The position here is the channel index in the curves and dither records and the plane index
    // in the colour table, so reordering a row changes the layout of the loaded data.
    int inks[CM_MAX_CHANNELS];
};

const int both = FORMAT_FOR_CURVES | FORMAT_FOR_TABLE;
// Rows are matched as sets, so a file may list its inks in another order. Two rows of the same use
// and count must not hold the same inks, since channel_format_of would then take the later one.
const format_row formats[] = {
    {0, both, 1, {CHANNEL_K}},
    {1, FORMAT_FOR_TABLE, 3, {CHANNEL_R, CHANNEL_G, CHANNEL_B}},
    {2, both, 3, {CHANNEL_C, CHANNEL_M, CHANNEL_Y}},
    {3, both, 4, {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y}},
    {4, both, 6, {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_C2, CHANNEL_M2}},
    {5, both, 7, {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_C2, CHANNEL_M2, CHANNEL_Y2}},
    {6,
     FORMAT_FOR_CURVES,
     8,
     {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_K2, CHANNEL_C2, CHANNEL_M2, CHANNEL_Y2}},
    {8, both, 7, {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_K2, CHANNEL_C2, CHANNEL_M2}},
    {9,
     FORMAT_FOR_CURVES,
     7,
     {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_C2, CHANNEL_M2, CHANNEL_R}},
    {10,
     FORMAT_FOR_CURVES,
     8,
     {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_C2, CHANNEL_M2, CHANNEL_R, CHANNEL_G}},
    {11, FORMAT_FOR_CURVES, 6, {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_R, CHANNEL_B}},
    {12,
     FORMAT_FOR_CURVES,
     7,
     {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_R, CHANNEL_B, CHANNEL_W}},
    {13,
     both,
     8,
     {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_K2, CHANNEL_C2, CHANNEL_M2, CHANNEL_K3}},
    {14, both, 7, {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_C2, CHANNEL_M2, CHANNEL_K3}},
    {15,
     FORMAT_FOR_CURVES,
     9,
     {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_C2, CHANNEL_M2, CHANNEL_K3, CHANNEL_R,
      CHANNEL_G}},
};
// Format 5 whose three second inks all print at level 100.
const int format_second_inks_full = 7;

// Turns an ink list into a bit set for comparison without regard to order. Entries of -1 add no
// bit and duplicates share one, so callers also compare the counts: K, C, M, M has four entries
// but only three bits and matches no four-ink row.
unsigned mask_of(const int* inks, int count) {
    unsigned m = 0;
    for (int i = 0; i < count; i++)
        if (inks[i] >= 0)
            m |= 1u << inks[i];
    return m;
}

// Null for a number without a row, which includes format_second_inks_full. Callers dereference the
// result directly, so they must pass a number that came from the table.
const format_row* row_of(int format) {
    for (const format_row& r : formats)
        if (r.format == format)
            return &r;
    return nullptr;
}

bool is_second_ink(int id) {
    return id == CHANNEL_C2 || id == CHANNEL_M2 || id == CHANNEL_Y2 || id == CHANNEL_K2 ||
           id == CHANNEL_K3;
}

// The ink of a Channels letter: only the letters of real inks count.
int ink_of(const char* word) {
    // Only the first letter is tested, in either case; the whole word then goes to channel_of.
    // Other words give -1 even where channel_of might know them.
    if (!word || !strchr("bcgkmrwy", sc::ascii_tolower((unsigned char)word[0])))
        return -1;
    return gjfile_class::channel_of(word);
}

// Reads the channel list of the current section: ink ids, the count.
int read_channels(ini_class* file, int* inks) {
    if (file->select_item("Channels") != 0)
        return -1;
    // An unknown word keeps its place as -1 and is counted. The table reader depends on this,
    // because the count is also the number of value columns per grid point. Entries beyond
    // CM_MAX_CHANNELS are ignored.
    int n = 0;
    for (const char* p = file->first_param(); p && n < CM_MAX_CHANNELS; p = file->next_param())
        inks[n++] = ink_of(p);
    return n;
}

// "Item" or "Item_<ink>".
void item_name(char* out, const char* item, int ink) {
    // The buffer must hold 32 characters. A negative ink gives the bare name, which is how the
    // same readers serve both the common items and those of one ink.
    if (ink < 0)
        snprintf(out, 32, "%s", item);
    else
        snprintf(out, 32, "%s_%s", item, gjfile_class::channel_name(ink));
}

// Up to max values of an item into 16-bit values; the count or -1.
int read_values(ini_class* file, const char* item, int16_t* out, int max) {
    int32_t v[CM_MAX_LEVELS];
    if (max > CM_MAX_LEVELS)
        max = CM_MAX_LEVELS;
    int n = read_ints(file, item, v, max);
    // With no value read, the output is left as it was. The curve readers rely on this: defaults,
    // then common items, then an ink's own items are laid over each other, and an absent item
    // keeps the earlier layer.
    for (int i = 0; i < n; i++)
        out[i] = (int16_t)v[i];
    return n;
}

// False for an absent or empty item; the target then keeps its default.
bool read_one(ini_class* file, const char* item, int16_t* out) {
    return read_values(file, item, out, 1) == 1;
}

// Levels and level numbers a dither channel may hold: 2 to the larger of
// its bits and planes (each at most 8, so the list fits its record).
int level_limit(const dither_channel& d) {
    // Example: 2 bits and 1 plane give 1 << 2 = 4 levels; 0 bits and 0 planes are raised to 1 and
    // give 2; anything above 8 is cut to 8 and gives 256.
    int b = d.bits > d.planes ? d.bits : d.planes;
    if (b < 1)
        b = 1;
    if (b > 8)
        b = 8;
    return 1 << b;
}

// The items of one channel (ink < 0: the common items) of the curves
// section: gamma and the values that decide its dithering.
void read_curve_items(ini_class* file, int ink, channel_curve& c, dither_channel& d) {
    // Runs twice per channel, first with the common names and then with the ink's own, so each
    // value found in the second pass replaces the one from the first.
    char name[32];
    item_name(name, "Gamma", ink);
    if (read_one(file, name, &c.gamma))
        c.flags |= CURVE_GAMMA;
    // Pairs each single-value item with its field, so that one loop reads them all and an absent
    // item leaves its field alone.
    struct {
        const char* item;
        int16_t* value;
    } singles[] = {{"Max", &c.max},      {"Saturation", &c.saturation},
                   {"Level", &c.level},  {"Up", &c.up},
                   {"Hold", &c.hold},    {"Down", &c.down},
                   {"Bits", &d.bits},    {"PassMode", &d.pass_mode},
                   {"Planes", &d.planes}};
    for (auto& s : singles) {
        item_name(name, s.item, ink);
        read_one(file, name, s.value);
    }
    // Bits and Planes must already be read here, because level_limit takes the length of both
    // lists from them. An ink that raises Bits from 1 to 2 may list four levels instead of two.
    item_name(name, "Levels", ink);
    int n = read_values(file, name, d.levels, level_limit(d));
    // A missing item keeps the earlier count, while an item without values sets it to 0.
    if (n >= 0)
        d.level_count = (int16_t)n;
    item_name(name, "Levelnumbers", ink);
    // No count is kept for these: numbers the list does not reach keep their earlier value, by
    // default their own index.
    read_values(file, name, d.level_numbers, level_limit(d));
}

// The linearization values of one channel (ink < 0: common).
void read_linearization_items(ini_class* file, int ink, channel_curve& c) {
    char name[32];
    struct {
        const char* item;
        int16_t* values;
        int16_t* count;
        int flag;
    } lists[] = {{"Density", c.density, &c.density_count, CURVE_DENSITY},
                 {"LValues", c.lvalues, &c.l_count, CURVE_LVALUES},
                 {"HValues", c.hvalues, &c.h_count, CURVE_HVALUES}};
    for (auto& l : lists) {
        item_name(name, l.item, ink);
        int n = read_values(file, name, l.values, CM_MAX_VALUES);
        // The flag records that the item was present, even with an empty list. It is only ever
        // added, so a flag set by the common items stays when the ink has no item of its own.
        if (n >= 0) {
            *l.count = (int16_t)n;
            c.flags |= l.flag;
        }
    }
}

// Frees the ink tables and patch samples of a colour table.
void release_table_buffers(color_table& t) {
    // The pointers are cleared as they are freed, so a second call on the same table does nothing.
    // The memory comes from support_object's memalloc and has to go back through its memfree.
    for (uint8_t*& p : t.table) {
        if (p)
            support_object->memfree(p);
        p = nullptr;
    }
    if (t.samples)
        support_object->memfree(t.samples);
    t.samples = nullptr;
}

// The 32-bit colour mode the print path keeps in the page block's third word.
int32_t page_color_mode(const pageinfo& page) {
    // Copied bytewise because the block need not be aligned for a 32-bit read.
    int32_t v;
    memcpy(&v, page.page_block + 8, sizeof v);
    return v;
}

} // namespace

// --- formats and paths -----------------------------------------------------------

int gjfile_class::channel_format_of(const int* inks, int count, int use, int8_t* order) {
    // Finds the format whose ink set equals the list for the given use, and on request fills order
    // with the place of each listed ink in that format. Returns -1 when nothing fits.
    const unsigned mask = mask_of(inks, count);
    const format_row* found = nullptr;
    for (const format_row& r : formats)
        if ((r.use & use) && r.count == count && mask_of(r.inks, r.count) == mask)
            found = &r;
    if (!found && (use & FORMAT_FOR_TABLE)) {
        // Tables of more inks are read as the largest format they hold.
        const struct { int more_than, format; } wider[] = {{8, 14}, {6, 4}, {4, 3}};
        // Tried from the largest down, and the first format wholly contained in the list wins. A
        // table of K, C, M, Y and R has 5 inks: it passes only the "more than 4" test, becomes
        // format 3, and its R column is left out.
        for (const auto& w : wider) {
            const format_row* r = row_of(w.format);
            unsigned m = mask_of(r->inks, r->count);
            if (!found && count > w.more_than && (mask & m) == m)
                found = r;
        }
    }
    if (!found)
        return -1;
    // Maps file column to format position. A file listing C, M, Y, K in format 3 (K, C, M, Y) gets
    // 1, 2, 3, 0. An ink outside the format keeps -1, which tells the table reader to skip that
    // column. A null order skips the loop.
    for (int i = 0; i < count && order; i++) {
        order[i] = -1;
        for (int k = 0; k < found->count; k++)
            if (found->inks[k] == inks[i])
                order[i] = (int8_t)k;
    }
    return found->format;
}

// True when the path was built. The name is tested first, so build_path does not run for a refused
// one.
bool gjfile_class::profile_data_path(const char* name, char* path) {
    char directory[256];
    os_object->copy_profiles_path(directory);
    return is_plain_name(name) && build_path(path, directory, name, ".gjd");
}

int gjfile_class::get_input_profile(int cmyk, int number, char* path) {
    // Numbers below 1000 have no data file: this is success with the path left untouched, so a
    // caller must not take a result of 0 alone as a sign that the path was filled.
    if (number < 1000)
        return 0;
    if (!profile_list_) {
        os_object->printerror("gjfile::get_input_profile: external input profile but no "
                              "profiles.lst");
        return ERR_CANNOT_OPEN;
    }
    char section[32];
    // For example, number 1002 selects CMYK1002 or RGB1002, depending on the cmyk flag.
    snprintf(section, sizeof section, "%s%d", cmyk ? "CMYK" : "RGB", number);
    if (profile_list_->select_section(section) != 0) {
        os_object->printerror("gjfile::get_input_profile: input color space not found");
        return ERR_INVALID;
    }
    const char* file = item_text(profile_list_, "File");
    if (!file) {
        os_object->printerror("gjfile::get_input_profile: input color space filename not found");
        return ERR_INVALID;
    }
    // Built in a local buffer, so the caller's path changes only on success.
    char out[256];
    if (!profile_data_path(file, out)) {
        os_object->printerror("gjfile::get_input_profile: input color space filename not usable");
        return ERR_INVALID;
    }
    sc::strncpy(path, out, 256);
    return 0;
}

// --- files -----------------------------------------------------------------------

int gjfile_class::open_color_profile() {
    // The name comes from the last completed page, so complete_pageinfo has to run before this. An
    // earlier profile is closed first; if the new one fails to open, none is left open.
    close_color_profile();
    profile_file_ = try_new<ini_class>();
    if (!profile_file_)
        return ERR_NO_MEMORY;
    char directory[256];
    os_object->copy_profiles_path(directory);
    const char* name = pageinfo_copy_.colorfile;
    // This overwrites path_, so path() no longer gives the path it held before this call.
    bool fits = is_plain_name(name) && build_path(path_, directory, name, ".gjr");
    os_object->printlogfile("Profile: %s", path_);
    // A name that gives no usable path is reported like a file that cannot be opened, without
    // trying to open anything.
    int result = fits ? profile_file_->open(path_) : ERR_CANNOT_OPEN;
    if (result != 0) {
        os_object->printerror("gjfile_class::open_color_profile: could not open file");
    } else if (profile_file_->select_section("Marigold_Profile") != 0 &&
               profile_file_->select_section("Glimmerjet_Profile") != 0) {
        os_object->printerror("gjfile_class::open_color_profile: wrong file contents");
        result = ERR_NOT_FOUND;
    }
    // After any failure the ini object is deleted and profile_file_ is null, so a non-null pointer
    // here means an open profile with an accepted header.
    if (result != 0)
        close_color_profile();
    return result;
}

void gjfile_class::close_color_profile() {
    // data_source_ owns nothing; it only points at one of the two open files. It is dropped before
    // the delete so that it cannot be left pointing at a freed object.
    if (data_source_ && data_source_ == profile_file_)
        data_source_ = nullptr;
    delete profile_file_;
    profile_file_ = nullptr;
}

// Ends the life of the records handed out by the get functions: pointers to curves, dither
// channels and tables must not be used after this.
void gjfile_class::free_colormatch() {
    if (table_) {
        release_table_buffers(*table_);
        delete table_;
        table_ = nullptr;
    }
    delete curves_;
    curves_ = nullptr;
    close_colormatch_file();
    close_color_profile();
    // The colour-match file may have been the source, and close_color_profile clears the pointer
    // only when it refers to the profile.
    data_source_ = nullptr;
}

// Starts by freeing the previous page's data, so records obtained earlier become invalid even when
// the load then fails.
int gjfile_class::load_colormatch() {
    free_colormatch();
    int result = open_colormatch_file(pageinfo_copy_.matchtable);
    if (result != 0)
        return result;
    // The colour-match file is the source by default. Paper numbers from 1000 are installed
    // profiles, and for them the profile file takes over; the colour-match file stays open because
    // the curves section is still read from it.
    data_source_ = colormatch_file_;
    if (pageinfo_copy_.paper_id >= 1000) {
        if ((result = open_color_profile()) != 0)
            return result;
        data_source_ = profile_file_;
    }
    return load_colormatch_curves();
}

// --- curves ----------------------------------------------------------------------

int gjfile_class::load_colormatch_curves() {
    // Both are set by load_colormatch; after a failed open or free_colormatch this stops before
    // any file access.
    if (!colormatch_file_ || !data_source_) {
        os_object->printerror("gjfile::load_colormatch_curves: no colour-match file open");
        return ERR_INVALID;
    }
    if (!curves_ && !(curves_ = try_new<colormatch_curves>()))
        return ERR_NO_MEMORY;
    colormatch_curves& cv = *curves_;
    // An existing record is reused, so it is cleared first. Fields that neither the defaults nor
    // the files set below are therefore 0 and do not carry over from an earlier page.
    memset(&cv, 0, sizeof cv);
    const pageinfo& page = pageinfo_copy_;
    ini_class* cm = colormatch_file_;

    int result = cm->select_section(page.curves);
    if (result != 0) {
        os_object->printerror("gjfile::load_colormatch_curves: printmode section not found");
        return result;
    }
    int inks[CM_MAX_CHANNELS];
    int count = read_channels(cm, inks);
    if (count < 0) {
        os_object->printerror("gjfile::load_colormatch_curves: channels item not found");
        return ERR_NOT_FOUND;
    }
    // An unknown ink is only logged here. It still ends the load: it counts as an entry but adds
    // no bit to the mask, so no format can match.
    for (int i = 0; i < count; i++)
        if (inks[i] < 0)
            os_object->printerror("gjfile::load_colormatch_curves: illegal color specified");
    // No order is requested, because the channels below follow the format's row and items are
    // found by ink name, not by position in the file.
    int format = channel_format_of(inks, count, FORMAT_FOR_CURVES, nullptr);
    if (format < 0) {
        os_object->printerror("gjfile::load_colormatch_curves: unknown channelformat");
        return ERR_INVALID;
    }
    const format_row& row = *row_of(format);
    cv.channel_count = (int16_t)row.count;
    cv.channel_format = (int16_t)format;
    // One byte longer than the field, which leaves room for a terminator.
    char id[sizeof docinfo_copy_.id + 1];
    copy_text(id, docinfo_copy_.id, sizeof id);
    cv.dither.model_variant = sc::stricmp(id, "HP130") == 0   ? 1
                              : sc::stricmp(id, "B9180") == 0 ? 2
                                                              : 0;

    // These defaults must be in place before any item is read, since the readers leave absent
    // items unchanged. The output curve starts as identity (0 gives 0, 255 gives 255), and one bit
    // and one plane go with the two levels 0 and 100.
    for (int i = 0; i < row.count; i++) {
        channel_curve& c = cv.channel[i];
        c.id = (int16_t)row.inks[i];
        c.second_ink = is_second_ink(row.inks[i]);
        c.gamma = c.max = c.saturation = 100;
        c.level = c.up = c.hold = 50;
        c.down = 100;
        for (int v = 0; v < 256; v++)
            c.output[v] = (uint8_t)v;
        dither_channel& d = cv.dither.channel[i];
        d.id = c.id;
        d.bits = d.planes = 1;
        d.level_count = 2;
        d.levels[0] = 0;
        d.levels[1] = 100;
        for (int v = 0; v < CM_MAX_LEVELS; v++)
            d.level_numbers[v] = (int16_t)v;
    }

    // The common items, then each ink's own.
    for (int i = 0; i < row.count; i++)
        read_curve_items(cm, -1, cv.channel[i], cv.dither.channel[i]);
    // Read while the curves section is still the current one; the probe for a profile
    // linearization below can move the cursor away from it.
    for (int i = 0; i < row.count; i++)
        read_linearization_items(cm, -1, cv.channel[i]);
    for (int i = 0; i < row.count; i++)
        read_curve_items(cm, row.inks[i], cv.channel[i], cv.dither.channel[i]);

    // A profile measured for this cartridge and mode brings its own
    // linearization.
    ini_class* lin = cm;
    // Starting at -1 and requiring both items means that a profile must state its cartridge and
    // its quality, and both must equal the page's, before its linearization is used.
    int32_t cartridge = -1, quality = -1;
    if (data_source_->select_section("Linearization") == 0 &&
        read_int(data_source_, "Cartridge", &cartridge) == 1 &&
        read_int(data_source_, "Quality", &quality) == 1 && cartridge == page.cartridge_id &&
        quality == page.quality_id) {
        os_object->printlog("gjfile::load_colormatch_curves: reading linearization data from "
                            "external orvalis profile");
        lin = data_source_;
    } else {
        // Without a profile, data_source_ is this same file, and the probe above may have left it
        // on another section. Selecting the curves section again keeps the per-ink lists coming
        // from the right place.
        cm->select_section(page.curves);
    }
    // Only the per-ink names are read from the chosen source. Where an ink has no list there, the
    // common values read earlier from the colour-match file remain.
    for (int i = 0; i < row.count; i++)
        read_linearization_items(lin, row.inks[i], cv.channel[i]);

    // Channels 4 to 6 of format 5 are the second inks C2, M2 and Y2. Only the record gets the new
    // number; format and row still describe format 5, whose inks and order are the same.
    if (format == 5 && cv.channel[4].level == 100 && cv.channel[5].level == 100 &&
        cv.channel[6].level == 100) {
        cv.channel_format = format_second_inks_full;
        for (int i = 4; i < 7; i++)
            cv.channel[i].second_ink = 0;
    }

    // The paper's colour section.
    ini_class* data = data_source_;
    // First a section named after the page's colour file is tried, then the fixed name
    // Color_Profile. All items read from here to the end of the channel loop come from whichever
    // section is selected now.
    if (data->select_section(page.colorfile) != 0) {
        if (data->select_section("Color_Profile") != 0) {
            os_object->printerror("gjfile::load_colormatch_curves: matchsection not found: %s",
                                  page.colorfile);
            return ERR_NOT_FOUND;
        }
        int32_t state = 0;
        read_int(data, "Profilestate", &state);
        if (state & PROFILESTATE_PAPER) {
            os_object->printlog("gjfile::load_colormatch_curves: duplicate mode - read "
                                "linearization from external file");
            // The member changes along with the local pointer, so a later get_colormatch_table
            // also reads from the colour-match file instead of the profile.
            data_source_ = data = cm;
            if (data->select_section(page.match) != 0) {
                os_object->printerror("gjfile::load_colormatch_curves: matchsection not found: %s",
                                      page.match);
                return ERR_NOT_FOUND;
            }
        } else {
            os_object->printlog("gjfile::load_colormatch_curves: reading profile info from "
                                "external orvalis profile");
        }
    }
    // Ucr_Up is read first because it also sets the defaults of the other two. With Ucr_Up 40
    // alone the result is up 40, hold 40, down 100, add 0; without it the values not given stay 0.
    // Reading Ucr_Hold earlier would let this step overwrite it.
    int16_t up = 0;
    if (read_one(data, "Ucr_Up", &up)) {
        cv.ucr_up = cv.ucr_hold = up;
        cv.ucr_down = 100;
    }
    read_one(data, "Ucr_Hold", &cv.ucr_hold);
    read_one(data, "Ucr_Down", &cv.ucr_down);
    read_one(data, "Ucr_Add", &cv.ucr_add);
    cv.curves_gamma = 100;
    read_one(data, "Gamma", &cv.curves_gamma);
    cv.paper_gamma = (int16_t)page.gamma;

    for (int i = 0; i < row.count; i++) {
        channel_curve& c = cv.channel[i];
        // Both are percentages and the division truncates: 90 for the ink and 75 for the page give
        // 6750 / 100 = 67.
        c.saturation = (int16_t)(c.saturation * page.saturation / 100);
        char name[32];
        item_name(name, "Output", c.id);
        int16_t output[256];
        int n = read_values(data, name, output, 256);
        // Values are limited to 0..255, so 300 becomes 255 and -5 becomes 0. A list shorter than
        // 256 replaces only its first entries; the rest keep the identity curve.
        if (n > 0) {
            os_object->printlog("%s found", name);
            for (int v = 0; v < n; v++)
                c.output[v] = (uint8_t)(output[v] < 0 ? 0 : output[v] > 255 ? 255 : output[v]);
        }
        struct {
            const char* item;
            int16_t* range;
        } ranges[] = {{"DRange", c.density_range}, {"LRange", c.l_range}, {"HRange", c.h_range}};
        for (auto& r : ranges) {
            item_name(name, r.item, c.id);
            r.range[0] = r.range[1] = 0;
            read_values(data, name, r.range, 2);
        }
    }

    cv.color_type = (int16_t)page_color_mode(page);
    const bool borderless = page.margin_left == 0 && page.margin_right == 0 &&
                            page.margin_top == 0 && page.margin_bottom == 0;
    // Below colour mode 2 the page is reduced to black alone, provided black is the first channel.
    // All inks stay when size_mixblack is set, or when mixblack is set and all four margins are 0.
    // The other channels' data remains in the record; only the count hides it.
    if (cv.color_type < 2) {
        if (cv.channel[0].id == CHANNEL_K && !page.size_mixblack &&
            !(page.mixblack && borderless)) {
            cv.channel_format = 0;
            cv.channel_count = 1;
        }
    } else if (cv.channel_format == 0) {
        // The reverse case: a colour mode was asked for, but the curves hold a single ink.
        cv.color_type = 1;
    }
    // Copied last, because both the second-ink rule and the black-only rule above can still change
    // the format.
    cv.dither.count = cv.channel_count;
    cv.dither.format = cv.channel_format;
    return 0;
}

// Hands out the record this object owns. The result is 0 even when nothing has been loaded, and
// the pointer is then null, so callers have to test the pointer.
int gjfile_class::get_colormatch_curves(const colormatch_curves** out) {
    *out = curves_;
    return 0;
}

// The dither block lies inside the curves record and shares its lifetime; null when no curves are
// loaded.
int gjfile_class::get_dither_channels(const dither_block** out) {
    *out = curves_ ? &curves_->dither : nullptr;
    return 0;
}

// --- colour table ----------------------------------------------------------------

int gjfile_class::get_colormatch_table(const color_table** out) {
    *out = nullptr;
    // The source is set by load_colormatch, and load_colormatch_curves can still switch it, so the
    // table is requested after those.
    if (!data_source_) {
        os_object->printerror("gjfile_class::get_colormatch_table: no colour-match file open");
        return ERR_INVALID;
    }
    if (table_) {
        release_table_buffers(*table_);
    } else if (!(table_ = try_new<color_table>())) {
        return ERR_NO_MEMORY;
    }
    color_table& t = *table_;
    // The old buffers were released just above; clearing the record first would lose their
    // pointers. It also means that a table obtained from an earlier call is no longer valid.
    memset(&t, 0, sizeof t);
    ini_class* data = data_source_;
    const char* fn = "gjfile_class::get_colormatch_table";
    if (data->select_section(pageinfo_copy_.colorfile) != 0 &&
        data->select_section("Color_Profile") != 0) {
        os_object->printerror("%s: matchsection not found", fn);
        return ERR_NOT_FOUND;
    }
    int inks[CM_MAX_CHANNELS];
    int count = read_channels(data, inks);
    if (count < 0) {
        os_object->printerror("%s: item 'channels' not found", fn);
        return ERR_NOT_FOUND;
    }
    int format = channel_format_of(inks, count, FORMAT_FOR_TABLE, t.order);
    if (format < 0) {
        os_object->printerror("gjfile_class::get_colormatch_table: unknown table channelformat");
        return ERR_INVALID;
    }
    t.format = (int16_t)format;
    // A positive Format means measured patches instead of a grid. The channel format and order are
    // already stored, and the section stays selected, which get_patchsample_table needs because it
    // selects none itself.
    int32_t kind = 0;
    if (read_int(data, "Format", &kind) == 1 && kind > 0)
        return get_patchsample_table(out);

    int32_t n = 0;
    // A negative result means that the item is missing, 0 that it is there without a value; each
    // has its own message.
    int got = read_int(data, "TableSize", &n);
    if (got < 0) {
        os_object->printerror("%s: item 'tablesize' not found", fn);
        return ERR_NOT_FOUND;
    }
    if (got == 0) {
        os_object->printerror("%s: param 'tablesize' not found", fn);
        return ERR_NOT_FOUND;
    }
    // A size of 0 or 1 is a valid answer: the caller gets a record of type TABLE_NONE without
    // buffers.
    if (n <= 1) {
        t.type = TABLE_NONE;
        *out = &t;
        return 0;
    }
    // Each grid point sits on one of the 17 level positions.
    if (n > CM_LEVEL_MARKS) {
        os_object->printerror("%s: tablesize %d out of range", fn, (int)n);
        return ERR_INVALID;
    }
    int32_t levels[CM_LEVEL_MARKS + 1];
    int marks = read_ints(data, "Levels", levels, CM_LEVEL_MARKS + 1);
    if (marks > 0) {
        // Repeated levels count once. The list must mark exactly as many positions as the table
        // has grid points and include both ends: for size 3, the levels 0, 8, 16 pass, while 0, 8,
        // 12 fail because 16 is missing.
        int distinct = 0;
        for (int i = 0; i < marks; i++) {
            if (levels[i] < 0 || levels[i] > 16) {
                os_object->printerror("%s: levels out of range", fn);
                return ERR_INVALID;
            }
            if (!t.level_marks[levels[i]])
                distinct++;
            t.level_marks[levels[i]] = 1;
        }
        if (distinct != n || !t.level_marks[0] || !t.level_marks[16]) {
            os_object->printerror("%s: levels not complete", fn);
            return ERR_INVALID;
        }
    } else {
        // Without a list the marks are spaced by the table size: size 5 steps by 16 / 4 = 4 and
        // marks 0, 4, 8, 12, 16. The checks above keep n within 2..17, so the step is at least 1
        // and the loop ends.
        for (int p = 0; p <= 16; p += 16 / (n - 1))
            t.level_marks[p] = 1;
    }
    t.grid_r = t.grid_g = t.grid_b = (int16_t)n;
    const format_row& row = *row_of(format);
    const int cells = n * n * n;
    // One plane per ink of the format, not per column of the file. If a later step fails, the
    // planes already allocated stay in the record and are released by the next call or by
    // free_colormatch.
    for (int k = 0; k < row.count; k++) {
        t.table[k] = (uint8_t*)support_object->memalloc(cells, "gjfile::get_colorm(table)");
        if (!t.table[k]) {
            os_object->printerror("%s: out of memory", fn);
            return ERR_NO_MEMORY;
        }
    }
    // One line holds a full run of the third axis. With size 3 and 4 inks there are 9 lines, r0g0
    // to r2g2, of 3 * 4 = 12 values each.
    std::vector<int32_t> values((size_t)(n * count));
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
            char line[32];
            snprintf(line, sizeof line, "r%dg%d", i, j);
            int have = read_ints(data, line, values.data(), n * count);
            if (have < 0) {
                os_object->printerror("%s: missing table line", fn);
                return ERR_NOT_FOUND;
            }
            if (have < n * count) {
                os_object->printerror("%s: missing table entry", fn);
                return ERR_NOT_FOUND;
            }
            for (int b = 0; b < n; b++) {
                for (int ch = 0; ch < count; ch++) {
                    // The ink is not part of the chosen format and has no plane. Its values still
                    // take up a column, so it is skipped here rather than removed from the count.
                    if (t.order[ch] < 0)
                        continue;
                    int v = values[(size_t)(b * count + ch)];
                    v = v < 0 ? 0 : v > 255 ? 255 : v;
                    // The third axis runs fastest: with size 9, the point 1, 2, 3 goes to (1 * 9 +
                    // 2) * 9 + 3 = 102. Format 1 (R, G, B) is stored as read, the ink formats
                    // inverted, so an ink value of 0 becomes 255.
                    t.table[t.order[ch]][(i * n + j) * n + b] =
                        (uint8_t)(format == 1 ? v : 255 - v);
                }
            }
        }
    }
    // Type and result are set only once every line has been read; after an error the caller's
    // pointer is still null.
    t.type = TABLE_GRID;
    *out = &t;
    return 0;
}

int gjfile_class::get_patchsample_table(const color_table** out) {
    *out = nullptr;
    // Works on the table record and the section that get_colormatch_table has prepared; the items
    // below are read from whatever section is current.
    if (!table_ || !data_source_)
        return ERR_INVALID;
    color_table& t = *table_;
    ini_class* data = data_source_;
    const char* fn = "gjfile_class::get_patchsample_table";
    os_object->printlog("gjfile::get_patchsample_table: paper=%s",
                        item_text(data, "Name") ? item_text(data, "Name") : "");
    int32_t pair[2] = {300, 0};
    read_ints(data, "ProfileMaxInk", pair, 2);
    t.profile_max_ink = pair[0];
    t.profile_max_ink2 = pair[1];
    t.profile_3c = 0;
    read_int(data, "Profile3C", &t.profile_3c);
    struct {
        const char* item;
        int32_t* value;
        int32_t fallback;
        const char* field; // as the log names it
    } defaults[] = {
        {"DefaultMaxInk", &t.default_max_ink, 300, "default_max_ink"},
        {"DefaultBrightInk", &t.bright_ink, 100, "default_bright_ink"},
        {"DefaultBlackStart", &t.black_start, 75, "default_black_start"},
        {"DefaultBlackAdd", &t.black_add, 50, "default_black_add"},
    };
    // Anything other than one readable value takes the fallback, and the log notes it, so these
    // four fields are set in every case.
    for (auto& d : defaults) {
        if (read_int(data, d.item, d.value) != 1) {
            *d.value = d.fallback;
            os_object->printlog("table::get_patchsample_struct: %s set to default %d", d.field,
                                (int)d.fallback);
        }
    }
    const char* icc = item_text(data, "ICCfilename");
    // A named ICC file takes precedence: the function returns before Numdata is looked at, so
    // measured samples in the same section are not read.
    if (icc && icc[0]) {
        os_object->printlog("gjfile::get_patchsample_table: table.type=icc file=%s", icc);
        if (!profile_data_path(icc, t.icc_path)) {
            os_object->printerror("%s: ICC file name not usable", fn);
            return ERR_INVALID;
        }
        t.type = TABLE_ICC;
        t.sample_count = 0;
        *out = &t;
        return 0;
    }
    int32_t count = 0;
    int got = read_int(data, "Numdata", &count);
    // A section without Numdata is accepted and reported as TABLE_NO_DATA, whereas an item without
    // a value is an error.
    if (got < 0) {
        os_object->printlog("gjfile_class::get_patchsample_table: item 'numdata' not found");
        t.type = TABLE_NO_DATA;
        t.sample_count = 0;
        t.icc_path[0] = 0;
        *out = &t;
        return 0;
    }
    if (got == 0) {
        os_object->printerror("gjfile_class::get_colormatch_table: param 'numdata' not found");
        return ERR_NOT_FOUND;
    }
    // A count from the file: negative or beyond what a measurement run
    // holds is refused before anything is allocated.
    const int32_t max_samples = 100000;
    if (count < 0 || count > max_samples) {
        os_object->printerror("%s: numdata %d out of range", fn, (int)count);
        return ERR_INVALID;
    }
    // A count of 0 allocates nothing and still ends as TABLE_PATCHES, with a null sample pointer.
    // The limit above also keeps the byte count within an int.
    t.samples =
        count ? (patch_sample*)support_object->memalloc(
                    (int)(count * (int32_t)sizeof(patch_sample)), "gjfile::get_patchsamp(patch)")
              : nullptr;
    if (count && !t.samples) {
        os_object->printerror("gjfile::get_patchsample_table: out of memory");
        return ERR_NO_MEMORY;
    }
    int done = 0;
    // Samples are spread over Data0, Data1 and so on, with no fixed number per line. Reading stops
    // once count is reached and ignores the rest; if the lines run out first, the missing item
    // ends the call with an error.
    for (int line = 0; done < count; line++) {
        char name[32];
        snprintf(name, sizeof name, "Data%d", line);
        if (data->select_item(name) != 0) {
            os_object->printerror("gjfile_class::get_patchsample_table: missing table line");
            return ERR_NOT_FOUND;
        }
        for (const char* p = data->first_param(); p && done < count; p = data->next_param()) {
            patch_sample& s = t.samples[done];
            // A sample is one run of 50 hex digits: 7 inks of 2 digits (14) and 9 values of 4
            // digits (36). The length is tested before any digit is read, which keeps the fixed
            // offsets inside the text.
            bool ok = strlen(p) == 50;
            // Reads digits from a fixed offset, in either case: "1f" gives 1 * 16 + 15 = 31. A
            // character that is no hex digit counts as 0 and clears ok, so the whole sample is
            // refused after the loops.
            auto hex = [&](int at, int digits) {
                unsigned v = 0;
                for (int k = 0; k < digits; k++) {
                    int c = sc::ascii_tolower((unsigned char)p[at + k]);
                    int d = c >= '0' && c <= '9'   ? c - '0'
                            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                   : -1;
                    if (d < 0)
                        ok = false;
                    v = v * 16 + (unsigned)(d < 0 ? 0 : d);
                }
                return v;
            };
            if (ok) {
                for (int k = 0; k < 7; k++)
                    s.ink[k] = (uint8_t)hex(2 * k, 2);
                s.spare = 0;
                // The nine values follow the 14 ink digits, so value 0 starts at offset 14 and
                // value 8 at 14 + 32 = 46, ending with the last digit.
                for (int k = 0; k < 9; k++)
                    s.value[k] = (uint16_t)hex(14 + 4 * k, 4);
            }
            if (!ok) {
                os_object->printerror("gjfile_class::get_patchsample_table: missing table data");
                return ERR_INVALID;
            }
            done++;
        }
    }
    // Set only after all samples are in. On an earlier error the count stays 0, and the buffer
    // remains in the record until the next table call or free_colormatch releases it.
    t.sample_count = count;
    t.type = TABLE_PATCHES;
    *out = &t;
    return 0;
}

// --- linearization ---------------------------------------------------------------

int gjfile_class::read_linearization(ini_class* file, linearization* lin, int select) {
    // With select set, the function finds the Linearization section and takes the kind from its
    // Linmode item. Without it, the caller must already have selected the section and filled in
    // lin->kind.
    if (!file || !lin)
        return ERR_INVALID;
    if (select) {
        int r = file->select_section("Linearization");
        if (r != 0) {
            os_object->printerror("gjfile::read_linearization: no linearization section found");
            return r;
        }
    }
    int inks[CM_MAX_CHANNELS];
    int count = read_channels(file, inks);
    if (count < 0) {
        os_object->printerror("gjfile::read_linearization: item channels not found");
        return ERR_NOT_FOUND;
    }
    // Unknown inks are kept as -1, so the channel numbers still match the order of the file's
    // list.
    lin->channel_count = (int16_t)count;
    for (int i = 0; i < count; i++)
        lin->channel[i] = (int16_t)inks[i];
    if (select) {
        const char* mode = item_text(file, "Linmode");
        if (!mode) {
            os_object->printerror("gjfile::read_linearization: item linmode not found");
            return ERR_NOT_FOUND;
        }
        lin->kind = (int16_t)linearization_mode(mode);
    }
    char name[32];
    // Gamma needs one number per ink. The common Gamma, or 100 without one, is set first and an
    // ink's own item replaces it, so a common value of 120 holds for each ink that has no item of
    // its own. Nothing here is required to be present.
    if (lin->kind == LINMODE_GAMMA) {
        int16_t gamma = 100;
        read_one(file, "Gamma", &gamma);
        for (int i = 0; i < count; i++) {
            lin->gamma[i] = gamma;
            // An entry without a known ink uses the item name of CHANNEL_W, because a negative ink
            // would make item_name return the common name.
            item_name(name, "Gamma", inks[i] < 0 ? CHANNEL_W : inks[i]);
            read_one(file, name, &lin->gamma[i]);
        }
        return 0;
    }
    // The other kinds hold a list per ink, in items named after the kind and the ink. Unlike gamma
    // there is no common fallback: the first ink without its item ends the call, leaving the
    // channels before it already filled in. An empty list is accepted with a count of 0.
    for (int i = 0; i < count; i++) {
        item_name(name, linearization_name(lin->kind), inks[i] < 0 ? CHANNEL_W : inks[i]);
        int16_t values[CM_MAX_VALUES];
        int n = read_values(file, name, values, CM_MAX_VALUES);
        if (n < 0) {
            os_object->printerror("prefs::write_profile: linearization curves for printmode not "
                                  "found");
            return ERR_NOT_FOUND;
        }
        lin->count[i] = (int16_t)n;
        for (int v = 0; v < n; v++)
            lin->values[i][v] = (uint16_t)values[v];
    }
    return 0;
}

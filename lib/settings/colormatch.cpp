// Colour-match data of a page: the profile file of an installed printer
// profile, the paper's colour table (grid table, patch samples or an ICC data
// file), the data file of an installed colour space, linearization data and
// the channel formats that name the inks of a table.
//
// Every size that the files give is checked before it sizes a buffer or a
// loop: a TableSize beyond the 17 positions of the level scale, a Numdata
// that is negative or beyond the sample limit, and channel lists of more than
// nine inks are refused.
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

// Largest number of patch samples a table may give.
const int MAX_PATCHES = 65536;

// The channel formats: inks in order, and whether the format serves tables.
struct format_row {
    // 0 marks a row that channel_format passes over.
    int count;
    int32_t inks[9];
    bool table;
};
// The row index is the format number that channel_format returns. Rows 3, 4 and 14 are also
// addressed by index there, and get_colormatch_table tests for format 1, so rows must keep their
// places.
const format_row formats[16] = {
    {1, {CHANNEL_K}, true},
    {3, {CHANNEL_R, CHANNEL_G, CHANNEL_B}, true},
    {3, {CHANNEL_C, CHANNEL_M, CHANNEL_Y}, true},
    {4, {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y}, true},
    {6, {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_C2, CHANNEL_M2}, true},
    {7, {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_C2, CHANNEL_M2, CHANNEL_Y2}, true},
    {8,
     {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_K2, CHANNEL_C2, CHANNEL_M2, CHANNEL_Y2},
     false},
    {0, {}, false}, // 7: format 5 with its second inks at Level 100 (curves only)
    {7, {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_K2, CHANNEL_C2, CHANNEL_M2}, true},
    {7, {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_C2, CHANNEL_M2, CHANNEL_R}, false},
    {8,
     {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_C2, CHANNEL_M2, CHANNEL_R, CHANNEL_G},
     false},
    {6, {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_R, CHANNEL_B}, false},
    {7, {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_R, CHANNEL_B, CHANNEL_W}, false},
    {8,
     {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_K2, CHANNEL_C2, CHANNEL_M2, CHANNEL_K3},
     true},
    {7, {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_C2, CHANNEL_M2, CHANNEL_K3}, true},
    {9,
     {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_C2, CHANNEL_M2, CHANNEL_K3, CHANNEL_R,
      CHANNEL_G},
     false},
};

bool has_ink(const int32_t* ids, int count, int32_t ink) {
    for (int i = 0; i < count; i++)
        if (ids[i] == ink)
            return true;
    return false;
}

// Every ink of the format is in the set.
bool contains(const int32_t* ids, int count, const format_row& f) {
    // A row without inks would pass for every set, which is why channel_format skips such rows
    // before calling this.
    for (int i = 0; i < f.count; i++)
        if (!has_ink(ids, count, f.inks[i]))
            return false;
    return true;
}

// The section's channel list as channel ids (-1 for an unknown letter);
// the count, or -1 when the item is missing or names more than nine inks.
int read_channels(ini_class* ini, int32_t* ids) {
    if (ini->select_item("Channels") != 0)
        return -1;
    int n = 0;
    for (const char* p = ini->first_param(); p; p = ini->next_param()) {
        // Tested before storing, so ids needs no more than COLOR_MAX_CHANNELS entries.
        if (n == COLOR_MAX_CHANNELS)
            return -1;
        // An unknown letter still takes a place and counts, which keeps positions in ids in step
        // with the value columns of a table line.
        ids[n++] = gjfile_class::channel_of(p);
    }
    return n;
}

// Value of exactly the given number of hex digits, or -1 at the first character that is not one.
// "1F" gives 1 * 16 + 15 = 31. With the 2 and 4 digits used here the result cannot overflow or be
// mistaken for -1.
int hex_value(const char* p, int digits) {
    int v = 0;
    for (int i = 0; i < digits; i++) {
        // The ctype functions need a non-negative value, which a plain char above 0x7F may not
        // give.
        int c = static_cast<unsigned char>(p[i]);
        if (!isxdigit(c))
            return -1;
        v = v * 16 + (isdigit(c) ? c - '0' : (tolower(c) - 'a' + 10));
    }
    return v;
}

// One 50-digit patch text: seven 2-digit ink amounts, nine 4-digit values.
bool parse_patch(const char* text, patch_sample* s) {
    // 7 * 2 + 9 * 4 = 50. The exact length makes all the fixed offsets below valid, so no later
    // step has to look for the end of the text.
    if (!text || strlen(text) != 50)
        return false;
    for (int i = 0; i < 7; i++) {
        int v = hex_value(text + 2 * i, 2);
        if (v < 0)
            return false;
        s->ink[i] = static_cast<uint8_t>(v);
    }
    s->spare = 0;
    for (int i = 0; i < 9; i++) {
        // The values start after the 14 ink digits: value 0 is at offset 14, value 8 at 46 to 49.
        // A bad digit here leaves the sample partly filled, so the caller must discard it.
        int v = hex_value(text + 14 + 4 * i, 4);
        if (v < 0)
            return false;
        s->value[i] = static_cast<uint16_t>(v);
    }
    return true;
}

} // namespace

// Finds the format for a set of inks, whatever order they are listed in, and hands back the inks
// in the order of the format. The result is -1, with order and inks untouched, when nothing fits;
// both pointers may be null.
int gjfile_class::channel_format(const int32_t* ids, int count, bool table, int32_t* order,
                                 int* inks) {
    int found = -1;
    for (int f = 0; f < 16 && found < 0; f++) {
        const format_row& row = formats[f];
        // Equal counts are required here, so a row with fewer inks is not taken merely because the
        // list contains it. For tables, rows meant for curves only are passed over as well.
        if (row.count == 0 || row.count != count || (table && !row.table))
            continue;
        if (contains(ids, count, row))
            found = f;
    }
    // A table with additional inks can still serve through a smaller format, tried from the
    // largest down. K, C, M, Y and R have no row of five, so format 3 is taken with 4 inks, and
    // get_colormatch_table reads past the R column.
    if (found < 0 && table) {
        if (count == 9 && contains(ids, count, formats[14]))
            found = 14;
        else if (count > 6 && contains(ids, count, formats[4]))
            found = 4;
        else if (count > 4 && contains(ids, count, formats[3]))
            found = 3;
    }
    if (found < 0)
        return -1;
    if (order)
        for (int i = 0; i < formats[found].count; i++)
            order[i] = formats[found].inks[i];
    if (inks)
        *inks = formats[found].count;
    return found;
}

// Builds the path of a .gjd file in the profiles directory from a bare name. A name that
// is_plain_name refuses never reaches build_path, and on failure path is an empty string.
int gjfile_class::profile_data_path(const char* name, char* path) {
    path[0] = 0;
    char directory[256];
    os_object->copy_profiles_path(directory);
    if (!is_plain_name(name) || !build_path(path, directory, name, ".gjd")) {
        path[0] = 0;
        return ERR_INVALID;
    }
    return 0;
}

// Opens the .gjr file named by the page's colorfile and accepts it only if it has one of two known
// sections. After any failure profile_file_ is null again, so later calls see either a usable
// profile or none.
int gjfile_class::open_color_profile() {
    close_color_profile();
    profile_file_ = try_new<ini_class>();
    if (!profile_file_)
        return ERR_NO_MEMORY;
    char directory[256];
    os_object->copy_profiles_path(directory);
    const char* name = pageinfo_copy_.colorfile;
    // A refused name gives the same result as a file that cannot be opened.
    int result = is_plain_name(name) && build_path(path_, directory, name, ".gjr")
                     ? profile_file_->open(path_)
                     : ERR_CANNOT_OPEN;
    os_object->printlogfile("Profile: %s", path_);
    if (result != 0) {
        os_object->printerror("gjfile_class::open_color_profile: could not open file");
    } else if (profile_file_->select_section("Marigold_Profile") != 0 &&
               profile_file_->select_section("Glimmerjet_Profile") != 0) {
        os_object->printerror("gjfile_class::open_color_profile: wrong file contents");
        result = ERR_NOT_FOUND;
    }
    if (result != 0)
        close_color_profile();
    return result;
}

void gjfile_class::close_color_profile() {
    delete profile_file_;
    profile_file_ = nullptr;
}

// Returns the colour data to its empty state: tables, patches, both files and the flag that says
// which file is the source.
void gjfile_class::free_colormatch() {
    for (auto& t : color_table_.tables) {
        // The null test matters, because memfree logs an error for a null address.
        if (t)
            support_object->memfree(t);
        t = nullptr;
    }
    if (color_table_.patches)
        support_object->memfree(color_table_.patches);
    // Only after the blocks are freed, since this overwrites the pointers to them.
    color_table_ = color_table{};
    close_colormatch_file();
    close_color_profile();
    color_from_profile_ = false;
}

// Drops the old data, then opens the files that get_colormatch_table reads from. The match table
// file is opened in either case, even when an installed profile becomes the source of the colour
// table.
int gjfile_class::load_colormatch(int color_mode) {
    free_colormatch();
    int result = open_colormatch_file(pageinfo_copy_.matchtable);
    if (result != 0)
        return result;
    // Paper ids from 1000 up stand for installed profiles.
    if (pageinfo_copy_.paper_id >= 1000) {
        result = open_color_profile();
        if (result != 0)
            return result;
        // Set only once the profile is open, as the flag directs the table readers to
        // profile_file_.
        color_from_profile_ = true;
    }
    return load_colormatch_curves(color_mode);
}

// Looks up the data file of an installed input colour space in the profile list. Numbers below
// 1000 need no file: the result is 0 and path is left as it was, so a caller should preset it.
int gjfile_class::get_input_profile(int cmyk, int number, char* path) {
    if (number < 1000)
        return 0;
    if (!profile_list_) {
        os_object->printerror(
            "gjfile::get_input_profile: external input profile but no profiles.lst");
        return ERR_CANNOT_OPEN;
    }
    char section[32];
    // With cmyk set and number 1003 the section is "CMYK1003".
    snprintf(section, sizeof section, cmyk ? "CMYK%d" : "RGB%d", number);
    if (profile_list_->select_section(section) != 0) {
        os_object->printerror("gjfile::get_input_profile: input color space not found");
        return ERR_INVALID;
    }
    const char* file = item_text(profile_list_, "File");
    if (!file) {
        os_object->printerror("gjfile::get_input_profile: input color space filename not found");
        return ERR_INVALID;
    }
    // Built in a local buffer, because profile_data_path empties its target on failure while the
    // caller's path is to change only on success. The caller must provide 256 bytes.
    char out[256];
    if (profile_data_path(file, out) != 0) {
        os_object->printerror("gjfile::get_input_profile: input color space filename not usable");
        os_object->printlogfile("%s", file);
        return ERR_INVALID;
    }
    sc::strncpy(path, out, 256);
    return 0;
}

// Reads channels and either gammas or curves into lin. With select_section 0 the caller must
// already have selected the section and set lin->kind, as neither is then read here. On an error
// lin may be partly filled.
int gjfile_class::read_linearization(ini_class* file, linearization* lin, int select_section) {
    if (!file || !lin)
        return ERR_INVALID;
    if (select_section) {
        int r = file->select_section("Linearization");
        if (r != 0) {
            os_object->printerror("gjfile::read_linearization: no linearization section found");
            return r;
        }
    }
    int32_t ids[COLOR_MAX_CHANNELS];
    int n = read_channels(file, ids);
    if (n < 0) {
        os_object->printerror("gjfile::read_linearization: item channels not found");
        return ERR_NOT_FOUND;
    }
    lin->channels = n;
    // Defaults for whatever the file leaves out; in gamma mode the counts stay 0, as no curve is
    // read.
    for (int i = 0; i < n; i++) {
        lin->channel[i] = ids[i];
        lin->count[i] = 0;
        lin->gamma[i] = 100;
    }
    if (select_section) {
        const char* mode = item_text(file, "Linmode");
        if (!mode) {
            os_object->printerror("gjfile::read_linearization: item linmode not found");
            return ERR_NOT_FOUND;
        }
        lin->kind = linearization_mode(mode);
    }
    char item[64];
    if (lin->kind == LINMODE_GAMMA) {
        int32_t g;
        // The common value goes to all channels first, so that a channel's own item can override
        // it: Gamma 120 with 90 for one channel leaves the others at 120.
        if (read_int(file, "Gamma", &g) == 1)
            for (int i = 0; i < n; i++)
                lin->gamma[i] = g;
        for (int i = 0; i < n; i++) {
            snprintf(item, sizeof item, "Gamma_%s", channel_name(lin->channel[i]));
            if (read_int(file, item, &g) == 1)
                lin->gamma[i] = g;
        }
        return 0;
    }
    for (int i = 0; i < n; i++) {
        snprintf(item, sizeof item, "%s_%s", linearization_name(lin->kind),
                 channel_name(lin->channel[i]));
        int32_t values[LIN_MAX_VALUES];
        int count = read_ints(file, item, values, LIN_MAX_VALUES);
        // A negative count ends the whole read, so each listed channel needs its own curve item. A
        // count of 0 is accepted and stored.
        if (count < 0) {
            os_object->printerror(
                "prefs::write_profile: linearization curves for printmode not found");
            return ERR_NOT_FOUND;
        }
        lin->count[i] = count;
        // Clamped to 16 bits rather than wrapped by the cast: -5 becomes 0 and 70000 becomes
        // 65535.
        for (int k = 0; k < count; k++)
            lin->values[i][k] = static_cast<uint16_t>(
                values[k] < 0 ? 0 : (values[k] > 0xFFFF ? 0xFFFF : values[k]));
    }
    return 0;
}

// Selects the source section, settles the channel format and then loads either patch samples or an
// n x n x n grid with one byte table per ink. The caller must go by the result code, since *out is
// set before the data is read.
int gjfile_class::get_colormatch_table(color_table** out) {
    const char* msg = "gjfile_class::get_colormatch_table: ";
    auto fail = [&](const char* text, int code) {
        os_object->printerror("%s%s", msg, text);
        return code;
    };
    ini_class* source = color_from_profile_ && profile_file_ ? profile_file_ : colormatch_file_;
    // A section named after the page's colorfile takes precedence over the general one. It stays
    // selected for all items read below and in get_patchsample_table.
    if (!source || (source->select_section(pageinfo_copy_.colorfile) != 0 &&
                    source->select_section("Color_Profile") != 0))
        return fail("matchsection not found", ERR_NOT_FOUND);
    color_table& t = color_table_;
    int32_t ids[COLOR_MAX_CHANNELS];
    const int listed = read_channels(source, ids);
    if (listed < 0)
        return fail("item 'channels' not found", ERR_NOT_FOUND);
    // The number of inks stored, which can be smaller than the number listed when channel_format
    // falls back to a smaller format.
    int inks = 0;
    t.format = channel_format(ids, listed, true, t.order, &inks);
    if (t.format < 0)
        return fail("unknown table channelformat", ERR_INVALID);
    if (out)
        *out = &t;
    int32_t format_flag = 0;
    // A missing or zero Format means a grid table.
    if (read_int(source, "Format", &format_flag) == 1 && format_flag > 0)
        return get_patchsample_table(out);

    int32_t n = 0;
    int got = read_int(source, "TableSize", &n);
    if (got < 0)
        return fail("item 'tablesize' not found", ERR_NOT_FOUND);
    if (got == 0)
        return fail("param 'tablesize' not found", ERR_NOT_FOUND);
    // One point or fewer cannot span a scale: the page has no table, which counts as success. This
    // also keeps n - 1 below from being zero.
    if (n <= 1) {
        t.type = COLORTABLE_NONE;
        return 0;
    }
    // The grid points sit on the 17 positions of a 0-16 scale: more than 17
    // cannot be placed (and n^3 of a larger count could overflow).
    if (n > 17)
        return fail("tablesize out of range", ERR_INVALID);
    std::memset(t.levels, 0, sizeof t.levels);
    int32_t marks[17];
    int given = read_ints(source, "Levels", marks, 17);
    // A negative result means there is no Levels item, and the points are then spread evenly.
    if (given >= 0) {
        int distinct = 0;
        for (int i = 0; i < given; i++) {
            if (marks[i] < 0 || marks[i] > 16)
                return fail("levels out of range", ERR_INVALID);
            // Repeated marks count once, so the test below compares n with the number of different
            // positions. Both ends, 0 and 16, must be among them.
            if (!t.levels[marks[i]])
                distinct++;
            t.levels[marks[i]] = 1;
        }
        if (distinct != n || !t.levels[0] || !t.levels[16])
            return fail("levels not complete", ERR_INVALID);
    } else {
        // For n = 5 this marks 0, 4, 8, 12 and 16; for n = 4 it marks 0, 5, 10 and 16, as the
        // division rounds down. With at most 17 points no two share a position.
        for (int i = 0; i < n; i++)
            t.levels[16 * i / (n - 1)] = 1;
    }
    t.points_r = t.points_g = t.points_b = n;
    // At most 17 * 17 * 17 = 4913 bytes for each ink.
    const int cells = n * n * n;
    for (int c = 0; c < inks; c++) {
        if (t.tables[c])
            support_object->memfree(t.tables[c]);
        // A failed allocation stores null over the freed address, so free_colormatch cannot
        // release that block twice.
        t.tables[c] =
            static_cast<uint8_t*>(support_object->memalloc(cells, "gjfile::get_colorm(table)"));
        if (!t.tables[c])
            return fail("out of memory", ERR_NO_MEMORY);
    }
    // Where each listed channel goes in format order (-1: not in the format).
    int slot[COLOR_MAX_CHANNELS];
    // For a list C, M, Y, K and format 3, whose order is K, C, M, Y, the slots become 1, 2, 3 and
    // 0.
    for (int i = 0; i < listed; i++) {
        slot[i] = -1;
        for (int k = 0; k < inks; k++)
            if (t.order[k] == ids[i])
                slot[i] = k;
    }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            char line[32];
            // Each item holds the n blue steps for one red and green position, and each step has
            // one value for each listed channel, in list order.
            snprintf(line, sizeof line, "r%dg%d", i, j);
            if (source->select_item(line) != 0)
                return fail("missing table line", ERR_NOT_FOUND);
            long v = 0;
            int r = source->first_param_int(&v);
            for (int b = 0; b < n; b++)
                for (int c = 0; c < listed; c++) {
                    // Tested before a value is used, not after it is fetched: the fetch following
                    // the last entry may fail without harm, and surplus values on a line are
                    // ignored.
                    if (r != 0)
                        return fail("missing table entry", ERR_NOT_FOUND);
                    int value = v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v));
                    // A column without a slot is still read, only not stored, or the columns after
                    // it would shift. For n = 5, i = 2, j = 3 and b = 4 the cell is (2 * 5 + 3) *
                    // 5 + 4 = 69. RGB values are kept as given, those of other formats inverted:
                    // 200 is stored as 55.
                    if (slot[c] >= 0)
                        t.tables[slot[c]][(i * n + j) * n + b] =
                            static_cast<uint8_t>(t.format == 1 ? value : 255 - value);
                    r = source->next_param_int(&v);
                }
        }
    // Set only when all lines have been read completely.
    t.type = COLORTABLE_GRID;
    return 0;
}

// Reads the ink limits and then the kind of data: an ICC file name, no data or patch samples. It
// selects no section itself and relies on the one get_colormatch_table has left selected.
int gjfile_class::get_patchsample_table(color_table** out) {
    ini_class* source = color_from_profile_ && profile_file_ ? profile_file_ : colormatch_file_;
    if (!source)
        return ERR_INVALID;
    color_table& t = color_table_;
    if (out)
        *out = &t;
    const char* name = item_text(source, "Name");
    os_object->printlogfile("gjfile::get_patchsample_table: paper=%s", name ? name : "");
    // Preset because the result of the read is not looked at: 300 and 0 stand for whatever the
    // file does not supply.
    int32_t max_ink[2] = {300, 0};
    read_ints(source, "ProfileMaxInk", max_ink, 2);
    t.profile_max_ink = max_ink[0];
    t.profile_max_ink2 = max_ink[1];
    t.profile_3c = 0;
    read_int(source, "Profile3C", &t.profile_3c);
    // Each row ties an item to its field and fallback, so a new default needs only another row.
    const struct {
        const char* item;
        int32_t* field;
        int32_t fallback;
        const char* message; // the field's name in the log line
    } defaults[] = {
        {"DefaultMaxInk", &t.default_max_ink, 300, "default_max_ink"},
        {"DefaultBrightInk", &t.bright_ink, 100, "default_bright_ink"},
        {"DefaultBlackStart", &t.black_start, 75, "default_black_start"},
        {"DefaultBlackAdd", &t.black_add, 50, "default_black_add"},
    };
    // Any result but 1 counts as not given; the fallback is then written over the field and
    // logged.
    for (const auto& d : defaults)
        if (read_int(source, d.item, d.field) != 1) {
            *d.field = d.fallback;
            os_object->printlogfile("table::get_patchsample_struct: %s set to default %d",
                                    d.message, d.fallback);
        }
    const char* icc = item_text(source, "ICCfilename");
    // A named ICC file takes precedence: Numdata and the samples are not looked at.
    if (icc && icc[0]) {
        os_object->printlogfile("gjfile::get_patchsample_table: table.type=icc file=%s", icc);
        t.type = COLORTABLE_ICC;
        t.patch_count = 0;
        if (profile_data_path(icc, t.icc_path) != 0) {
            os_object->printerror("gjfile_class::get_patchsample_table: icc file name not usable");
            return ERR_INVALID;
        }
        return 0;
    }
    int32_t count = 0;
    int got = read_int(source, "Numdata", &count);
    // A missing Numdata item is a valid case with its own table type, whereas an item without a
    // value is an error.
    if (got < 0) {
        os_object->printlogfile("gjfile_class::get_patchsample_table: item 'numdata' not found");
        t.type = COLORTABLE_NO_DATA;
        t.patch_count = 0;
        t.icc_path[0] = 0;
        return 0;
    }
    if (got == 0) {
        os_object->printerror("gjfile_class::get_colormatch_table: param 'numdata' not found");
        return ERR_NOT_FOUND;
    }
    // Checked before the multiplication below, so the byte size passed to memalloc stays within
    // int.
    if (count < 0 || count > MAX_PATCHES) {
        os_object->printerror("gjfile_class::get_patchsample_table: param 'numdata' out of range");
        return ERR_INVALID;
    }
    if (t.patches)
        support_object->memfree(t.patches);
    // Stays 0 until all samples are parsed, so a load that fails midway leaves a table that claims
    // no samples.
    t.patch_count = 0;
    t.patches = static_cast<patch_sample*>(support_object->memalloc(
        count * static_cast<int>(sizeof(patch_sample)), "gjfile::get_patchsamp(patch)"));
    if (!t.patches) {
        os_object->printerror("gjfile::get_patchsample_table: out of memory");
        return ERR_NO_MEMORY;
    }
    int read = 0;
    // Samples are spread over Data0, Data1 and so on, with no fixed number on a line. With 10
    // samples, four to a line, Data0 to Data2 are read. A line must exist and give at least one
    // sample, so the loop always advances or fails.
    for (int line = 0; read < count; line++) {
        char item[32];
        snprintf(item, sizeof item, "Data%d", line);
        if (source->select_item(item) != 0) {
            os_object->printerror("gjfile_class::get_patchsample_table: missing table line");
            return ERR_NOT_FOUND;
        }
        const char* p = source->first_param();
        if (!p) {
            os_object->printerror("gjfile_class::get_patchsample_table: missing table data");
            return ERR_INVALID;
        }
        // Stops at the announced count, which is the size of the buffer; further samples on the
        // line are ignored.
        for (; p && read < count; p = source->next_param()) {
            if (!parse_patch(p, &t.patches[read])) {
                os_object->printerror("gjfile_class::get_patchsample_table: missing table data");
                return ERR_INVALID;
            }
            read++;
        }
    }
    t.patch_count = count;
    t.type = COLORTABLE_PATCHES;
    return 0;
}

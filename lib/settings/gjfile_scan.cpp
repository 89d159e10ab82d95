// gjfile_class: the scans that fill the selection-independent part of the
// capability record (defaults, cartridges, page sizes, feeds, trays, duplex
// options, maintenance functions, colour spaces and driver settings).
//
// Every scan walks the sections once in file order and looks items up in the
// current section only, so its cost is linear in the size of the file.
#include <cstring>

#include "foundation/ini.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/gjfile.h"
#include "settings/gjfile_private.h"

using sc = support_class;
using namespace gjfile_detail;

namespace {

// The items of a Size<n> section that the page-size scan reads.
enum size_item {
    SIZE_PRINTER,
    SIZE_NAME,
    SIZE_CUSTOM,
    SIZE_TYPE,
    SIZE_WNUMBER,
    SIZE_MINSIZE,
    SIZE_OFFSET,
    SIZE_SCALE,
    SIZE_CDMASK,
    SIZE_BASE_ID,
    SIZE_SIZE,
    SIZE_MARGINS,
    // Number of names, not an item itself; it sizes both the name table and the found_ array, so a
    // new item has to go before it.
    SIZE_ITEMS
};
// Indexed by size_item, so the order must match the enum. Each name has to start with a capital,
// because take compares that letter with the upper-cased first letter of the item.
const char* const size_item_names[SIZE_ITEMS] = {
    "Printer", "Name",  "Custom", "Type",   "WNumber", "MinSize",
    "Offset",  "Scale", "CDMask", "BaseID", "Size",    "Margins",
};

// Those items found in one walk over the section: each is the first item
// of its name (without regard to case), as select_item finds it, or null.
class size_items {
  public:
    // A null section leaves all entries null, so the scan then sees every item as missing. The
    // stored pointers are borrowed from the section and must not outlive it.
    explicit size_items(const inisection* section) {
        for (const iniitem* i = section ? section->get_first_item() : nullptr; i; i = i->get_next())
            take(i);
    }
    const iniitem* operator[](size_item which) const { return found_[which]; }

  private:
    // Compares an item with the names the scan reads, starting with the
    // first letter (the names begin with capitals).
    void take(const iniitem* i) {
        const char* n = i->get_name();
        // Cheap filter before the full comparison: an item starting with "s" is compared only with
        // Scale and Size. An item with an empty name matches nothing.
        const int first = sc::ascii_toupper(static_cast<signed char>(n[0]));
        // The !found_ test makes the first item of a name win; a later duplicate in the same
        // section is ignored.
        for (int k = 0; k < SIZE_ITEMS; ++k)
            if (size_item_names[k][0] == first && !found_[k] &&
                sc::stricmp(n, size_item_names[k]) == 0)
                found_[k] = i;
    }
    const iniitem* found_[SIZE_ITEMS] = {};
};

// read_ints for an item found by size_items: the number of params read
// into out (at most max), or -1 when the item is missing.
int item_ints(const iniitem* item, int32_t* out, int max) {
    // The caller has to tell -1 from 0: a missing item usually means a default, while an item
    // without params is an error in the file.
    if (!item)
        return -1;
    int count = 0;
    // Stops at max, so surplus params are ignored and out is never written past the room the
    // caller gave.
    for (const iniparam* p = item->get_first_param(); p && count < max; p = p->get_next())
        out[count++] = static_cast<int32_t>(p->get_int());
    return count;
}

// Reads an item found by size_items of `count` integers into out. Absent:
// 0 when optional, else the item message. Present with fewer values: the
// message of the first missing value. Messages are logged at error level;
// result ERR_NOT_FOUND.
int item_values(const iniitem* item, int32_t* out, int count, bool required,
                const char* item_message, const char* const* value_messages) {
    // Collects into a local buffer first, so out is untouched unless all values are there. The
    // buffer holds four values, so count must not exceed 4.
    int32_t values[4] = {0, 0, 0, 0};
    int got = item_ints(item, values, count);
    if (got < 0) {
        if (!required)
            return 0;
        os_object->printerror("%s", item_message);
        return ERR_NOT_FOUND;
    }
    if (got < count) {
        // The number of values read is also the index of the first missing one: a MinSize with one
        // value gives got = 1 and logs value_messages[1], the height message.
        os_object->printerror("%s", value_messages[got]);
        return ERR_NOT_FOUND;
    }
    // Writes count consecutive integers. Callers pass the address of the first of several
    // neighbouring fields and rely on their order in pagesize_entry.
    memcpy(out, values, count * sizeof(int32_t));
    return 0;
}

// Inserts a width into the ascending list without duplicates; a width that
// does not fit is dropped.
void insert_borderless_width(printer_caps* caps, int32_t width) {
    // With widths 2000 and 3000 stored, inserting 2500 stops at i = 1, moves 3000 to index 2 and
    // stores 2500 between them. Inserting 3000 again changes nothing.
    int n = caps->num_borderless;
    int i = 0;
    while (i < n && caps->borderless_widths[i] < width)
        ++i;
    if (i < n && caps->borderless_widths[i] == width)
        return;
    // Must come before the move, which writes one element past the current end. In a full list the
    // new width is the one dropped, even when it is smaller than those stored.
    if (n >= CAPS_MAX_BORDERLESS)
        return;
    // The two ranges overlap, hence memmove. When the width belongs at the end, i equals n and
    // nothing is moved.
    memmove(&caps->borderless_widths[i + 1], &caps->borderless_widths[i],
            (n - i) * sizeof(int32_t));
    caps->borderless_widths[i] = width;
    caps->num_borderless = n + 1;
}

} // namespace

void gjfile_detail::log_full_list(ini_class* file, const char* section, const char* prefix,
                                  const char* scan, int limit) {
    // Needed only as the output of numbered_section; the message names the section by its text.
    int n = 0;
    // Starts with the given section itself, not the one after it. A null section, where the file
    // ended just as the list filled up, logs nothing.
    for (const char* s = section; s; s = file->next_section())
        if (gjfile_class::numbered_section(s, prefix, &n)) {
            os_object->printerror("%s: more than %d entries; section %s and those after it are "
                                  "left out",
                                  scan, limit, s);
            return;
        }
}

// The scans need an open description; a call without one is refused.
#define GJ_NEED_DESCRIPTION(name)                                                                  \
    if (!description_) {                                                                           \
        os_object->printerror("gjfile_class::" name ": no description open");                      \
        return ERR_INVALID;                                                                        \
    }

// Fills the record by running the scans in table order and stops at the first one that fails,
// returning its result. Lists of the scans not reached are then not reset, so the record should
// not be used after a failure.
int gjfile_class::scan_printer(printer_caps* caps) {
    using scan = int (gjfile_class::*)(printer_caps*);
    // scan_defaults has to stay first: it sets module and maker_margins, which the page-size and
    // settings scans use, and the number and id that the page-size scan puts in its log line.
    static const scan scans[] = {
        &gjfile_class::scan_defaults,      &gjfile_class::scan_cartridges,
        &gjfile_class::scan_all_pagesizes, &gjfile_class::scan_feeds,
        &gjfile_class::scan_trays,         &gjfile_class::scan_duplex,
        &gjfile_class::scan_control,       &gjfile_class::scan_colorspaces,
        &gjfile_class::scan_settings,
    };
    GJ_NEED_DESCRIPTION("scan_printer");
    for (scan s : scans) {
        int result = (this->*s)(caps);
        if (result != 0)
            return result;
    }
    return 0;
}

// Reads the Driver section, then the Default section. Module, Id and the nine items of the table
// are required; Number and Profile3C are optional.
int gjfile_class::scan_defaults(printer_caps* caps) {
    GJ_NEED_DESCRIPTION("scan_defaults");
    // Maps each item of the Default section to its field through a member pointer, so a new
    // required default needs only a row here.
    static const struct {
        const char* item;
        int32_t printer_caps::*field;
    } defaults[] = {
        {"Colormode", &printer_caps::default_colormode},
        {"Cartridge", &printer_caps::default_cartridge},
        {"Quality", &printer_caps::default_quality},
        {"Paper", &printer_caps::default_paper},
        {"Pagesize", &printer_caps::default_pagesize},
        {"Feed", &printer_caps::default_feed},
        {"Tray", &printer_caps::default_tray},
        {"Duplex", &printer_caps::default_duplex},
        {"Dithering", &printer_caps::default_dithering},
    };
    ini_class* d = description_;
    d->set_name("gjfile_class::scan_defaults");
    // Cleared before the first lookup that can fail, so that a failure here leaves no page sizes
    // from an earlier fill of the record.
    caps->num_pagesizes = 0;
    caps->cd_pagesize = 0;
    caps->num_borderless = 0;
    caps->default_duplexmode = -1;
    int result = d->select_section("Driver");
    if (result != 0)
        return result;
    caps->module = d->getitemstring("Module");
    if (!caps->module)
        return ERR_NOT_FOUND;
    caps->id = d->getitemstring("Id");
    if (!caps->id)
        return ERR_NOT_FOUND;
    // Preset because read_int leaves the value alone when the item is missing or empty; its result
    // is deliberately not checked. Profile3C below works the same way.
    caps->number = 0;
    read_int(d, "Number", &caps->number);
    result = d->select_section("Default");
    if (result != 0)
        return result;
    // The first missing item ends the scan, leaving the fields of the later rows unset.
    for (const auto& row : defaults) {
        long value = 0;
        if (d->getitemint(row.item, &value) != 0)
            return ERR_NOT_FOUND;
        caps->*row.field = static_cast<int32_t>(value);
    }
    caps->default_profile_3c = 0;
    read_int(d, "Profile3C", &caps->default_profile_3c);
    // Depends on the module read above. scan_all_pagesizes subtracts the left and right margins
    // from the width of borderless sizes.
    maker_margins(caps->module, caps->maker_margins);
    return 0;
}

// Collects the Cartridge<n> sections in file order. Name, Matchtable and Color are all required,
// and one incomplete cartridge fails the whole scan.
int gjfile_class::scan_cartridges(printer_caps* caps) {
    GJ_NEED_DESCRIPTION("scan_cartridges");
    ini_class* d = description_;
    d->set_name("gjfile_class::scan_cartridges");
    caps->num_cartridges = 0;
    caps->color = 0;
    int n = 0;
    const char* s = d->first_section();
    for (; s && caps->num_cartridges < CAPS_MAX_CARTRIDGES; s = d->next_section()) {
        if (!numbered_section(s, "Cartridge", &n))
            continue;
        // Filled in place but counted only at the end of the loop body, so an entry abandoned by
        // an early return stays outside the list.
        cartridge_entry& e = caps->cartridges[caps->num_cartridges];
        e.number = n;
        e.text = nullptr;
        e.name = d->getitemstring("Name");
        if (!e.name)
            return ERR_NOT_FOUND;
        e.matchtable = d->getitemstring("Matchtable");
        if (!e.matchtable)
            return ERR_NOT_FOUND;
        long color = 0;
        if (d->getitemint("Color", &color) != 0)
            return ERR_NOT_FOUND;
        e.color = static_cast<int32_t>(color);
        // One colour cartridge is enough to mark the printer as a colour printer; later monochrome
        // cartridges do not reset it.
        if (color != 0)
            caps->color = 1;
        ++caps->num_cartridges;
    }
    // The loop has already advanced s past the last section taken, so only a further cartridge
    // section counts as left out; exactly ten cartridges log nothing.
    if (caps->num_cartridges >= CAPS_MAX_CARTRIDGES)
        log_full_list(d, s, "Cartridge", "gjfile_class::scan_cartridges", CAPS_MAX_CARTRIDGES);
    return 0;
}

// Builds one list from two files: the sizes of the description first, then the user sizes of the
// page-size list, when one is open.
int gjfile_class::scan_all_pagesizes(printer_caps* caps) {
    GJ_NEED_DESCRIPTION("scan_all_pagesizes");
    // Shared by both scans, so sizes without a WNumber get running numbers across the two files:
    // 256 for the first, 257 for the next, wherever they stand.
    int wcounter = 256;
    caps->num_pagesizes = 0;
    caps->num_borderless = 0;
    caps->cd_pagesize = 0;
    int result = scan_pagesizes(description_, 0, caps, &wcounter);
    if (result != 0)
        return result;
    // The result is not passed on: an error in the user's list ends that scan but does not fail
    // the printer. Sizes added before the error stay.
    if (pagesize_list_)
        scan_pagesizes(pagesize_list_, 1, caps, &wcounter);
    return 0;
}

// Appends the Size<n> sections of one file to the list, so the caller resets the counts first.
// Numbers from 1000 up are user sizes, tied to a printer by their Printer item; lower ones belong
// to the description.
int gjfile_class::scan_pagesizes(ini_class* file, int is_list, printer_caps* caps, int* wcounter) {
#define GJ_PS "gjfile_class::scan_pagesizes: "
    static const char* const minsize_msgs[] = {GJ_PS "param 'minsize/width' not found",
                                               GJ_PS "param 'minsize/height' not found"};
    static const char* const offset_msgs[] = {GJ_PS "param 'offset/x' not found",
                                              GJ_PS "param 'offset/y' not found"};
    static const char* const scale_msgs[] = {GJ_PS "param 'scale/x' not found",
                                             GJ_PS "param 'scale/y' not found"};
    static const char* const cdmask_msgs[] = {GJ_PS "param 'cdmask/inner' not found",
                                              GJ_PS "param 'cdmask_outer' not found"};
    static const char* const size_msgs[] = {GJ_PS "param 'size/width' not found",
                                            GJ_PS "param 'size/height' not found"};
    static const char* const margin_msgs[] = {
        GJ_PS "param 'margins/left' not found", GJ_PS "param 'margins/right' not found",
        GJ_PS "param 'margins/top' not found", GJ_PS "param 'margins/bottom' not found"};
    file->set_name("gjfile_class::scan_pagesizes");
    // Ends up one above the highest user size number the loop meets: after 1000, 1004 and 1002 it
    // is 1005. Each call starts it over, so with a list open the list's numbers decide.
    next_pagesize_ = 1000;
    int previous = -1;
    int n = 0;
    const char* s = file->first_section();
    for (; s && caps->num_pagesizes < CAPS_MAX_PAGESIZES; s = file->next_section()) {
        if (!numbered_section(s, "Size", &n))
            continue;
        const size_items items(file->get_section());
        if (n >= 1000) {
            // Done before the printer comparison, so sizes of other printers also count and their
            // numbers are not given out again. The upper bound keeps n + 1 from overflowing.
            if (n >= next_pagesize_ && n < 0x7fffffff)
                next_pagesize_ = n + 1;
            const iniparam* printer =
                items[SIZE_PRINTER] ? items[SIZE_PRINTER]->get_first_param() : nullptr;
            if (!printer)
                return 0;
            if (sc::stricmp(printer->get_text(), printer_name_) != 0)
                continue;
        } else if (n != previous + 1) {
            // Only a log line; the size is still taken. Numbers are expected to run from 0 without
            // gaps: 0, 1, 3, 4 logs once, at 3, since previous then continues from 3.
            os_object->printlogfile(GJ_PS "pagesize numbers not increasing at %d; printer=%d=%s", n,
                                    caps->number, caps->id ? caps->id : "");
        }
        previous = n;

        pagesize_entry& e = caps->pagesizes[caps->num_pagesizes];
        // Gives the optional items their default: without Custom, Type, Offset, CDMask or BaseID
        // the fields stay 0.
        memset(&e, 0, sizeof e);
        e.number = n;
        if (!items[SIZE_NAME]) {
            os_object->printerror(GJ_PS "item 'name' not found");
            return ERR_NOT_FOUND;
        }
        const iniparam* name = items[SIZE_NAME]->get_first_param();
        if (!name) {
            os_object->printerror(GJ_PS "param 'name' not found");
            return ERR_NOT_FOUND;
        }
        e.name = name->get_text();
        // Zero means the item is there without a value, which is an error; a missing item returns
        // -1 and keeps the default. Type and BaseID are treated alike.
        if (item_ints(items[SIZE_CUSTOM], &e.kind, 1) == 0) {
            os_object->printerror(GJ_PS "param 'custom' not found");
            return ERR_NOT_FOUND;
        }
        if (item_ints(items[SIZE_TYPE], &e.type, 1) == 0) {
            os_object->printerror(GJ_PS "param 'type' not found");
            return ERR_NOT_FOUND;
        }
        int got = item_ints(items[SIZE_WNUMBER], &e.wnumber, 1);
        if (got < 0) {
            // The number is used up even when the size is left out further down, so the running
            // numbers can have gaps.
            e.wnumber = (*wcounter)++;
        } else if (got == 0) {
            os_object->printerror(GJ_PS "param 'wnumber' not found");
            return ERR_NOT_FOUND;
        }
        // Set before the items are read, because item_values leaves its target alone when an
        // optional item is missing.
        e.min_width = e.min_height = 350;
        e.scale_x = e.scale_y = 10000;
        int32_t pair[2];
        // MinSize fills min_width and min_height, and Offset fills offset_x and offset_y, in one
        // copy each. These pairs must stay adjacent in pagesize_entry.
        if (item_values(items[SIZE_MINSIZE], &e.min_width, 2, false, "", minsize_msgs) ||
            item_values(items[SIZE_OFFSET], &e.offset_x, 2, false, "", offset_msgs) ||
            item_values(items[SIZE_SCALE], &e.scale_x, 2, false, "", scale_msgs))
            return ERR_NOT_FOUND;
        e.scale_y = e.scale_x;
        if (items[SIZE_CDMASK]) {
            if (item_values(items[SIZE_CDMASK], pair, 2, true, "", cdmask_msgs))
                return ERR_NOT_FOUND;
            e.cd_inner = pair[0];
            e.cd_outer = pair[1];
            // Only description sizes count; when several have a CDMask, the last one in the file
            // is kept.
            if (n < 1000)
                caps->cd_pagesize = n;
        }
        got = item_ints(items[SIZE_BASE_ID], &e.base_id, 1);
        if (got == 0) {
            os_object->printerror(GJ_PS "param 'base_id' not found");
            return ERR_NOT_FOUND;
        }
        // Both items are required. Margins writes left, right, top and bottom in one copy, so
        // these four fields must stay together in that order.
        if (item_values(items[SIZE_SIZE], &e.width, 2, true, GJ_PS "item 'size' not found",
                        size_msgs) ||
            item_values(items[SIZE_MARGINS], &e.margin_left, 4, true,
                        GJ_PS "item 'margins' not found", margin_msgs))
            return ERR_NOT_FOUND;
        // A user size beyond the bounds is left out of the list (with a message).
        if (n >= 1000 && check_user_pagesize("gjfile_class::scan_pagesizes", n, e.width, e.height,
                                             &e.margin_left) != 0)
            continue;
        // All four margins zero marks a borderless size. Its width is stored without the maker's
        // left and right margins: 2100 with margins of 30 each gives 2040. Sizes rejected above
        // never get here.
        if (e.margin_left == 0 && e.margin_right == 0 && e.margin_top == 0 && e.margin_bottom == 0)
            insert_borderless_width(caps,
                                    e.width - caps->maker_margins[0] - caps->maker_margins[1]);
        ++caps->num_pagesizes;
    }
    if (caps->num_pagesizes >= CAPS_MAX_PAGESIZES)
        log_full_list(file, s, "Size", "gjfile_class::scan_pagesizes", CAPS_MAX_PAGESIZES);
    return 0;
#undef GJ_PS
}

// One list of named, numbered sections (Feed<n>, Tray<n>, Duplex<n>).
int gjfile_class::scan_choices(printer_caps* caps, const char* prefix, const char* scan_name,
                               choice_entry* list, int32_t* count) {
    // Shared by scan_feeds, scan_trays and scan_duplex, which pass the section prefix, their own
    // name for the messages, and the list with its counter.
    GJ_NEED_DESCRIPTION("scan_choices");
    ini_class* d = description_;
    d->set_name(scan_name);
    *count = 0;
    int n = 0;
    const char* s = d->first_section();
    for (; s && *count < CAPS_MAX_CHOICES; s = d->next_section()) {
        if (!numbered_section(s, prefix, &n))
            continue;
        choice_entry& e = list[*count];
        e.number = n;
        e.text = nullptr;
        // The item and its param are looked up separately so that each failure logs its own
        // message under the name of the calling scan.
        int result = d->select_item("Name");
        if (result != 0) {
            os_object->printerror("%s: item 'name' not found", scan_name);
            return result;
        }
        e.name = d->first_param();
        if (!e.name) {
            os_object->printerror("%s: param 'name' not found", scan_name);
            return ERR_NOT_FOUND;
        }
        // Counts the entry only now that its name is known; an early return leaves the half-filled
        // one outside the list.
        ++*count;
    }
    if (*count >= CAPS_MAX_CHOICES)
        log_full_list(d, s, prefix, scan_name, CAPS_MAX_CHOICES);
    return 0;
}

int gjfile_class::scan_feeds(printer_caps* caps) {
    return scan_choices(caps, "Feed", "gjfile_class::scan_feeds", caps->feeds, &caps->num_feeds);
}

int gjfile_class::scan_trays(printer_caps* caps) {
    return scan_choices(caps, "Tray", "gjfile_class::scan_trays", caps->trays, &caps->num_trays);
}

// Reads the Duplex<n> options like feeds and trays, then adds the duplex mode, which does not come
// from the description.
int gjfile_class::scan_duplex(printer_caps* caps) {
    int result =
        scan_choices(caps, "Duplex", "gjfile_class::scan_duplex", caps->duplex, &caps->num_duplex);
    if (result != 0)
        return result;
    // Manual is the one mode offered, whatever options were found. It is not set when the option
    // scan fails.
    caps->num_duplexmodes = 1;
    caps->duplexmodes[0].number = DUPLEXMODE_MANUAL;
    caps->duplexmodes[0].name = duplexmode_name(DUPLEXMODE_MANUAL);
    caps->duplexmodes[0].text = nullptr;
    return 0;
}

// Collects the maintenance functions. Name and a legal Type are required; Pages, Bidi and Param
// may be missing, but Pages and Bidi must have a value when present.
int gjfile_class::scan_control(printer_caps* caps) {
    GJ_NEED_DESCRIPTION("scan_control");
    ini_class* d = description_;
    d->set_name("gjfile_class::scan_control");
    caps->num_controls = 0;
    int n = 0;
    const char* s = d->first_section();
    for (; s && caps->num_controls < CAPS_MAX_CONTROLS; s = d->next_section()) {
        if (!numbered_section(s, "Control", &n))
            continue;
        control_entry& e = caps->controls[caps->num_controls];
        // Missing Pages, Bidi or Param values therefore read as 0.
        memset(&e, 0, sizeof e);
        e.number = n;
        e.name = d->getitemstring("Name");
        if (!e.name)
            return ERR_NOT_FOUND;
        const char* type = d->getitemstring("Type");
        if (!type)
            return ERR_NOT_FOUND;
        int value = 0;
        if (control_type_of(type, &value) != 0) {
            os_object->printerror("gjfile_class::scan_control: param 'type' not legal");
            return ERR_NOT_FOUND;
        }
        e.type = value;
        // Only 0, an item without a value, is an error; -1 for a missing item is accepted.
        if (read_int(d, "Pages", &e.pages) == 0) {
            os_object->printerror("gjfile_class::scan_control: param 'pages' not found");
            return ERR_NOT_FOUND;
        }
        if (read_int(d, "Bidi", &e.local_port) == 0) {
            os_object->printerror("gjfile_class::scan_control: param 'bidi' not found");
            return ERR_NOT_FOUND;
        }
        // The limit is the size of the param array. Two values fill param[0] and param[1] and
        // leave the other thirty at 0; a missing item is no error, so the result is ignored.
        read_ints(d, "Param", e.param, 32);
        ++caps->num_controls;
    }
    if (caps->num_controls >= CAPS_MAX_CONTROLS)
        log_full_list(d, s, "Control", "gjfile_class::scan_control", CAPS_MAX_CONTROLS);
    return 0;
}

// Lists the built-in spaces first and then those of the profile list. It reads nothing from the
// description, so unlike the other scans it does not ask for an open one.
int gjfile_class::scan_colorspaces(printer_caps* caps) {
    caps->num_rgbspaces = 0;
    // An empty name ends the built-in table. The loop has no other bound, so the built-in names
    // must fit into CAPS_MAX_COLORSPACES; the same holds for the CMYK loop.
    for (int i = 0; rgbspace_name(i)[0]; ++i)
        caps->rgbspaces[caps->num_rgbspaces++] = {i, rgbspace_name(i), nullptr, nullptr, ""};
    caps->num_cmykspaces = 0;
    for (int i = 0; cmykspace_name(i)[0]; ++i)
        caps->cmykspaces[caps->num_cmykspaces++] = {i, cmykspace_name(i), nullptr, nullptr, ""};
    // Without a profile list the built-in spaces are a complete result, not an error.
    if (!profile_list_)
        return 0;
    ini_class* list = profile_list_;
    int n = 0;
    for (const char* s = list->first_section(); s; s = list->next_section()) {
        // Stays null for other sections and for a kind whose list is full; such a section is
        // skipped without a log line.
        colorspace_entry* e = nullptr;
        if (numbered_section(s, "RGB", &n) && caps->num_rgbspaces < CAPS_MAX_COLORSPACES)
            e = &caps->rgbspaces[caps->num_rgbspaces++];
        else if (numbered_section(s, "CMYK", &n) && caps->num_cmykspaces < CAPS_MAX_COLORSPACES)
            e = &caps->cmykspaces[caps->num_cmykspaces++];
        if (!e)
            continue;
        // Callers show and compare these texts: never null. A space without
        // a name is shown by its section name.
        const char* name = item_text(list, "Name");
        // A missing File becomes an empty text, not null, since null marks the built-in spaces.
        const char* file = item_text(list, "File");
        const char* description = item_text(list, "ICCdescription");
        *e = {n, name && name[0] ? name : s, file ? file : "", nullptr,
              description ? description : ""};
    }
    return 0;
}

// Collects the SettingA to SettingJ sections, each with its Choice<n> items. Settings and choices
// beyond the room of their lists are left out without a message.
int gjfile_class::scan_settings(printer_caps* caps) {
    GJ_NEED_DESCRIPTION("scan_settings");
    ini_class* d = description_;
    d->set_name("gjfile_class::scan_settings");
    caps->num_settings = 0;
    // Epson printers have a built-in print direction setting, unless the
    // description defines setting A itself (as the page completion reads it).
    if (caps->module && sc::stricmp(caps->module, "EPSON") == 0 &&
        d->select_section("SettingA") != 0) {
        // The lookup of SettingA moved the section cursor, which does no harm because the loop
        // below starts again at the first section.
        static const char* const labels[] = {"Default", "Unidirectional", "Bidirectional"};
        // Takes the first slot and letter 0. As it is added only when there is no SettingA
        // section, two entries for that letter cannot arise from it.
        setting_entry& e = caps->settings[caps->num_settings++];
        e.letter = 0;
        e.name = "Print Direction";
        e.text = nullptr;
        e.num_choices = 3;
        for (int i = 0; i < 3; ++i)
            e.choices[i] = {i, labels[i], nullptr};
    }
    for (const char* s = d->first_section(); s && caps->num_settings < CAPS_MAX_SETTINGS;
         s = d->next_section()) {
        // Seven characters of "Setting" plus one letter. The length is checked first, so s[7]
        // below is a real character and longer names are not taken for settings.
        if (strlen(s) != 8 || sc::strnicmp(s, "Setting", 7) != 0)
            continue;
        int letter = sc::ascii_toupper(static_cast<unsigned char>(s[7]));
        if (letter < 'A' || letter > 'J')
            continue;
        setting_entry& e = caps->settings[caps->num_settings];
        // Upper-casing first makes the letter independent of case: "Settingc" gives 2, like
        // "SettingC".
        e.letter = letter - 'A';
        e.text = nullptr;
        e.num_choices = 0;
        e.name = d->getitemstring("Name");
        if (!e.name)
            return ERR_NOT_FOUND;
        int n = 0;
        // Walks all items of the section, Name included; only those named Choice<n> become
        // choices, in file order.
        for (const char* item = d->first_item(); item && e.num_choices < CAPS_MAX_SETTING_CHOICES;
             item = d->next_item()) {
            if (!numbered_section(item, "Choice", &n))
                continue;
            const char* label = d->first_param();
            if (!label) {
                os_object->printerror("gjfile_class::scan_settings: param 'choice' not found");
                return ERR_NOT_FOUND;
            }
            // The last param is the label: with the params "a" and "b" the label is "b", with a
            // single param it is that one.
            for (const char* p = d->next_param(); p; p = d->next_param())
                label = p;
            e.choices[e.num_choices++] = {n, label, nullptr};
        }
        ++caps->num_settings;
    }
    return 0;
}

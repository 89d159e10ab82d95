// Maintenance of the lists of the profiles directory: reloading them into
// the capability record, copying profile data files, removing profile
// installations and the user page sizes of pagesizes.lst.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "foundation/errors.h"
#include "foundation/ini.h"
#include "foundation/os.h"
#include "foundation/safe_file.h"
#include "foundation/stringlist.h"
#include "foundation/support.h"
#include "settings/gjfile.h"
#include "settings/gjfile_private.h"
#include "settings/icc.h"
#include "settings/prefs.h"

using sc = support_class;
using namespace gjfile_detail;

namespace {

// path (256) of a list of the profiles directory; false when it does not fit.
bool list_path(char* path, const char* name) {
    os_object->copy_profiles_path(path);
    return os_class::add_path(path, name) == 0;
}

void remove_unnamed_files(ini_class& list);

// Opens a list of the profiles directory for change (path: 256 bytes). A
// missing list is logged (message level) and starts as a new tree with the
// header. A list that is there but cannot be used (unreadable, a link, no
// header, not parseable) is refused at error level and left as it is:
// writing the new entry alone would drop every entry it holds. 0,
// ERR_CANNOT_OPEN (unreadable or a link) or ERR_INVALID (damaged, or the
// path does not fit). profiles.lst: files that killed installs left
// behind are cleaned up first (remove_unnamed_files).
int open_for_change(ini_class& ini, char* path, const char* file, const char* header,
                    const char* open_message, const char* header_message) {
    if (!list_path(path, file)) {
        os_object->printerror("%s: the path of %s is too long", open_message, file);
        return ERR_INVALID;
    }
    const list_state state = open_list(&ini, path, header);
    switch (state) {
    case LIST_OPEN:
        break;
    case LIST_MISSING:
        os_object->printlogfile("%s", open_message);
        if (ini.create() != 0 || ini.add_section(header) != 0)
            return ERR_NO_MEMORY;
        break;
    case LIST_DAMAGED:
        os_object->printerror("%s: %s %s; it is left as it is", header_message, file,
                              list_fault(state));
        return ERR_INVALID;
    default:
        os_object->printerror("%s: %s %s; it is left as it is", open_message, file,
                              list_fault(state));
        return ERR_CANNOT_OPEN;
    }
    if (strcmp(header, "Glimmerjet_Profile_List") == 0)
        remove_unnamed_files(ini);
    ini.select_section(header);
    return 0;
}

// A numbered entry of profiles.lst: Profile<n>, RGB<n> or CMYK<n>.
bool list_entry(const char* section, int* number) {
    return gjfile_class::numbered_section(section, "Profile", number) ||
           gjfile_class::numbered_section(section, "RGB", number) ||
           gjfile_class::numbered_section(section, "CMYK", number);
}

// The largest number of the list's entries, at least `floor`.
int largest_entry(ini_class& list, int floor) {
    int n = 0;
    for (const char* s = list.first_section(); s; s = list.next_section())
        if (list_entry(s, &n) && n > floor)
            floor = n;
    return floor;
}

// Reads a file whole; false when it cannot be opened or read.
bool read_whole_file(const char* path, std::string& data) {
    FILE* in = path ? fopen(path, "rb") : nullptr;
    if (!in)
        return false;
    data.clear();
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
        data.append(buffer, n);
    const bool failed = ferror(in) != 0;
    fclose(in);
    return !failed;
}

// Files as they were before a change: put back (their old bytes, or no file
// where there was none) when the change ends without commit, so that a step
// that fails after a file was written leaves nothing half-changed.
class file_rollback {
  public:
    file_rollback() = default;
    file_rollback(const file_rollback&) = delete;
    file_rollback& operator=(const file_rollback&) = delete;
    ~file_rollback() { undo(); }
    // Puts the files back now.
    void undo() {
        for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
            if (it->existed)
                safe_write_file(it->path.c_str(), 0644, it->bytes);
            else
                unlink(it->path.c_str());
        }
        files_.clear();
    }
    void take(const char* path) {
        saved s;
        s.path = path;
        s.existed = read_whole_file(path, s.bytes);
        files_.push_back(std::move(s));
    }
    void commit() { files_.clear(); }

  private:
    struct saved {
        std::string path, bytes;
        bool existed = false;
    };
    std::vector<saved> files_;
};

const char pending_suffix[] = ".pending";
const size_t pending_suffix_length = sizeof pending_suffix - 1;

// A profile or data file of the profiles directory that a list entry is
// about to name. Until commit, a marker beside it (".<name>.pending", empty)
// says that this library writes it and that no entry may name it yet, so
// that a run killed between writing the file and writing the list leaves a
// file that the next change of profiles.lst recognises as its own and
// removes (remove_unnamed_files). Without commit (a step failed) the file is
// put back as it was, then the marker goes.
class pending_file {
  public:
    explicit pending_file(const char* path) {
        const char* slash = strrchr(path, '/');
        const char* name = slash ? slash + 1 : path;
        marker_.assign(path, static_cast<size_t>(name - path));
        marker_ += '.';
        marker_ += name;
        marker_ += pending_suffix;
        int fd = create_exclusive(marker_.c_str(), 0644);
        if (fd >= 0)
            close(fd);
        rollback_.take(path);
    }
    pending_file(const pending_file&) = delete;
    pending_file& operator=(const pending_file&) = delete;
    ~pending_file() {
        rollback_.undo();
        unlink(marker_.c_str());
    }
    void commit() { rollback_.commit(); }

  private:
    std::string marker_;
    file_rollback rollback_;
};

// True when a numbered entry of the list names base as its File.
bool named_by_entry(ini_class& list, const char* base) {
    int n = 0;
    for (const char* s = list.first_section(); s; s = list.next_section()) {
        if (!list_entry(s, &n))
            continue;
        const char* f = item_text(&list, "File");
        if (f && strcmp(f, base) == 0)
            return true;
    }
    return false;
}

// Removes the profile and data files that an install killed half-way left
// behind: those with a marker of pending_file that no entry of the list
// names. The markers go in any case. Moves the list's section cursor.
void remove_unnamed_files(ini_class& list) {
    char directory[256];
    os_object->copy_profiles_path(directory);
    std::vector<std::string> markers;
    if (DIR* d = opendir(directory)) {
        while (const dirent* e = readdir(d)) {
            const size_t n = strlen(e->d_name);
            if (e->d_name[0] == '.' && n > pending_suffix_length + 1 &&
                strcmp(e->d_name + n - pending_suffix_length, pending_suffix) == 0)
                markers.push_back(e->d_name);
        }
        closedir(d);
    }
    const std::string dir = std::string(directory) + "/";
    for (const std::string& marker : markers) {
        const std::string name = marker.substr(1, marker.size() - 1 - pending_suffix_length);
        const bool ours = name.size() > 4 && (name.compare(name.size() - 4, 4, ".gjr") == 0 ||
                                              name.compare(name.size() - 4, 4, ".gjd") == 0);
        if (ours && is_plain_name(name.c_str()) &&
            !named_by_entry(list, name.substr(0, name.size() - 4).c_str()) &&
            unlink((dir + name).c_str()) == 0)
            os_object->printlogfile("prefs: removed %s, which an unfinished install left behind",
                                    name.c_str());
        unlink((dir + marker).c_str());
    }
}

// The end of a change of the lists: reload them, mark the configuration
// changed and save it. The reload's error, else 0.
int reload_and_save(prefs_class& prefs) {
    int r = prefs.reload_profile_lists();
    if (r != 0)
        return r;
    prefs.mark_changed();
    prefs.write_config();
    return 0;
}

} // namespace

int prefs_class::reload_profile_lists() {
    if (!description_ || !caps_)
        return ERR_INVALID;
    // The lists the model's scan points into are read anew: that scan is
    // not taken again.
    forget_current_description();
    int r = description_->reopen_lists();
    if (r != 0)
        return r;
    description_->scan_colorspaces(caps_);
    get_description();
    description_->scan_papers(current_.cartridge, caps_, 0, current_.short_name);
    get_paper_description();
    set_item_id(GJI_PAPER, current_.paper);
    r = description_->scan_all_pagesizes(caps_);
    set_item_id(GJI_PAGESIZE, current_.pagesize);
    return r;
}

int prefs_class::profile_set_file(const char* source, const char* base) {
    char target[256];
    if (gjfile_class::profile_data_path(base, target) != 0) {
        os_object->printerror("prefs::profile_set_file: data file name is not one path component");
        return ERR_INVALID;
    }
    std::string data;
    if (!read_whole_file(source, data)) {
        os_object->printerror("prefs::profile_set_file: could not open input file:");
        os_object->printlogfile("%s", source ? source : "");
        return ERR_CANNOT_OPEN;
    }
    return safe_write_file(target, 0644, data);
}

int prefs_class::remove_profile(int number, const char* short_name) {
    char list[256];
    if (!list_path(list, "profiles.lst"))
        return ERR_INVALID;
    ini_class ini;
    const list_state state = open_list(&ini, list, "Glimmerjet_Profile_List");
    if (state == LIST_MISSING) {
        os_object->printlogfile("remove_profile: could not open profiles.lst");
        return ERR_NOT_FOUND;
    }
    if (state != LIST_OPEN) {
        os_object->printerror("%s: profiles.lst %s; it is left as it is",
                              state == LIST_DAMAGED
                                  ? "remove_profile: Glimmerjet_Profile_List header not found"
                                  : "remove_profile: could not open profiles.lst",
                              list_fault(state));
        return ERR_NOT_FOUND;
    }
    remove_unnamed_files(ini);
    char section[32];
    snprintf(section, sizeof section, "Profile%d", number);
    bool changed = false, existed = false;
    if (ini.select_section(section) == 0) {
        existed = true;
        if (ini.select_item("Config") != 0) {
            os_object->printlogfile(
                "remove_profile: profile already globally installed - can't remove");
        } else {
            int left = 0;
            for (const char* p = ini.first_param(); p;) {
                if (short_name && sc::stricmp(p, short_name) == 0) {
                    ini.delete_param();
                    changed = true;
                    p = ini.first_param(); // start again: the cursor moved
                    left = 0;
                    continue;
                }
                left++;
                p = ini.next_param();
            }
            if (changed && left == 0) {
                ini.select_section(section);
                ini.delete_section();
            }
        }
    } else {
        snprintf(section, sizeof section, "RGB%d", number);
        if (ini.select_section(section) != 0)
            snprintf(section, sizeof section, "CMYK%d", number);
        if (ini.select_section(section) == 0) {
            ini.delete_section();
            changed = true;
        }
    }
    if (changed) {
        int r = ini.write(list, 0644);
        if (r != 0)
            return r;
    } else {
        os_object->printlogfile(existed ? "remove_profile: profile not installed for config"
                                        : "remove_profile: profile not found");
    }
    reload_profile_lists();
    mark_changed();
    return write_config();
}

int prefs_class::new_user_pagesize() {
    if (!caps_ || caps_->num_pagesizes < 1) {
        os_object->printerror("prefs::new_user_pagesize: no page size to start from");
        return 1;
    }
    if (caps_->num_pagesizes >= CAPS_MAX_PAGESIZES) {
        os_object->printerror("prefs::new_user_pagesize: the list holds %d page sizes, the most "
                              "it can",
                              caps_->num_pagesizes);
        return 1;
    }
    const pagesize_entry& first = caps_->pagesizes[0];
    pagesize_entry& e = caps_->pagesizes[caps_->num_pagesizes];
    std::memset(&e, 0, sizeof e);
    e.number = description_->new_pagesize_id();
    // The description counts the numbers it handed out: the next select
    // of the model reads it afresh, which counts from the list again.
    forget_current_description();
    e.kind = PAGESIZE_USER;
    e.type = PAGETYPE_NORMAL;
    e.width = first.width;
    e.height = first.height;
    e.margin_top = first.margin_top;
    e.margin_bottom = first.margin_bottom;
    e.margin_left = first.margin_left;
    e.margin_right =
        first.margin_left < first.margin_right ? first.margin_left : first.margin_right;
    e.scale_x = e.scale_y = 10000;
    e.cd_inner = 1575;
    e.cd_outer = 4646;
    e.base_id = 0;
    e.name = e.text = "";
    current_.sel.pagesize = caps_->num_pagesizes++;
    current_.pagesize = e.number;
    char name[64];
    snprintf(name, sizeof name, "New Size %d", e.number);
    set_item_strval(GJI_PAGESIZE, name);
    return 0;
}

int prefs_class::delete_user_pagesize() {
    pagesize_entry* s = selected_size();
    if (!s || s->kind != PAGESIZE_USER)
        return ERR_INVALID;
    const int at = current_.sel.pagesize;
    for (int i = at; i + 1 < caps_->num_pagesizes; i++)
        caps_->pagesizes[i] = caps_->pagesizes[i + 1];
    caps_->num_pagesizes--;
    // The last entry gone: the selection moves onto the one before it rather
    // than stay past the end of the list.
    if (current_.sel.pagesize >= caps_->num_pagesizes) {
        current_.sel.pagesize = caps_->num_pagesizes - 1;
        if (current_.sel.pagesize >= 0)
            current_.pagesize = caps_->pagesizes[current_.sel.pagesize].number;
    }
    return 0;
}

int prefs_class::write_pagesizes() {
    if (!caps_)
        return ERR_INVALID;
    char list[256];
    ini_class ini;
    int r = open_for_change(ini, list, "pagesizes.lst", "Glimmerjet_Pagesize_list",
                            "write_pagesizes: could not open pagesizes.lst",
                            "write_pagesizes: pagesizes.lst header not found");
    if (r != 0)
        return r;
    int largest = 999, n = 0;
    for (const char* s = ini.first_section(); s;) {
        if (gjfile_class::numbered_section(s, "Size", &n)) {
            if (n > largest)
                largest = n;
            const char* printer = item_text(&ini, "Printer");
            if (printer && sc::stricmp(printer, current_.driver) == 0) {
                ini.delete_section();
                s = ini.first_section(); // the cursor moved: walk again
                continue;
            }
        }
        s = ini.next_section();
    }
    for (int i = 0; i < caps_->num_pagesizes; i++) {
        pagesize_entry& e = caps_->pagesizes[i];
        if (e.kind != PAGESIZE_USER)
            continue;
        if (e.number == -1)
            e.number = ++largest;
        char section[32];
        snprintf(section, sizeof section, "Size%d", e.number);
        ini.add_section(section);
        ini.add_item("Name");
        ini.add_param_string(e.name ? e.name : "");
        ini.add_item("Printer");
        ini.add_param_string(current_.driver);
        const struct {
            const char* item;
            int32_t a, b, c, d;
            int count;
        } rows[] = {
            {"Size", e.width, e.height, 0, 0, 2},
            {"Margins", e.margin_left, e.margin_right, e.margin_top, e.margin_bottom, 4},
            {"Offset", e.offset_x, e.offset_y, 0, 0, 2},
            {"Scale", e.scale_x, e.scale_y, 0, 0, 2},
            {"CDMask", e.cd_inner, e.cd_outer, 0, 0, 2},
            {"BaseId", e.base_id, 0, 0, 0, 1},
            {"Custom", PAGESIZE_USER, 0, 0, 0, 1},
            {"Type", e.type, 0, 0, 0, 1},
        };
        for (const auto& r : rows) {
            ini.add_item(r.item);
            const int32_t v[4] = {r.a, r.b, r.c, r.d};
            for (int k = 0; k < r.count; k++)
                ini.add_param_int(v[k]);
        }
    }
    r = ini.write(list, 0644);
    if (r != 0)
        return r;
    reload_profile_lists();
    mark_changed();
    return write_config();
}

namespace {

void set_text(char* field, const char* text) {
    sc::strncpy(field, text ? text : "", 40);
}

const char* const profile_headers[2] = {"Marigold_Profile", "Glimmerjet_Profile"};

} // namespace

// What a profile file's IDString names: the printer and the settings its
// measurement chart was printed with ("driver-quality-class-cartridge-m",
// maximum ink = m mod 1000, three-colour mode = m / 1000).
struct profile_id {
    int driver, quality, paperclass, cartridge, max_ink, three_colour;
};

namespace {

// The values of an IDString that differ from a profile, as bits; the
// letters tell them in this order.
enum {
    MISMATCH_DRIVER = 1,
    MISMATCH_QUALITY = 2,
    MISMATCH_PAPERCLASS = 4,
    MISMATCH_CARTRIDGE = 8,
    MISMATCH_INK = 16,
};
const char mismatch_letters[] = "DQPCI";

// Five unsigned decimal numbers joined by "-", each of at most nine digits
// (no sign, no blanks), so that none can overflow.
bool split_profile_id(const char* text, long values[5]) {
    const char* p = text;
    for (int i = 0; i < 5; i++) {
        if (i > 0 && *p++ != '-')
            return false;
        int digits = 0;
        long v = 0;
        for (; *p >= '0' && *p <= '9'; p++) {
            if (++digits > 9)
                return false;
            v = v * 10 + (*p - '0');
        }
        if (digits == 0)
            return false;
        values[i] = v;
    }
    return *p == 0;
}

// Where a profile file names itself. A measurement tool's file has a
// section of its own after the header, named by the file and holding the
// description items; a file that write_profile wrote keeps both in
// Color_Profile, the name as its File item. The section is the first after
// the header that is neither the colour data nor the linearization, else
// Color_Profile; file is that section's name, or the File of Color_Profile;
// null members when there is none. Leaves that section selected.
struct profile_names {
    const char* section;
    const char* file;
};
bool select_profile_header(ini_class& ini);
profile_names find_profile_names(ini_class& ini) {
    profile_names names = {nullptr, nullptr};
    if (!select_profile_header(ini))
        return names;
    for (const char* s = ini.next_section(); s; s = ini.next_section()) {
        if (sc::stricmp(s, "Color_Profile") != 0 && sc::stricmp(s, "Linearization") != 0 &&
            sc::stricmp(s, profile_headers[0]) != 0 && sc::stricmp(s, profile_headers[1]) != 0) {
            names.section = names.file = s;
            return names;
        }
    }
    if (ini.select_section("Color_Profile") == 0) {
        const char* file = item_text(&ini, "File");
        if (file && file[0]) {
            names.section = "Color_Profile";
            names.file = file;
        }
    }
    if (names.section)
        ini.select_section(names.section);
    return names;
}

// The IDString of a profile file: in the section that names it, else in
// Color_Profile; null when it has none. Moves the section cursor.
const char* profile_id_text(ini_class& ini, const char* file_section) {
    if (file_section && ini.select_section(file_section) == 0)
        if (const char* text = item_text(&ini, "IDString"))
            return text;
    return ini.select_section("Color_Profile") == 0 ? item_text(&ini, "IDString") : nullptr;
}

// The paper_class value whose word a profile's Paperclass text is; -1 for
// another text (a paper number: a profile made from a paper).
int paperclass_value(const char* text) {
    if (!text || !text[0])
        return -1;
    for (int v = 0;; v++) {
        const char* word = gjfile_class::paperclass_name(v);
        if (sc::stricmp(word, text) == 0)
            return v;
        if (strcmp(word, "default") == 0)
            return -1;
    }
}

bool same_description(const printerlist_entry& a, const printerlist_entry& b) {
    const char* da = a.description_file[0] ? a.description_file : a.name;
    const char* db = b.description_file[0] ? b.description_file : b.name;
    return sc::stricmp(da, db) == 0;
}

} // namespace

int prefs_class::parse_profile_id(const char* caller, const char* text, profile_id* id) {
    long v[5];
    if (!split_profile_id(text, v)) {
        os_object->printerror("%s: IDString \"%s\" is not five numbers joined by '-'", caller,
                              text);
        return ERR_BAD_PROFILE;
    }
    const int max_ink = static_cast<int>(v[4] % 1000), three = static_cast<int>(v[4] / 1000);
    const int ink_low = get_item_min(GJI_PROFILE_MAXINK),
              ink_high = get_item_max(GJI_PROFILE_MAXINK);
    const int three_high = get_item_max(GJI_PROFILE_3C);
    if (v[2] > PAPERCLASS_OTHER) {
        os_object->printerror("%s: IDString \"%s\": paper class %ld is none of 0-%d", caller, text,
                              v[2], static_cast<int>(PAPERCLASS_OTHER));
        return ERR_BAD_PROFILE;
    }
    if (max_ink < ink_low || max_ink > ink_high || three < get_item_min(GJI_PROFILE_3C) ||
        three > three_high) {
        os_object->printerror("%s: IDString \"%s\": maximum ink %d or three-colour mode %d "
                              "outside %d-%d and 0-%d",
                              caller, text, max_ink, three, ink_low, ink_high, three_high);
        return ERR_BAD_PROFILE;
    }
    id->driver = static_cast<int>(v[0]);
    id->quality = static_cast<int>(v[1]);
    id->paperclass = static_cast<int>(v[2]);
    id->cartridge = static_cast<int>(v[3]);
    id->max_ink = max_ink;
    id->three_colour = three;
    return 0;
}

const printerlist_entry* prefs_class::printer_named(const char* model) const {
    for (int i = 0; model && i < printer_count_; i++)
        if (sc::stricmp(printers_[i].name, model) == 0)
            return &printers_[i];
    return nullptr;
}

const printerlist_entry* prefs_class::printer_numbered(int number) const {
    for (int i = 0; i < printer_count_; i++)
        if (printers_[i].number == number)
            return &printers_[i];
    return nullptr;
}

// What an IDString is compared with: the values of the paper (a profile's
// own), else those of the current selection where the paper leaves them
// open (a paper of the description is for any cartridge and quality).
void prefs_class::profile_reference(const paper_entry* paper, profile_id* ref) {
    const bool profile = paper && paper->number >= 1000;
    ref->driver = caps_ ? caps_->number : -1;
    ref->quality = paper && paper->quality >= 0 ? paper->quality : current_.quality;
    ref->cartridge = paper && paper->cartridge >= 0 ? paper->cartridge : current_.cartridge;
    ref->max_ink = profile && paper->max_ink >= 0 ? paper->max_ink : current_.profile_maxink;
    ref->three_colour = profile ? paper->profile_3c : current_.profile_3c;
    ref->paperclass = paper ? paperclass_value(paper->paperclass) : -1;
}

int prefs_class::profile_mismatch(const profile_id& id, const paper_entry* paper) {
    profile_id ref;
    profile_reference(paper, &ref);
    int bits = 0;
    // The driver number is the description's; a model that shares another
    // model's description has a number of its own in the printer list.
    const char* model =
        paper && paper->printer && paper->printer[0] ? paper->printer : current_.driver;
    const printerlist_entry* own = printer_named(model);
    if (id.driver != ref.driver && !(own && own->number == id.driver))
        bits |= MISMATCH_DRIVER;
    if (id.quality != ref.quality)
        bits |= MISMATCH_QUALITY;
    // A paper without a class word (a paper of the description, or a
    // profile made from one) is compared by the paper the class stands for.
    const int paper_number = paper ? paper->base_paper : current_.paper;
    if (ref.paperclass >= 0
            ? id.paperclass != ref.paperclass
            : !description_ || description_->class2paper(id.paperclass) != paper_number)
        bits |= MISMATCH_PAPERCLASS;
    if (id.cartridge != ref.cartridge)
        bits |= MISMATCH_CARTRIDGE;
    if (id.max_ink != ref.max_ink)
        bits |= MISMATCH_INK;
    return bits;
}

bool prefs_class::paper_and_mode(int cartridge, int paper, int quality, paper_entry* found_paper,
                                 mode_entry* found_mode) {
    if (!caps_ || !description_)
        return false;
    // The scans fill a copy: the lists of the current selection stay.
    std::unique_ptr<printer_caps> scratch(new (std::nothrow) printer_caps(*caps_));
    if (!scratch ||
        description_->scan_papers(cartridge, scratch.get(), 0, current_.short_name) != 0 ||
        description_->scan_modes(cartridge, paper, scratch.get(), 0) != 0)
        return false;
    const paper_entry* p = nullptr;
    for (int i = 0; i < scratch->num_papers && !p; i++)
        if (scratch->papers[i].number == paper)
            p = &scratch->papers[i];
    const mode_entry* m = nullptr;
    for (int i = 0; i < scratch->num_modes && !m; i++)
        if (scratch->modes[i].quality == quality)
            m = &scratch->modes[i];
    if (!p || !m)
        return false;
    if (found_paper)
        *found_paper = *p;
    if (found_mode)
        *found_mode = *m;
    return true;
}

void prefs_class::fill_profile_id_texts(const profile_id& id, profile_info_record* info) {
    const int bits = caps_ ? profile_mismatch(id, selected_paper()) : 0;
    char* letter = info->mismatch;
    for (int i = 0; mismatch_letters[i]; i++)
        if (bits & (1 << i))
            *letter++ = mismatch_letters[i];
    *letter = 0;
    // The profile's own items, read before, stand where it has them.
    if (!info->printer[0])
        if (const printerlist_entry* model = printer_numbered(id.driver))
            set_text(info->printer, model->name);
    if (!info->paperclass[0])
        set_text(info->paperclass, gjfile_class::paperclass_name(id.paperclass));
    if (!info->maxink[0])
        snprintf(info->maxink, sizeof info->maxink, "%.3d", id.max_ink);
    if (!info->three_colour[0])
        snprintf(info->three_colour, sizeof info->three_colour, "%.3d", id.three_colour);
    bool known = false;
    for (int i = 0; caps_ && i < caps_->num_cartridges; i++)
        if (caps_->cartridges[i].number == id.cartridge) {
            set_text(info->cartridge, caps_->cartridges[i].name);
            known = true;
        }
    mode_entry mode;
    if (known && paper_and_mode(id.cartridge, description_->class2paper(id.paperclass), id.quality,
                                nullptr, &mode))
        snprintf(info->modes, sizeof info->modes, "%s/%s", mode.name ? mode.name : "",
                 mode.description ? mode.description : "");
}

int prefs_class::plan_profile_switch(const profile_id& id, const paper_entry& paper,
                                     paper_entry* updated, int* cartridge_index, mode_entry* mode,
                                     bool* differs) {
    static const char* const caller = "prefs::profile_set_datafile";
    *updated = paper;
    *differs = false;
    if (!caps_ || !description_)
        return ERR_INVALID;
    const int bits = profile_mismatch(id, &paper);
    // Every value is checked against this model, also those that do not
    // differ: a file that names what the model does not have is damaged.
    const printerlist_entry* model = nullptr;
    if (bits & MISMATCH_DRIVER) {
        // The other numbers are ids of a description: only a model that
        // shares this model's description can take them.
        model = printer_numbered(id.driver);
        if (!model) {
            os_object->printerror("%s: IDString driver number %d is no model of the printer list",
                                  caller, id.driver);
            return ERR_BAD_PROFILE;
        }
        const printerlist_entry* own = printer_named(current_.driver);
        if (!own || !same_description(*own, *model)) {
            os_object->printerror("%s: IDString was made for another driver: %s != %s", caller,
                                  model->name, current_.driver);
            return ERR_WRONG_DRIVER;
        }
    }
    *cartridge_index = -1;
    for (int i = 0; i < caps_->num_cartridges; i++)
        if (caps_->cartridges[i].number == id.cartridge)
            *cartridge_index = i;
    if (*cartridge_index < 0) {
        os_object->printerror("%s: IDString cartridge %d is no cartridge of this printer", caller,
                              id.cartridge);
        return ERR_BAD_PROFILE;
    }
    bool listed = false;
    for (int i = 0; i < paperclass_count_; i++)
        listed = listed || paperclass_values_[i] == id.paperclass;
    if (!listed) {
        os_object->printerror("%s: IDString paper class %d is no paper class of this printer",
                              caller, id.paperclass);
        return ERR_BAD_PROFILE;
    }
    const bool new_class = (bits & MISMATCH_PAPERCLASS) != 0;
    const int base = new_class ? description_->class2paper(id.paperclass) : paper.base_paper;
    paper_entry base_paper;
    if (!paper_and_mode(id.cartridge, base, id.quality, &base_paper, mode)) {
        os_object->printerror(
            "%s: IDString quality %d is no print mode of cartridge %d on paper %d", caller,
            id.quality, id.cartridge, base);
        return ERR_BAD_PROFILE;
    }
    profile_id ref;
    profile_reference(&paper, &ref);
    *differs = bits != 0 || id.three_colour != ref.three_colour;
    if (!*differs)
        return 0;
    if (model && !(updated->printer = strings_->add(model->name)))
        return ERR_NO_MEMORY;
    if (new_class) {
        updated->paperclass = gjfile_class::paperclass_name(id.paperclass);
        updated->base_paper = base;
    }
    // The colour data and the media code follow the paper of the class.
    updated->match = base_paper.match;
    updated->mediacode = base_paper.mediacode;
    updated->cartridge = id.cartridge;
    updated->quality = id.quality;
    updated->max_ink = id.max_ink;
    updated->profile_3c = id.three_colour;
    return 0;
}

int prefs_class::icc_profile_info(const char* path, profile_info_record* info) {
    // Anything that does not look like an ICC profile is not read as one,
    // so that a profile file is no failure to log.
    if (!icc_class::is_icc_file(path))
        return ERR_CANNOT_OPEN;
    icc_class* icc = new icc_class;
    int r = icc->open(path, 0);
    // A file that is an ICC profile at all (its signature read), even one
    // whose tables this reader does not take.
    const bool icc_file = r != ERR_CANNOT_OPEN && strcmp(icc->signature, "acsp") == 0;
    if (icc_file) {
        set_text(info->state, "unknown");
        set_text(info->colour_space, icc->cmyk ? "CMYK" : "RGB");
        set_text(info->description, icc->description);
        set_text(info->copyright, icc->copyright);
        char date[64];
        os_class::format_date(icc->date_time[0], icc->date_time[1], icc->date_time[2],
                              icc->date_time[3], icc->date_time[4], icc->date_time[5], date);
        set_text(info->creationdate, date);
    }
    icc->close();
    delete icc;
    return icc_file ? ERR_ICC_PROFILE : ERR_CANNOT_OPEN;
}

int prefs_class::profile_info(const char* path, profile_info_record* info) {
    std::memset(info, 0, sizeof *info);
    if (icc_profile_info(path, info) == ERR_ICC_PROFILE)
        return ERR_ICC_PROFILE;
    ini_class ini;
    ini.set_name("prefs::profile_info");
    int r = ini.open(path);
    if (r != 0)
        return r == ERR_CANNOT_OPEN ? r : ERR_BAD_PROFILE;
    int older = 0;
    if (ini.select_section(profile_headers[0]) != 0) {
        if (ini.select_section(profile_headers[1]) != 0) {
            os_object->printerror("profile_info: Glimmerjet_Profile header not found");
            return ERR_BAD_PROFILE;
        }
        older = 1;
    }
    const profile_names names = find_profile_names(ini);
    const char* file = names.file;
    if (!file) {
        os_object->printerror("profile_info: file name section not found");
        return ERR_BAD_PROFILE;
    }
    // The section names the profile's files in the profiles directory: one
    // path component only, so that installing never writes elsewhere.
    if (!is_plain_name(file) || strlen(file) >= sizeof info->file) {
        os_object->printerror("profile_info: file name section is not a plain file name");
        os_object->printlogfile("%s", file);
        return ERR_BAD_PROFILE;
    }
    set_text(info->file, file);
    const struct {
        const char* item;
        char* field;
        bool required;
    } texts[] = {
        {"Printer", info->printer, true},
        {"User", info->user, true},
        {"Paperclass", info->paperclass, true},
        {"Name", info->name, true},
        {"Manufacturer", info->manufacturer, true},
        {"Inkname", info->inkname, true},
        {"Inkmanufacturer", info->inkmanufacturer, true},
    };
    bool complete = true;
    for (const auto& t : texts) {
        const char* v = item_text(&ini, t.item);
        complete = complete && (v || !t.required);
        set_text(t.field, v);
    }
    const char* date = item_text(&ini, "Creationdate");
    set_text(info->creationdate, date ? date : item_text(&ini, "Comment"));
    int32_t v = 0;
    if (read_int(&ini, "ProfileMaxInk", &v) == 1)
        snprintf(info->maxink, sizeof info->maxink, "%.3d", static_cast<int>(v));
    else
        complete = false;
    if (read_int(&ini, "Profile3C", &v) == 1)
        snprintf(info->three_colour, sizeof info->three_colour, "%.3d", static_cast<int>(v));
    int channels = 0;
    if (ini.select_item("Channels") == 0)
        for (const char* p = ini.first_param(); p; p = ini.next_param())
            channels++;
    snprintf(info->channels, sizeof info->channels, "%d", channels);
    // What the IDString names fills the texts that the items leave empty,
    // and tells where it differs from the selected paper.
    if (const char* text = profile_id_text(ini, names.section)) {
        profile_id id;
        if (parse_profile_id("profile_info", text, &id) != 0)
            return ERR_BAD_PROFILE;
        fill_profile_id_texts(id, info);
    }

    // Installation state.
    set_text(info->state, "not-installed");
    char list[256];
    ini_class profiles;
    const list_state state = list_path(list, "profiles.lst")
                                 ? open_list(&profiles, list, "Glimmerjet_Profile_List")
                                 : LIST_MISSING;
    if (state == LIST_MISSING) {
        set_text(info->state, "no-list");
    } else if (state != LIST_OPEN) {
        set_text(info->state, "faulty-list");
    } else {
        for (const char* s = profiles.first_section(); s; s = profiles.next_section()) {
            int n;
            const char* f = gjfile_class::numbered_section(s, "Profile", &n)
                                ? item_text(&profiles, "File")
                                : nullptr;
            if (!f || strcmp(f, info->file) != 0)
                continue;
            set_text(info->state, "installed-other");
            if (profiles.select_item("Config") != 0) {
                set_text(info->state, "installed-global");
                break;
            }
            for (const char* c = profiles.first_param(); c; c = profiles.next_param()) {
                if (strcmp(c, "_all_") == 0) {
                    set_text(info->state, "installed-global");
                    break;
                }
                if (sc::stricmp(c, current_.short_name) == 0)
                    set_text(info->state, "installed-printer");
            }
            break;
        }
    }
    if (!complete)
        return older ? 1 : ERR_INCOMPLETE_PROFILE;
    return 0;
}

int prefs_class::add_profile(const char* path, const char* name, int global) {
    profile_info_record info;
    int r = profile_info(path, &info);
    if (r != 0)
        return r;
    char list[256];
    ini_class profiles;
    r = open_for_change(profiles, list, "profiles.lst", "Glimmerjet_Profile_List",
                        "add_profile: could not open profiles.lst",
                        "add_profile: Glimmerjet_Profile_List header not found");
    if (r != 0)
        return r;
    int largest = 999;
    bool installed = false, changed = false;
    const char* config = global ? "_all_" : current_.short_name;
    // The profile file copied for a new entry; removed again when the list
    // cannot be written.
    std::unique_ptr<pending_file> copied;
    for (const char* s = profiles.first_section(); s; s = profiles.next_section()) {
        int n = 0;
        if (!list_entry(s, &n))
            continue;
        if (n > largest)
            largest = n;
        if (installed || !gjfile_class::numbered_section(s, "Profile", &n))
            continue;
        const char* f = item_text(&profiles, "File");
        if (!f || strcmp(f, info.file) != 0)
            continue;
        installed = true;
        if (profiles.select_item("Config") != 0) {
            os_object->printlogfile("add_profile: profile already globally installed: %s",
                                    info.file);
            continue;
        }
        bool present = false;
        for (const char* c = profiles.first_param(); c; c = profiles.next_param())
            present = present || sc::stricmp(c, config) == 0 || strcmp(c, "_all_") == 0;
        if (present) {
            os_object->printlogfile("add_profile: profile already installed for config: %s",
                                    info.file);
        } else {
            profiles.add_param_string(config);
            changed = true;
        }
    }
    if (!installed) {
        // The driver check comes before anything is copied: a refused
        // profile leaves no file behind.
        if (!global && sc::stricmp(info.printer, current_.driver) != 0) {
            os_object->printerror("add_profile: profile wasn't made for this driver: %s != %s",
                                  info.printer, current_.driver);
            return ERR_WRONG_DRIVER;
        }
        const int number = largest + 1;
        os_object->printlogfile("add_profile: installing profile, new id=%d", number);
        char target[256];
        ini_class source;
        char directory[256];
        os_object->copy_profiles_path(directory);
        if (!build_path(target, directory, info.file, ".gjr")) {
            os_object->printerror("add_profile: could not copy profile");
            return ERR_CANNOT_OPEN;
        }
        copied.reset(new pending_file(target));
        if (source.open(path) != 0 || source.write(target, 0644) != 0) {
            os_object->printerror("add_profile: could not copy profile");
            return ERR_CANNOT_OPEN;
        }
        char section[32];
        snprintf(section, sizeof section, "Profile%d", number);
        profiles.add_section(section);
        const struct {
            const char* item;
            const char* value;
        } items[] = {
            {"File", info.file},
            {"Printer", info.printer},
            {"Config", global ? nullptr : current_.short_name},
            {"Paperclass", info.paperclass},
            {"User", info.user},
            {"Name", name && name[0] ? name : info.name},
            {"Papername", info.name},
            {"Manufacturer", info.manufacturer},
            {"Inkname", info.inkname},
            {"Inkmanufacturer", info.inkmanufacturer},
            {"Creationdate", info.creationdate},
        };
        for (const auto& it : items) {
            if (!it.value)
                continue;
            profiles.add_item(it.item);
            profiles.add_param_string(it.value);
        }
        profiles.add_item("Numchannels");
        profiles.add_param_int(atoi(info.channels));
        changed = true;
    }
    if (changed) {
        r = profiles.write(list, 0644);
        if (r != 0)
            return r;
    }
    if (copied)
        copied->commit();
    return 0;
}

const char* prefs_class::profiles_list_path() {
    return list_path(path_, "profiles.lst") ? path_ : nullptr;
}

const char* prefs_class::profile_file_path(const char* base, const char* extension) {
    char directory[256];
    os_object->copy_profiles_path(directory);
    if (!is_plain_name(base) ||
        !build_path(path_, directory, base, extension ? extension : ".gjr")) {
        path_[0] = 0;
        return nullptr;
    }
    return path_;
}

int prefs_class::add_colorspace(const char* icc_path, const char* name) {
    icc_class* icc = new icc_class;
    int r = icc->open(icc_path, 0);
    if (r != 0) {
        os_object->printerror("prefs::add_colorspace: could not open icc file - result=%d", r);
        delete icc;
        return r;
    }
    char list[256];
    ini_class profiles;
    r = open_for_change(profiles, list, "profiles.lst", "Glimmerjet_Profile_List",
                        "prefs::add_colorspace: could not open profiles.lst",
                        "prefs::add_colorspace: Glimmerjet_Profile_List header not found");
    if (r != 0) {
        delete icc;
        return r;
    }
    const int number = largest_entry(profiles, 999) + 1;
    char section[32], file[256], date[64];
    snprintf(section, sizeof section, icc->cmyk ? "CMYK%d" : "RGB%d", number);
    snprintf(file, sizeof file, icc->cmyk ? "%s_CMYK%d" : "%s_RGB%d", name ? name : "", number);
    clean_name(file);
    os_class::format_date(icc->date_time[0], icc->date_time[1], icc->date_time[2],
                          icc->date_time[3], icc->date_time[4], icc->date_time[5], date);
    profiles.add_section(section);
    const char* const items[][2] = {{"Name", name ? name : ""},
                                    {"ICCfilename", icc_path},
                                    {"ICCdescription", icc->description},
                                    {"ICCcopyright", icc->copyright},
                                    {"Creationdate", date},
                                    {"File", file}};
    for (const auto& it : items) {
        profiles.add_item(it[0]);
        profiles.add_param_string(it[1]);
    }
    icc->close();
    delete icc;
    // The data file first: a failed copy leaves the list as it was, and a
    // list that cannot be written takes the data file with it.
    char data_file[256];
    if (gjfile_class::profile_data_path(file, data_file) != 0) {
        os_object->printerror("prefs::add_colorspace: could not copy data file");
        return ERR_INVALID;
    }
    pending_file copied(data_file);
    r = profile_set_file(icc_path, file);
    if (r != 0) {
        os_object->printerror("prefs::add_colorspace: could not copy data file");
        return r;
    }
    r = profiles.write(list, 0644);
    if (r != 0)
        return r;
    copied.commit();
    return reload_and_save(*this);
}

int prefs_class::profile_get_linearization(linearization* lin) {
    paper_entry* paper = selected_paper();
    if (!paper || paper->number < 1000 || !paper->file || !paper->file[0] || !lin)
        return ERR_INVALID;
    const char* p = profile_file_path(paper->file);
    ini_class ini;
    if (!p || ini.open(p) != 0) {
        os_object->printerror("prefs::profile_get_linearization: could not open profile file");
        return ERR_CANNOT_OPEN;
    }
    return gjfile_class::read_linearization(&ini, lin, 1);
}

int prefs_class::new_profile_paper(const char* name, int from_paper) {
    if (!caps_ || !strings_)
        return ERR_INVALID;
    if (caps_->num_papers >= CAPS_MAX_PAPERS)
        return ERR_NO_MEMORY;
    paper_entry* source = selected_paper();
    if (from_paper && !source)
        return ERR_INVALID;
    // The new paper's number until write_profile numbers it: past every
    // paper and every entry of profiles.lst, so that keeping the number can
    // never overwrite an installed profile or colour space (the fixed
    // placeholder 1000 could).
    int number = 999;
    for (int i = 0; i < caps_->num_papers; i++)
        if (caps_->papers[i].number > number)
            number = caps_->papers[i].number;
    char list[256];
    ini_class profiles;
    if (list_path(list, "profiles.lst") &&
        open_list(&profiles, list, "Glimmerjet_Profile_List") == LIST_OPEN)
        number = largest_entry(profiles, number);
    number++;

    paper_entry e;
    std::memset(&e, 0, sizeof e);
    e.number = number;
    e.cartridge = current_.cartridge;
    e.quality = current_.quality;
    e.profile_state = from_paper ? PROFILESTATE_PAPER : 0;
    e.has_modes = 1;
    e.mirror = 0;
    e.max_ink = current_.profile_maxink;
    e.profile_3c = current_.profile_3c;
    auto keep = [&](const char* text) { return strings_->add(text ? text : ""); };
    e.file = keep("");
    e.papername = keep(current_.profile_papername);
    e.manufacturer = keep(current_.profile_papermanufacturer);
    e.ordernumber = keep(current_.profile_ordernumber);
    e.user = keep(current_.profile_user);
    e.email = keep(current_.profile_email);
    e.inkmanufacturer = keep(current_.profile_inkmanufacturer);
    e.inkname = keep(current_.profile_inkname);
    e.printer = keep(current_.driver);
    e.iccfilename = e.iccdescription = e.icccopyright = e.linearizationdate = keep("");
    char now[64];
    os_object->format_now(now);
    e.creationdate = keep(now);
    e.channels = 0;
    if (from_paper) {
        char text[16];
        snprintf(text, sizeof text, "%d", source->number);
        e.base_paper = source->base_paper;
        e.mediacode = source->mediacode;
        e.match = source->match;
        e.paperclass = keep(text);
    } else {
        const int sel = current_.sel.profile_paperclass;
        const int paperclass = sel >= 0 && sel < paperclass_count_ ? paperclass_values_[sel] : 0;
        const int base = description_->class2paper(paperclass);
        const paper_entry* b = nullptr;
        for (int i = 0; i < caps_->num_papers; i++)
            if (caps_->papers[i].number == base)
                b = &caps_->papers[i];
        e.base_paper = base;
        e.mediacode = b ? b->mediacode : 0;
        e.match = b ? b->match : keep("");
        e.paperclass = keep(gjfile_class::paperclass_name(paperclass));
    }
    e.name = e.text = keep(name);
    if (!e.creationdate || !e.name)
        return ERR_NO_MEMORY;
    caps_->papers[caps_->num_papers] = e;
    current_.sel.paper = caps_->num_papers++;
    current_.paper = number;
    set_item_strval(GJI_PAPER, name);
    return 0;
}

namespace {

void add_text(ini_class& ini, const char* item, const char* text) {
    ini.add_item(item);
    ini.add_param_string(text ? text : "");
}

void add_int(ini_class& ini, const char* item, long value) {
    ini.add_item(item);
    ini.add_param_int(value);
}

// The items of a Profile<n> section (and of a profile file's Color_Profile).
void write_profile_items(ini_class& ini, const paper_entry& p, const char* config) {
    add_text(ini, "Name", p.name);
    add_int(ini, "Profilestate", p.profile_state);
    add_text(ini, "File", p.file);
    add_text(ini, "Printer", p.printer);
    add_text(ini, "Config", config);
    add_text(ini, "Paperclass", p.paperclass);
    add_text(ini, "Ordernumber", p.ordernumber);
    add_text(ini, "User", p.user);
    add_text(ini, "Email", p.email);
    add_text(ini, "Papername", p.papername);
    add_text(ini, "Manufacturer", p.manufacturer);
    add_text(ini, "Inkname", p.inkname);
    add_text(ini, "Inkmanufacturer", p.inkmanufacturer);
    add_text(ini, "ICCfilename", p.iccfilename);
    add_text(ini, "ICCdescription", p.iccdescription);
    add_text(ini, "ICCcopyright", p.icccopyright);
    add_text(ini, "Creationdate", p.creationdate);
    add_text(ini, "Linearizationdate", p.linearizationdate);
    add_int(ini, "Numchannels", p.channels);
    add_int(ini, "Mediacode", p.mediacode);
    add_int(ini, "Cartridge", p.cartridge);
    add_int(ini, "Quality", p.quality);
    add_int(ini, "ProfileMaxInk", p.max_ink);
    add_int(ini, "Profile3C", p.profile_3c);
}

// Per channel "%cRange_%s" (L, D or H and the ink) with the first and the
// last value of its curve; nothing for a gamma linearization.
void add_range_items(ini_class& ini, const linearization& lin) {
    if (lin.kind == LINMODE_GAMMA)
        return;
    const char letter =
        lin.kind == LINMODE_LVALUES ? 'L' : (lin.kind == LINMODE_DENSITY ? 'D' : 'H');
    for (int i = 0; i < lin.channels; i++) {
        char item[64];
        snprintf(item, sizeof item, "%cRange_%s", letter,
                 gjfile_class::channel_name(lin.channel[i]));
        ini.add_item(item);
        ini.add_param_int(lin.count[i] > 0 ? lin.values[i][0] : 0);
        ini.add_param_int(lin.count[i] > 0 ? lin.values[i][lin.count[i] - 1] : 0);
    }
}

// Selects the header section of a profile file (either form); false when
// it has none.
bool select_profile_header(ini_class& ini) {
    return ini.select_section(profile_headers[0]) == 0 ||
           ini.select_section(profile_headers[1]) == 0;
}

// Replaces the Linearization section of a profile tree (placed after the
// header) by the linearization measured for the paper's cartridge and
// quality.
void put_linearization(ini_class& ini, const paper_entry& paper, const linearization& lin) {
    if (ini.select_section("Linearization") == 0)
        ini.delete_section();
    select_profile_header(ini);
    ini.add_section("Linearization");
    add_int(ini, "Cartridge", paper.cartridge);
    add_int(ini, "Quality", paper.quality);
    ini.add_item("Channels");
    const int channels =
        lin.channels < 0 ? 0
                         : (lin.channels > COLOR_MAX_CHANNELS ? COLOR_MAX_CHANNELS : lin.channels);
    for (int i = 0; i < channels; i++)
        ini.add_param_string(gjfile_class::channel_name(lin.channel[i]));
    add_text(ini, "Linmode", gjfile_class::linearization_name(lin.kind));
    for (int i = 0; i < channels; i++) {
        char item[64];
        if (lin.kind == LINMODE_GAMMA) {
            snprintf(item, sizeof item, "Gamma_%s", gjfile_class::channel_name(lin.channel[i]));
            add_int(ini, item, lin.gamma[i]);
            continue;
        }
        snprintf(item, sizeof item, "%s_%s", gjfile_class::linearization_name(lin.kind),
                 gjfile_class::channel_name(lin.channel[i]));
        ini.add_item(item);
        const int count =
            lin.count[i] < 0 ? 0 : (lin.count[i] > LIN_MAX_VALUES ? LIN_MAX_VALUES : lin.count[i]);
        for (int k = 0; k < count; k++)
            ini.add_param_int(lin.values[i][k]);
    }
}

// Opens profiles.lst for a profile's entry (list: 256 bytes).
int open_profiles_for_write(ini_class& profiles, char* list) {
    return open_for_change(profiles, list, "profiles.lst", "Glimmerjet_Profile_List",
                           "write_profile: could not open profiles.lst",
                           "add_profile: Glimmerjet_Profile_List header not found");
}

// Deletes the numbered entries of the list that carry this number.
void delete_entries(ini_class& list, int number) {
    for (const char* s = list.first_section(); s;) {
        int n = 0;
        if (list_entry(s, &n) && n == number) {
            list.delete_section();
            s = list.first_section();
            continue;
        }
        s = list.next_section();
    }
}

} // namespace

int prefs_class::write_profile_entry(const paper_entry& paper) {
    char list[256];
    ini_class profiles;
    if (int r = open_profiles_for_write(profiles, list))
        return r;
    char section[32];
    snprintf(section, sizeof section, "Profile%d", paper.number);
    if (profiles.select_section(section) == 0)
        profiles.delete_section();
    profiles.select_section("Glimmerjet_Profile_List");
    profiles.add_section(section);
    write_profile_items(profiles, paper, current_.short_name);
    return profiles.write(list, 0644);
}

int prefs_class::update_profile() {
    paper_entry* paper = selected_paper();
    if (!paper || paper->number < 1000)
        return ERR_INVALID;
    return write_profile_entry(*paper);
}

int prefs_class::build_profile_file(const paper_entry& paper, int cartridge_index,
                                    const mode_entry* mode, ini_class& out) {
    out.create();
    out.add_section("Marigold_Profile");
    out.add_section("Color_Profile");
    write_profile_items(out, paper, current_.short_name);
    gjfile_class match;
    if (cartridge_index < 0 || cartridge_index >= caps_->num_cartridges ||
        match.open_colormatch_file(caps_->cartridges[cartridge_index].matchtable) != 0) {
        os_object->printerror("prefs::write_profile: could not open colormatch file");
        return ERR_CANNOT_OPEN;
    }
    ini_class* cm = match.colormatch_file();
    if (!paper.match || cm->select_section(paper.match) != 0) {
        os_object->printerror("prefs::write_profile: colormatch section for paper not found");
        return ERR_NOT_FOUND;
    }
    // Channels as text and every DefaultB... item as integers.
    std::vector<std::string> channels;
    if (cm->select_item("Channels") == 0)
        for (const char* v = cm->first_param(); v; v = cm->next_param())
            channels.push_back(v);
    std::vector<std::pair<std::string, long>> defaults;
    for (const char* item = cm->first_item(); item; item = cm->next_item()) {
        long v = 0;
        if (sc::strnicmp(item, "DefaultB", 8) == 0 && cm->first_param_int(&v) == 0)
            defaults.push_back({item, v});
    }
    out.add_item("Channels");
    for (const auto& ch : channels)
        out.add_param_string(ch.c_str());
    for (const auto& d : defaults)
        add_int(out, d.first.c_str(), d.second);
    add_int(out, "Format", 2);
    add_int(out, "DefaultMaxInk", paper.max_ink);

    if (!mode || !mode->curves || cm->select_section(mode->curves) != 0) {
        os_object->printerror("prefs::write_profile: curves section for printmode not found");
        return ERR_NOT_FOUND;
    }
    linearization lin;
    std::memset(&lin, 0, sizeof lin);
    lin.kind = cm->select_item("HValues_Y") == 0   ? LINMODE_HVALUES
               : cm->select_item("Density_Y") == 0 ? LINMODE_DENSITY
               : cm->select_item("LValues_Y") == 0 ? LINMODE_LVALUES
                                                   : LINMODE_GAMMA;
    int r = gjfile_class::read_linearization(cm, &lin, 0);
    if (r != 0)
        return r;
    out.select_section("Color_Profile");
    add_range_items(out, lin);
    put_linearization(out, paper, lin);
    return 0;
}

int prefs_class::write_profile(int keep_number) {
    paper_entry* paper = selected_paper();
    if (!paper || paper->number <= 999 || !caps_)
        return ERR_INVALID;
    char list[256];
    ini_class profiles;
    if (int r = open_profiles_for_write(profiles, list))
        return r;
    int number = paper->number;
    if (keep_number)
        delete_entries(profiles, number);
    else
        number = largest_entry(profiles, 999) + 1;
    char file[256];
    snprintf(file, sizeof file, "%s_%d", paper->name ? paper->name : "", number);
    clean_name(file);
    const char* kept = strings_->add(file);
    if (!kept)
        return ERR_NO_MEMORY;
    // Both files are built whole before either is written, and the paper
    // takes its number and file only once both are: a failed step leaves
    // the profile and the list as they were.
    paper_entry updated = *paper;
    updated.number = number;
    updated.file = kept;
    // A profile read from the list has no match section of its own: its
    // colours are those of the paper of its class.
    for (int i = 0; (!updated.match || !updated.match[0]) && i < caps_->num_papers; i++)
        if (caps_->papers[i].number == updated.base_paper && caps_->papers[i].number < 1000)
            updated.match = caps_->papers[i].match;
    ini_class out;
    int r = build_profile_file(updated, current_.sel.cartridge, selected_mode(), out);
    if (r != 0)
        return r;
    char section[32];
    snprintf(section, sizeof section, "Profile%d", number);
    profiles.add_section(section);
    write_profile_items(profiles, updated, current_.short_name);
    const char* target = profile_file_path(kept);
    if (!target)
        return ERR_INVALID;
    char target_copy[256];
    sc::strncpy(target_copy, target, sizeof target_copy);
    pending_file written(target_copy);
    r = out.write(target_copy, 0644);
    if (r == 0)
        r = profiles.write(list, 0644);
    if (r != 0)
        return r;
    written.commit();
    *paper = updated;
    current_.paper = number;
    return keep_number ? 0 : reload_and_save(*this);
}

int prefs_class::profile_set_linearization(const linearization* lin, int update_list) {
    paper_entry* paper = selected_paper();
    if (!paper || paper->number < 1000 || !paper->file || !lin)
        return ERR_INVALID;
    const char* p = profile_file_path(paper->file);
    if (!p)
        return ERR_INVALID;
    char target[256];
    sc::strncpy(target, p, sizeof target);
    ini_class ini;
    if (ini.open(target) != 0 || !select_profile_header(ini)) {
        os_object->printerror("prefs::profile_set_linearization: could not open profile file");
        return ERR_CANNOT_OPEN;
    }
    put_linearization(ini, *paper, *lin);
    int r = ini.write(target, 0644);
    if (r != 0 || !update_list)
        return r;
    char now[64];
    os_object->format_now(now);
    paper->linearizationdate = strings_->add(now);
    paper->profile_state |= PROFILESTATE_LINEARIZATION;
    r = update_profile();
    if (r != 0)
        return r;
    return reload_profile_lists();
}

int prefs_class::profile_set_linearization_file(const char* path) {
    ini_class ini;
    if (!path || ini.open(path) != 0)
        return ERR_CANNOT_OPEN;
    linearization lin;
    std::memset(&lin, 0, sizeof lin);
    int r = gjfile_class::read_linearization(&ini, &lin, 1);
    return r != 0 ? r : profile_set_linearization(&lin, 1);
}

namespace {

// An unquoted text that is exactly the decimal form of a number: what the
// writer gives back as that number. "007123", digits beyond the range of a
// long or a 50-digit patch text are none.
bool plain_number(const char* text, long* value) {
    if (!*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const long n = strtol(text, &end, 10);
    if (errno != 0 || !end || *end != 0)
        return false;
    char canonical[32];
    snprintf(canonical, sizeof canonical, "%ld", n);
    if (strcmp(canonical, text) != 0)
        return false;
    *value = n;
    return true;
}

// Copies every param of the source cursor's current item: numbers as
// integers, other values (quoted ones always) as the same text.
void copy_params(ini_class& from, ini_class& to) {
    for (const char* v = from.first_param(); v; v = from.next_param()) {
        long n = 0;
        if (!from.param_is_quoted() && plain_number(v, &n))
            to.add_param_int(n);
        else
            to.add_param_string(v);
    }
}

// Copies the current item of one cursor into the other's current section.
void copy_item(ini_class& from, const char* item, ini_class& to) {
    to.add_item(item);
    copy_params(from, to);
}

// The profile's own ink limits of its Color_Profile (ProfileMaxInk,
// Profile3C, DefaultMaxInk and the other Default items), and its own
// description items that the new colour data does not bring, kept across a
// rebuild of the section.
bool kept_own_item(const char* item) {
    static const char* const prefixes[] = {"ProfileMaxInk", "Profile3C", "Default"};
    for (const char* p : prefixes)
        if (sc::strnicmp(item, p, static_cast<int>(strlen(p))) == 0)
            return true;
    return false;
}
bool own_description_item(const char* item) {
    static const char* const names[] = {"Name",         "File",
                                        "Printer",      "Config",
                                        "Paperclass",   "Ordernumber",
                                        "User",         "Email",
                                        "Papername",    "Manufacturer",
                                        "Inkname",      "Inkmanufacturer",
                                        "Creationdate", "Linearizationdate",
                                        "Numchannels",  "Mediacode",
                                        "Cartridge",    "Quality"};
    for (const char* n : names)
        if (sc::stricmp(item, n) == 0)
            return true;
    return false;
}

bool skipped_item(const char* item) {
    static const char* const prefixes[] = {"ProfileMaxInk", "Profile3C", "Default",
                                           "Format",        "Numdata",   "Data"};
    for (const char* p : prefixes)
        if (sc::strnicmp(item, p, static_cast<int>(strlen(p))) == 0)
            return true;
    const char* range = strstr(item, "Range_");
    return range && range - item == 1;
}

// The most patch samples a data file may name: what a table may hold.
const int32_t max_patch_samples = 65536;

} // namespace

int prefs_class::profile_set_datafile(const char* path) {
    paper_entry* paper = selected_paper();
    if (!paper || paper->number < 1000 || !paper->file || !paper->file[0] || !path)
        return ERR_INVALID;
    // The selected profile changes only once every file is written.
    paper_entry updated = *paper;
    icc_class* icc = new icc_class;
    // Tried as an ICC profile only when it looks like one: a profile file
    // is no failure to log.
    const bool is_icc = icc_class::is_icc_file(path) && icc->open(path, 0) == 0;
    if (is_icc) {
        updated.iccfilename = strings_->add(path);
        updated.iccdescription = strings_->add(icc->description);
        updated.icccopyright = strings_->add(icc->copyright);
        updated.channels = 3;
    }
    icc->close();
    delete icc;
    ini_class source;
    source.set_name("prefs::profile_set_datafile:prosource");
    profile_id id = {};
    bool switched = false;
    int cartridge_index = -1;
    mode_entry mode;
    std::memset(&mode, 0, sizeof mode);
    int32_t samples = 0; // Numdata of a profile data file
    // The data file and the profile file are put back when a later step
    // fails.
    file_rollback rollback;
    if (is_icc) {
        char data_file[256];
        if (gjfile_class::profile_data_path(paper->file, data_file) == 0)
            rollback.take(data_file);
        if (profile_set_file(path, paper->file) != 0) {
            os_object->printerror("prefs::profile_set_datafile:could not copy file");
            return ERR_CANNOT_OPEN;
        }
    } else {
        if (source.open(path) != 0 || !select_profile_header(source) ||
            source.select_section("Color_Profile") != 0) {
            os_object->printerror("prefs::profile_set_datafile: not a profile file");
            return ERR_BAD_PROFILE;
        }
        // The data is checked before anything is written.
        if (read_int(&source, "Numdata", &samples) != 1 || samples < 0 ||
            samples > max_patch_samples) {
            os_object->printerror(
                "prefs::profile_set_datafile: item 'numdata' missing or out of range");
            return ERR_INVALID;
        }
        if (source.select_item("Data0") != 0) {
            os_object->printerror("prefs:profile_set_datafile: no data found in profile");
            return ERR_INVALID;
        }
        const profile_names names = find_profile_names(source);
        if (const char* text = profile_id_text(source, names.section)) {
            int r = parse_profile_id("prefs::profile_set_datafile", text, &id);
            if (r == 0)
                r = plan_profile_switch(id, *paper, &updated, &cartridge_index, &mode, &switched);
            if (r != 0)
                return r;
        }
        source.select_section("Color_Profile");
    }
    const char* own_path = profile_file_path(paper->file);
    if (!own_path) {
        os_object->printerror("prefs::profile_set_datafile:could not open profile description");
        return ERR_CANNOT_OPEN;
    }
    char target[256];
    sc::strncpy(target, own_path, sizeof target);
    ini_class own;
    if (switched) {
        // The profile is made anew for what the data was measured with.
        int r = build_profile_file(updated, cartridge_index, &mode, own);
        if (r != 0)
            return r;
    } else if (own.open(target) != 0 || !select_profile_header(own)) {
        os_object->printerror("prefs::profile_set_datafile:could not open profile description");
        return ERR_CANNOT_OPEN;
    }
    linearization lin;
    std::memset(&lin, 0, sizeof lin);
    if (gjfile_class::read_linearization(&own, &lin, 1) != 0)
        lin.channels = 0;
    // The profile's own ink limits and description items are kept; the rest
    // of its colour data is replaced.
    ini_class kept;
    if (kept.create() != 0 || kept.add_section("Color_Profile") != 0)
        return ERR_NO_MEMORY;
    if (own.select_section("Color_Profile") == 0) {
        for (const char* item = own.first_item(); item; item = own.next_item())
            if (kept_own_item(item) || own_description_item(item))
                copy_item(own, item, kept);
        own.select_section("Color_Profile");
        own.delete_section();
    }
    select_profile_header(own);
    own.add_section("Color_Profile");
    add_range_items(own, lin);
    if (is_icc) {
        own.add_item("Channels");
        for (int i = 0; i < lin.channels; i++)
            own.add_param_string(gjfile_class::channel_name(lin.channel[i]));
        add_text(own, "ICCfilename", path);
        add_int(own, "Format", 2);
    } else {
        for (const char* item = source.first_item(); item; item = source.next_item()) {
            if (!skipped_item(item))
                copy_item(source, item, own);
        }
        int32_t format = 1;
        read_int(&source, "Format", &format);
        add_int(own, "Format", format);
        add_int(own, "Numdata", samples);
        for (int line = 0;; line++) {
            char item[32];
            snprintf(item, sizeof item, "Data%d", line);
            if (source.select_item(item) != 0)
                break;
            copy_item(source, item, own);
        }
    }
    // The limits always; a description item where the data has none.
    for (const char* item = kept.first_item(); item; item = kept.next_item())
        if (kept_own_item(item) || is_icc || source.select_item(item) != 0)
            copy_item(kept, item, own);
    updated.profile_state |= PROFILESTATE_DATA;
    if (is_icc)
        updated.profile_state |= PROFILESTATE_ICC;
    else
        updated.profile_state &= ~PROFILESTATE_ICC;
    rollback.take(target);
    int r = own.write(target, 0644);
    if (r == 0)
        r = write_profile_entry(updated);
    if (r != 0)
        return r;
    rollback.commit();
    *paper = updated;
    r = reload_and_save(*this);
    if (r != 0 || !switched)
        return r;
    // Saving selected the stored configuration again. The cartridge and
    // quality selections follow the profile, which stays selected:
    // selecting the cartridge rescans the papers, the paper the modes.
    set_item_id(GJI_CARTRIDGE, updated.cartridge);
    set_item_id(GJI_PAPER, updated.number);
    set_item_id(GJI_QUALITY, updated.quality);
    return 0;
}

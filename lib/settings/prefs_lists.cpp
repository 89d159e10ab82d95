// Maintenance of the lists of the profiles directory: reloading them into
// the capability record, copying profile data files, removing profile
// installations and the user page sizes of pagesizes.lst.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Opens a list of the profiles directory for change (path: 256 bytes):
// when it cannot be opened or lacks its header, the message is logged and an
// empty tree with the header is started. False when the path does not fit.
bool open_for_change(ini_class& ini, char* path, const char* file, const char* header,
                     const char* open_message, const char* header_message) {
    if (!list_path(path, file))
        return false;
    if (ini.open(path) != 0) {
        os_object->printlog("%s", open_message);
    } else if (ini.select_section(header) != 0) {
        os_object->printlog("%s", header_message);
        ini.close();
    } else {
        return true;
    }
    ini.create();
    ini.add_section(header);
    return true;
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
    FILE* in = source ? fopen(source, "rb") : nullptr;
    if (!in) {
        os_object->printerror("prefs::profile_set_file: could not open input file:");
        os_object->printlogfile("%s", source ? source : "");
        return ERR_CANNOT_OPEN;
    }
    std::string data;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
        data.append(buffer, n);
    const bool failed = ferror(in) != 0;
    fclose(in);
    if (failed) {
        os_object->printerror("prefs::profile_set_file: could not open input file:");
        os_object->printlogfile("%s", source);
        return ERR_CANNOT_OPEN;
    }
    return safe_write_file(target, 0644, data);
}

int prefs_class::remove_profile(int number, const char* short_name) {
    char list[256];
    if (!list_path(list, "profiles.lst"))
        return ERR_INVALID;
    ini_class ini;
    if (ini.open(list) != 0) {
        os_object->printlog("remove_profile: could not open profiles.lst");
        return ERR_NOT_FOUND;
    }
    if (ini.select_section("Glimmerjet_Profile_List") != 0) {
        os_object->printlog("remove_profile: Glimmerjet_Profile_List header not found");
        return ERR_NOT_FOUND;
    }
    char section[32];
    snprintf(section, sizeof section, "Profile%d", number);
    bool changed = false, existed = false;
    if (ini.select_section(section) == 0) {
        existed = true;
        if (ini.select_item("Config") != 0) {
            os_object->printlog(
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
        os_object->printlog(existed ? "remove_profile: profile not installed for config"
                                    : "remove_profile: profile not found");
    }
    reload_profile_lists();
    mark_changed();
    return write_config();
}

int prefs_class::new_user_pagesize() {
    if (!caps_ || caps_->num_pagesizes >= CAPS_MAX_PAGESIZES || caps_->num_pagesizes < 1)
        return 1;
    const pagesize_entry& first = caps_->pagesizes[0];
    pagesize_entry& e = caps_->pagesizes[caps_->num_pagesizes];
    std::memset(&e, 0, sizeof e);
    e.number = description_->new_pagesize_id();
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
    if (!open_for_change(ini, list, "pagesizes.lst", "Glimmerjet_Pagesize_list",
                         "write_pagesizes: could not open pagesizes.lst",
                         "write_pagesizes: pagesizes.lst header not found"))
        return ERR_INVALID;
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
    int r = ini.write(list, 0644);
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

int prefs_class::icc_profile_info(const char* path, profile_info_record* info) {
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
    const char* file = ini.next_section();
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

    // Installation state.
    set_text(info->state, "not-installed");
    char list[256];
    ini_class profiles;
    if (!list_path(list, "profiles.lst") || profiles.open(list) != 0) {
        set_text(info->state, "no-list");
    } else if (profiles.select_section("Glimmerjet_Profile_List") != 0) {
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
    if (!open_for_change(profiles, list, "profiles.lst", "Glimmerjet_Profile_List",
                         "add_profile: could not open profiles.lst",
                         "add_profile: Glimmerjet_Profile_List header not found"))
        return ERR_INVALID;
    int largest = 999;
    bool installed = false, changed = false;
    const char* config = global ? "_all_" : current_.short_name;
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
            os_object->printlog("add_profile: profile already globally installed: %s", info.file);
            continue;
        }
        bool present = false;
        for (const char* c = profiles.first_param(); c; c = profiles.next_param())
            present = present || sc::stricmp(c, config) == 0 || strcmp(c, "_all_") == 0;
        if (present) {
            os_object->printlog("add_profile: profile already installed for config: %s", info.file);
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
        os_object->printlog("add_profile: installing profile, new id=%d", number);
        char target[256];
        ini_class source;
        char directory[256];
        os_object->copy_profiles_path(directory);
        if (!build_path(target, directory, info.file, ".gjr") || source.open(path) != 0 ||
            source.write(target, 0644) != 0) {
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
    if (changed)
        return profiles.write(list, 0644);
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
    if (!open_for_change(profiles, list, "profiles.lst", "Glimmerjet_Profile_List",
                         "prefs::add_colorspace: could not open profiles.lst",
                         "prefs::add_colorspace: Glimmerjet_Profile_List header not found")) {
        delete icc;
        return ERR_INVALID;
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
    // The data file first: a failed copy leaves the list as it was.
    r = profile_set_file(icc_path, file);
    if (r != 0) {
        os_object->printerror("prefs::add_colorspace: could not copy data file");
        return r;
    }
    r = profiles.write(list, 0644);
    if (r != 0)
        return r;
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
    if (list_path(list, "profiles.lst") && profiles.open(list) == 0)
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

int prefs_class::update_profile() {
    paper_entry* paper = selected_paper();
    if (!paper || paper->number < 1000)
        return ERR_INVALID;
    char list[256];
    ini_class profiles;
    if (!open_for_change(profiles, list, "profiles.lst", "Glimmerjet_Profile_List",
                         "write_profile: could not open profiles.lst",
                         "add_profile: Glimmerjet_Profile_List header not found"))
        return ERR_INVALID;
    char section[32];
    snprintf(section, sizeof section, "Profile%d", paper->number);
    if (profiles.select_section(section) == 0)
        profiles.delete_section();
    profiles.select_section("Glimmerjet_Profile_List");
    profiles.add_section(section);
    write_profile_items(profiles, *paper, current_.short_name);
    return profiles.write(list, 0644);
}

int prefs_class::write_profile(int keep_number) {
    paper_entry* paper = selected_paper();
    if (!paper || paper->number <= 999 || !caps_)
        return ERR_INVALID;
    char list[256];
    ini_class profiles;
    if (!open_for_change(profiles, list, "profiles.lst", "Glimmerjet_Profile_List",
                         "write_profile: could not open profiles.lst",
                         "add_profile: Glimmerjet_Profile_List header not found"))
        return ERR_INVALID;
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
    paper->number = number;
    paper->file = kept;
    current_.paper = number;
    char section[32];
    snprintf(section, sizeof section, "Profile%d", number);
    profiles.add_section(section);
    write_profile_items(profiles, *paper, current_.short_name);
    int r = profiles.write(list, 0644);
    if (r != 0)
        return r;

    ini_class out;
    out.create();
    out.add_section("Marigold_Profile");
    out.add_section("Color_Profile");
    write_profile_items(out, *paper, current_.short_name);
    const int c = current_.sel.cartridge;
    gjfile_class match;
    if (c < 0 || c >= caps_->num_cartridges ||
        match.open_colormatch_file(caps_->cartridges[c].matchtable) != 0) {
        os_object->printerror("prefs::write_profile: could not open colormatch file");
        return ERR_CANNOT_OPEN;
    }
    ini_class* cm = match.colormatch_file();
    if (!paper->match || cm->select_section(paper->match) != 0) {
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
    add_int(out, "DefaultMaxInk", paper->max_ink);

    mode_entry* mode = selected_mode();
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
    r = gjfile_class::read_linearization(cm, &lin, 0);
    if (r != 0)
        return r;
    out.select_section("Color_Profile");
    add_range_items(out, lin);
    const char* target = profile_file_path(kept);
    if (!target)
        return ERR_INVALID;
    char target_copy[256];
    sc::strncpy(target_copy, target, sizeof target_copy);
    r = out.write(target_copy, 0644);
    if (r != 0)
        return r;
    r = profile_set_linearization(&lin, 0);
    if (r != 0 || keep_number)
        return r;
    return reload_and_save(*this);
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
    if (ini.open(target) != 0 || (ini.select_section("Marigold_Profile") != 0 &&
                                  ini.select_section("Glimmerjet_Profile") != 0)) {
        os_object->printerror("prefs::profile_set_linearization: could not open profile file");
        return ERR_CANNOT_OPEN;
    }
    if (ini.select_section("Linearization") == 0)
        ini.delete_section();
    if (ini.select_section("Marigold_Profile") != 0)
        ini.select_section("Glimmerjet_Profile");
    ini.add_section("Linearization");
    add_int(ini, "Cartridge", paper->cartridge);
    add_int(ini, "Quality", paper->quality);
    ini.add_item("Channels");
    const int channels =
        lin->channels < 0
            ? 0
            : (lin->channels > COLOR_MAX_CHANNELS ? COLOR_MAX_CHANNELS : lin->channels);
    for (int i = 0; i < channels; i++)
        ini.add_param_string(gjfile_class::channel_name(lin->channel[i]));
    add_text(ini, "Linmode", gjfile_class::linearization_name(lin->kind));
    for (int i = 0; i < channels; i++) {
        char item[64];
        if (lin->kind == LINMODE_GAMMA) {
            snprintf(item, sizeof item, "Gamma_%s", gjfile_class::channel_name(lin->channel[i]));
            add_int(ini, item, lin->gamma[i]);
            continue;
        }
        snprintf(item, sizeof item, "%s_%s", gjfile_class::linearization_name(lin->kind),
                 gjfile_class::channel_name(lin->channel[i]));
        ini.add_item(item);
        const int count = lin->count[i] < 0
                              ? 0
                              : (lin->count[i] > LIN_MAX_VALUES ? LIN_MAX_VALUES : lin->count[i]);
        for (int k = 0; k < count; k++)
            ini.add_param_int(lin->values[i][k]);
    }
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

// Copies every param of the source cursor's current item: numbers as
// integers, other values as text.
void copy_params(ini_class& from, ini_class& to) {
    for (const char* v = from.first_param(); v; v = from.next_param()) {
        char* end = nullptr;
        long n = strtol(v, &end, 10);
        if (*v && end && *end == 0)
            to.add_param_int(n);
        else
            to.add_param_string(v);
    }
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

} // namespace

int prefs_class::profile_set_datafile(const char* path) {
    paper_entry* paper = selected_paper();
    if (!paper || paper->number < 1000 || !paper->file || !paper->file[0] || !path)
        return ERR_INVALID;
    icc_class* icc = new icc_class;
    const bool is_icc = icc->open(path, 0) == 0;
    if (is_icc) {
        paper->iccfilename = strings_->add(path);
        paper->iccdescription = strings_->add(icc->description);
        paper->icccopyright = strings_->add(icc->copyright);
        paper->channels = 3;
    }
    icc->close();
    delete icc;
    ini_class source;
    source.set_name("prefs::profile_set_datafile:prosource");
    if (is_icc) {
        if (profile_set_file(path, paper->file) != 0) {
            os_object->printerror("prefs::profile_set_datafile:could not copy file");
            return ERR_CANNOT_OPEN;
        }
    } else if (source.open(path) != 0 ||
               (source.select_section("Marigold_Profile") != 0 &&
                source.select_section("Glimmerjet_Profile") != 0) ||
               source.select_section("Color_Profile") != 0) {
        os_object->printerror("prefs::profile_set_datafile: not a profile file");
        return ERR_BAD_PROFILE;
    }
    const char* own_path = profile_file_path(paper->file);
    char target[256];
    sc::strncpy(target, own_path ? own_path : "", sizeof target);
    ini_class own;
    if (!own_path || own.open(target) != 0 ||
        (own.select_section("Marigold_Profile") != 0 &&
         own.select_section("Glimmerjet_Profile") != 0)) {
        os_object->printerror("prefs::profile_set_datafile:could not open profile description");
        return ERR_CANNOT_OPEN;
    }
    linearization lin;
    std::memset(&lin, 0, sizeof lin);
    if (gjfile_class::read_linearization(&own, &lin, 1) != 0)
        lin.channels = 0;
    if (own.select_section("Color_Profile") == 0)
        own.delete_section();
    if (own.select_section("Marigold_Profile") != 0)
        own.select_section("Glimmerjet_Profile");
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
            if (skipped_item(item))
                continue;
            own.add_item(item);
            copy_params(source, own);
        }
        int32_t format = 1;
        read_int(&source, "Format", &format);
        add_int(own, "Format", format);
        int32_t count = 0;
        // The sample count is taken only within what a table may hold.
        if (read_int(&source, "Numdata", &count) != 1 || count < 0 || count > 65536) {
            os_object->printerror(
                "prefs::profile_set_datafile: item 'numdata' missing or out of range");
            return ERR_INVALID;
        }
        add_int(own, "Numdata", count);
        int lines = 0;
        for (;; lines++) {
            char item[32];
            snprintf(item, sizeof item, "Data%d", lines);
            if (source.select_item(item) != 0)
                break;
            own.add_item(item);
            copy_params(source, own);
        }
        if (lines == 0) {
            os_object->printerror("prefs:profile_set_datafile: no data found in profile");
            return ERR_INVALID;
        }
    }
    int r = own.write(target, 0644);
    if (r != 0)
        return r;
    paper->profile_state |= PROFILESTATE_DATA;
    if (is_icc)
        paper->profile_state |= PROFILESTATE_ICC;
    else
        paper->profile_state &= ~PROFILESTATE_ICC;
    r = update_profile();
    if (r != 0)
        return r;
    return reload_and_save(*this);
}

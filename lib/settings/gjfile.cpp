// gjfile_class: opening a printer description with its two lists, the driver
// records docinfo and controlinfo, and the colour-match file cursor.
#include "settings/gjfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "foundation/errors.h"
#include "foundation/file_lock.h"
#include "foundation/ini.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/gjfile_private.h"

using sc = support_class;

namespace gjfile_detail {

int read_ints(ini_class* ini, const char* item, int32_t* out, int max) {
    if (ini->select_item(item) != 0)
        return -1;
    int count = 0;
    long value = 0;
    for (int r = ini->first_param_int(&value); r == 0 && count < max;
         r = ini->next_param_int(&value))
        out[count++] = static_cast<int32_t>(value);
    return count;
}

int read_int(ini_class* ini, const char* item, int32_t* out) {
    return read_ints(ini, item, out, 1);
}

const char* item_text(ini_class* ini, const char* item) {
    if (ini->select_item(item) != 0)
        return nullptr;
    return ini->first_param();
}

void copy_text(char* dst, const char* src, int size) {
    sc::strncpy(dst, src ? src : "", size);
}

// A name from a file or configuration used as one path component: not
// empty, no "/", not "." or "..", so it cannot leave its directory.
bool is_plain_name(const char* name) {
    return name && name[0] && !strchr(name, '/') && strcmp(name, ".") != 0 &&
           strcmp(name, "..") != 0;
}

// path = directory + name + extension, within 256 characters. False when
// the whole path does not fit: the cut path could name another file.
bool build_path(char* path, const char* directory, const char* name, const char* extension) {
    sc::strncpy(path, directory, 256);
    if (!directory[0] || os_class::add_path(path, name) != 0)
        return false;
    if (extension)
        sc::strncat(path, extension, 256);
    size_t length = strlen(directory);
    size_t slash = length == 0 || directory[length - 1] != '/' ? 1 : 0;
    return length + slash + strlen(name) + (extension ? strlen(extension) : 0) < 256;
}

list_state open_list(ini_class* ini, const char* path, const char* header, int options) {
    ini->close();
    struct stat st;
    if (lstat(path, &st) != 0)
        return errno == ENOENT ? LIST_MISSING : LIST_UNREADABLE;
    if (S_ISLNK(st.st_mode))
        return LIST_LINK;
    // The link check is repeated by the open itself: a link put in place
    // meanwhile is not followed either.
    int r = ini->open(path, INI_OPEN_NO_LINK | INI_OPEN_KEEP_COMMENTS | options);
    if (r == ERR_CANNOT_OPEN || r == ERR_NO_MEMORY)
        return LIST_UNREADABLE;
    if (r != 0)
        return LIST_DAMAGED;
    if (!ini->first_section()) {
        ini->close();
        return LIST_MISSING;
    }
    if (ini->select_section(header) != 0) {
        ini->close();
        return LIST_DAMAGED;
    }
    return LIST_OPEN;
}

const char* list_fault(list_state state) {
    switch (state) {
    case LIST_LINK:
        return "is a symbolic link";
    case LIST_UNREADABLE:
        return "cannot be read";
    case LIST_DAMAGED:
        return "is damaged (no header section, or it cannot be parsed)";
    default:
        return "";
    }
}

} // namespace gjfile_detail

using namespace gjfile_detail;

namespace {

const char header_section[] = "glimmerjet_printer_description";

// Control-type keywords in the order they are searched.
const struct {
    const char* keyword;
    int type;
} control_types[] = {
    {"CHECK", CONTROL_CHECK},
    {"INK", CONTROL_INK},
    {"NOZZLECHECK", CONTROL_NOZZLECHECK},
    {"CLEAN", CONTROL_CLEAN},
    {"ROLLERCLEAN", CONTROL_ROLLERCLEAN},
    {"TESTPAGE", CONTROL_TESTPAGE},
    {"ALIGN", CONTROL_ALIGN},
    {"SETTINGS", CONTROL_SETTINGS},
    {"ABORT", CONTROL_ABORT},
    {"CHANGEHEAD", CONTROL_CHANGEHEAD},
    {"CHANGEINK", CONTROL_CHANGEINK},
    {"AUTOLINEARIZE", CONTROL_AUTOLINEARIZE},
};

// Maker margins (left, right, top, bottom) of the driver modules.
const struct {
    const char* module;
    int32_t margins[4];
} maker_margin_table[] = {
    {"Canon", {78, 118, 78, 198}},
    {"Epson", {100, 100, 100, 200}},
    {"HP", {60, 60, 63, 67}},
};

} // namespace

gjfile_class::gjfile_class()
    : description_(nullptr), profile_list_(nullptr), pagesize_list_(nullptr),
      colormatch_file_(nullptr), profile_file_(nullptr), next_pagesize_(1000) {
    memset(&docinfo_copy_, 0, sizeof docinfo_copy_);
    memset(&pageinfo_copy_, 0, sizeof pageinfo_copy_);
    path_[0] = 0;
    printer_name_[0] = 0;
}

gjfile_class::~gjfile_class() {
    free_colormatch();
    close_description_file();
}

void gjfile_class::maker_margins(const char* module, int32_t margins[4]) {
    for (const auto& row : maker_margin_table)
        if (module && sc::stricmp(module, row.module) == 0) {
            memcpy(margins, row.margins, sizeof row.margins);
            return;
        }
    memset(margins, 0, 4 * sizeof(int32_t));
}

bool gjfile_class::numbered_section(const char* section, const char* prefix, int* number) {
    if (!section)
        return false;
    // The prefix without regard to case, compared inline: every scan asks
    // this of every section of the file.
    const char* p = section;
    for (const char* q = prefix; *q; ++p, ++q)
        if (*p != *q && sc::ascii_toupper(static_cast<signed char>(*p)) !=
                            sc::ascii_toupper(static_cast<signed char>(*q)))
            return false;
    if (*p < '0' || *p > '9')
        return false;
    long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > 0x7fffffffL)
            return false;
    }
    if (*p)
        return false;
    *number = static_cast<int>(value);
    return true;
}

int gjfile_class::open_description_file(const char* model) {
    if (!model)
        model = "";
    // A model name that does not fit would be cut and could name another model.
    if (strlen(model) > 255) {
        os_object->printerror("gjfile_class::open_description_file: model name too long: %.255s",
                              model);
        return ERR_INVALID;
    }
    if (model != printer_name_)
        sc::strncpy(printer_name_, model, 256);
    if (!description_)
        description_ = try_new<ini_class>();
    if (!profile_list_)
        profile_list_ = try_new<ini_class>();
    if (!pagesize_list_)
        pagesize_list_ = try_new<ini_class>();
    if (!description_ || !profile_list_ || !pagesize_list_)
        return ERR_NO_MEMORY;
    description_->close();
    profile_list_->close();
    pagesize_list_->close();

    char directory[256];
    os_object->copy_share_path(directory);
    os_class::add_path(directory, "printers");
    bool fits = build_path(path_, directory, model, ".gjp");
    int result = fits && is_plain_name(model) ? description_->open(path_) : ERR_CANNOT_OPEN;
    if (result != 0) {
        // The model may use the description of another one (`Driver`).
        ini_class list;
        result = build_path(path_, directory, "printers.lst", nullptr) ? list.open(path_)
                                                                       : ERR_CANNOT_OPEN;
        if (result == 0)
            result = list.select_section(model);
        if (result == 0) {
            const char* driver = item_text(&list, "Driver");
            if (!is_plain_name(driver) || !build_path(path_, directory, driver, ".gjp")) {
                result = ERR_INVALID;
            } else {
                list.close();
                result = description_->open(path_);
            }
        }
        if (result != 0) {
            os_object->printerror("gjfile_class::open_description_file: could not open file");
            os_object->printlogfile("%s", path_);
            return result;
        }
    }
    return open_lists();
}

std::vector<std::string> gjfile_class::description_sources(const char* model) {
    std::vector<std::string> paths;
    char directory[256];
    char path[256];
    os_object->copy_share_path(directory);
    os_class::add_path(directory, "printers");
    if (build_path(path, directory, model, ".gjp"))
        paths.push_back(path);
    if (build_path(path, directory, "printers.lst", nullptr)) {
        paths.push_back(path);
        ini_class list;
        if (list.open(path) == 0 && list.select_section(model) == 0) {
            const char* driver = item_text(&list, "Driver");
            if (is_plain_name(driver) && build_path(path, directory, driver, ".gjp"))
                paths.push_back(path);
        }
    }
    os_object->copy_profiles_path(directory);
    for (const char* name : {"profiles.lst", "pagesizes.lst"})
        if (build_path(path, directory, name, nullptr))
            paths.push_back(path);
    return paths;
}

namespace {

// The parsed copy of a list of the profiles directory, kept for the process
// so that each select does not read and parse it again, with the stamp the
// file had before it was read. The copy is used only while the file still
// has that stamp; any other state of the file is read as it is now.
struct kept_list {
    std::string path;
    file_stamp stamp;
    std::shared_ptr<inifile> tree;
};
// The kept copies are never destroyed: they last to the process's end, past
// the support object that a node's destructor would still call at exit.
// Null when there was no memory for them: the lists are then read each time.
kept_list* kept_profiles() {
    static kept_list* kept = new (std::nothrow) kept_list;
    return kept;
}
kept_list* kept_pagesizes() {
    static kept_list* kept = new (std::nothrow) kept_list;
    return kept;
}
// A list whose times lie less than this before its read is not kept: a
// change within the file system's time step could leave its stamp as it was.
long long list_settle_ms = gjfile_class::default_list_settle_ms;

// open_list through the kept copy: the kept tree when the file's stamp is
// the one it was read with (the cursor then stands where open_list leaves
// it), else the file read now, which is kept in turn when it opens and has
// settled. Only a file that open_list opened (no link) is kept, and the
// path cannot become a link to that same file without changing its change
// time (a rename or a change of its link count sets it).
list_state open_kept_list(ini_class* ini, const char* path, const char* header, kept_list* keeper) {
    if (!keeper)
        return open_list(ini, path, header);
    kept_list& kept = *keeper;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const file_stamp stamp = file_stamp::of(path);
    if (kept.tree && kept.path == path && kept.stamp.same_as(stamp)) {
        ini->share(kept.tree);
        ini->first_section();
        ini->select_section(header);
        return LIST_OPEN;
    }
    kept.tree.reset();
    const bool keep = stamp.exists && stamp.settled(now, list_settle_ms);
    const list_state state = open_list(ini, path, header, keep ? INI_OPEN_PLAIN_HEAP : 0);
    if (state != LIST_OPEN || !keep)
        return state;
    try {
        kept.path = path;
    } catch (const std::bad_alloc&) {
        return state; // not kept: read again next time
    }
    kept.tree = ini->keep_shared();
    kept.stamp = stamp;
    return state;
}

// Opens one list of the profiles directory for the scans; false when it is
// not to be used. A list that is there but cannot be used (a link, damaged)
// is logged as such, as its writers refuse it.
bool open_scan_list(ini_class* list, char* path, const char* directory, const char* name,
                    const char* header, bool log_missing, kept_list* kept) {
    if (!build_path(path, directory, name, nullptr)) {
        os_object->printerror("gjfile_class::open_description_file: the path of %s is too long",
                              name);
        return false;
    }
    const list_state state = open_kept_list(list, path, header, kept);
    if (state == LIST_OPEN)
        return true;
    if (state != LIST_MISSING)
        os_object->printerror(
            "gjfile_class::open_description_file: %s %s; its entries are not used", name,
            list_fault(state));
    else if (log_missing)
        os_object->printerror("gjfile_class::open_description_file: could not open %s", name);
    return false;
}

} // namespace

// Opens profiles.lst and pagesizes.lst into their (allocated, closed) cursors
// and checks the description's header.
int gjfile_class::open_lists() {
    char directory[256];
    os_object->copy_profiles_path(directory);
    if (!open_scan_list(profile_list_, path_, directory, "profiles.lst", "Glimmerjet_Profile_List",
                        true, kept_profiles())) {
        delete profile_list_;
        profile_list_ = nullptr;
    }
    if (!open_scan_list(pagesize_list_, path_, directory, "pagesizes.lst",
                        "Glimmerjet_Pagesize_list", false, kept_pagesizes())) {
        delete pagesize_list_;
        pagesize_list_ = nullptr;
    }
    if (description_->select_section(header_section) != 0) {
        os_object->printerror("gjfile_class::open_description_file: wrong file contents");
        return ERR_NOT_FOUND;
    }
    return 0;
}

void gjfile_class::set_list_settle_ms(int ms) {
    list_settle_ms = ms < 0 ? 0 : ms;
}
long long gjfile_class::list_settle_ms_now() {
    return list_settle_ms;
}

int gjfile_class::reopen_lists() {
    if (!description_) {
        os_object->printerror("gjfile_class::reopen_lists: no description open");
        return ERR_INVALID;
    }
    if (profile_list_)
        profile_list_->close();
    else
        profile_list_ = try_new<ini_class>();
    if (pagesize_list_)
        pagesize_list_->close();
    else
        pagesize_list_ = try_new<ini_class>();
    if (!profile_list_ || !pagesize_list_)
        return ERR_NO_MEMORY;
    return open_lists();
}

void gjfile_class::close_description_file() {
    delete description_;
    delete profile_list_;
    delete pagesize_list_;
    description_ = profile_list_ = pagesize_list_ = nullptr;
}

int gjfile_class::new_pagesize_id() {
    // Never below 1000, and past every user size in the list, also those
    // that a scan did not reach; each call hands out a new number.
    int next = next_pagesize_ < 1000 ? 1000 : next_pagesize_;
    if (pagesize_list_) {
        int n = 0;
        for (const char* s = pagesize_list_->first_section(); s; s = pagesize_list_->next_section())
            if (numbered_section(s, "Size", &n) && n >= next && n < 0x7fffffff)
                next = n + 1;
    }
    next_pagesize_ = next + 1;
    return next;
}

int gjfile_class::set_docinfo_name(docinfo* info, const char* model) {
    if (!model || strlen(model) >= sizeof info->name) {
        os_object->printerror("gjfile_class::set_docinfo_name: model name does not fit: %s",
                              model ? model : "(null)");
        return ERR_INVALID;
    }
    copy_text(info->name, model, sizeof info->name);
    return 0;
}

int gjfile_class::complete_docinfo(docinfo* info) {
    if (!description_) {
        os_object->printerror("gjfile_class::complete_docinfo: no description open");
        return ERR_INVALID;
    }
    // The record must name the model that was opened, not a cut copy of it.
    if (sc::stricmp(info->name, printer_name_) != 0) {
        os_object->printerror("gjfile_class::complete_docinfo: record names another model: %s",
                              printer_name_);
        return ERR_INVALID;
    }
    ini_class* d = description_;
    d->set_name("gjfile_class::complete_docinfo");
    if (d->select_section("Driver") != 0) {
        os_object->printerror("gjfile_class::complete_docinfo: section 'driver' not found");
        return ERR_NOT_FOUND;
    }
    const char* module = d->getitemstring("Module");
    if (!module)
        return ERR_NOT_FOUND;
    copy_text(info->module, module, sizeof info->module);
    const char* id = d->getitemstring("Id");
    if (!id)
        return ERR_NOT_FOUND;
    copy_text(info->id, id, sizeof info->id);
    info->number = 0;
    read_int(d, "Number", &info->number);
    memset(info->param, 0, sizeof info->param);
    if (read_ints(d, "Param", info->param, 4) < 0) {
        os_object->printerror("gjfile_class::complete_docinfo: item 'param' not found");
        return ERR_NOT_FOUND;
    }
    info->printer_copies = 0;
    read_int(d, "PrinterCopies", &info->printer_copies);

    char section[32];
    snprintf(section, sizeof section, "duplex%d", info->duplex);
    if (d->select_section(section) != 0 && d->select_section("duplex0") != 0) {
        os_object->printerror("gjfile_class::complete_docinfo: section 'duplex%d' not found",
                              info->duplex);
        return ERR_NOT_FOUND;
    }
    const char* name = d->getitemstring("Name");
    if (!name)
        return ERR_NOT_FOUND;
    copy_text(info->duplex_name, name, sizeof info->duplex_name);
    memset(info->duplex_param, 0, sizeof info->duplex_param);
    read_ints(d, "Param", info->duplex_param, 4);
    docinfo_copy_ = *info;
    return 0;
}

int gjfile_class::complete_controlinfo(controlinfo* info) {
    if (!description_) {
        os_object->printerror("gjfile_class::complete_controlinfo: no description open");
        return ERR_INVALID;
    }
    ini_class* d = description_;
    d->set_name("gjfile_class::complete_controlinfo");
    char section[32];
    snprintf(section, sizeof section, "Control%d", info->number);
    if (d->select_section(section) != 0) {
        os_object->printerror("gjfile_class::complete_controlinfo: section 'control' not found");
        return ERR_NOT_FOUND;
    }
    const char* type = d->getitemstring("Type");
    if (!type)
        return ERR_NOT_FOUND;
    int value = 0;
    if (control_type_of(type, &value) != 0) {
        os_object->printerror("gjfile_class::complete_controlinfo: param 'control/type' not legal");
        return ERR_NOT_FOUND;
    }
    info->type = value;
    memset(info->param, 0, sizeof info->param);
    read_ints(d, "Param", info->param, 32);
    return 0;
}

int gjfile_class::scan_mode(const char* section, int* cartridge, int* paper, int* quality) {
    // After "Mode": three fields joined by "_", each decimal digits or x/X
    // (any, -1), and nothing after the third.
    int values[3] = {0, 0, 0};
    const char* p = section && strlen(section) >= 4 ? section + 4 : nullptr;
    bool ok = p != nullptr && sc::strnicmp(section, "Mode", 4) == 0;
    for (int i = 0; ok && i < 3; ++i) {
        if (i > 0) {
            if (*p != '_') {
                ok = false;
                break;
            }
            ++p;
        }
        if (*p == 'x' || *p == 'X') {
            values[i] = -1;
            ++p;
        } else if (*p >= '0' && *p <= '9') {
            long v = 0;
            for (; *p >= '0' && *p <= '9' && v < 100000000L; ++p)
                v = v * 10 + (*p - '0');
            values[i] = static_cast<int>(v);
        } else {
            ok = false;
        }
    }
    if (!ok || *p) {
        os_object->printlogfile("gjfile::scan_mode failed: %s", section ? section : "");
        return ERR_INVALID;
    }
    *cartridge = values[0];
    *paper = values[1];
    *quality = values[2];
    return 0;
}

int gjfile_class::control_type_of(const char* keyword, int* type) {
    for (const auto& row : control_types)
        if (keyword && sc::stricmp(keyword, row.keyword) == 0) {
            *type = row.type;
            return 0;
        }
    return ERR_NOT_FOUND;
}

int gjfile_class::open_colormatch_file(const char* matchtable) {
    close_colormatch_file();
    colormatch_file_ = try_new<ini_class>();
    if (!colormatch_file_)
        return ERR_NO_MEMORY;
    char directory[256];
    os_object->copy_share_path(directory);
    os_class::add_path(directory, "colors");
    bool fits = build_path(path_, directory, matchtable ? matchtable : "", ".gjm");
    int result =
        fits && is_plain_name(matchtable) ? colormatch_file_->open(path_) : ERR_CANNOT_OPEN;
    if (result != 0) {
        os_object->printerror("gjfile_class::open_colormatch_file: could not open file");
        os_object->printlogfile("%s", path_);
    } else if (colormatch_file_->select_section("glimmerjet_match_table") != 0) {
        os_object->printerror("gjfile_class::open_colormatch_file: wrong file contents");
        result = ERR_NOT_FOUND;
    }
    if (result != 0)
        close_colormatch_file();
    return result;
}

void gjfile_class::close_colormatch_file() {
    delete colormatch_file_;
    colormatch_file_ = nullptr;
}

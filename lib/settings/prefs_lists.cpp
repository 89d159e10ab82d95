// Maintenance of the lists of the profiles directory: reloading them into
// the capability record, copying profile data files, removing profile
// installations and the user page sizes of pagesizes.lst.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/errors.h"
#include "foundation/ini.h"
#include "foundation/os.h"
#include "foundation/safe_file.h"
#include "foundation/stringlist.h"
#include "foundation/support.h"
#include "settings/gjfile.h"
#include "settings/gjfile_private.h"
#include "settings/prefs.h"

using sc = support_class;
using namespace gjfile_detail;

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
    os_object->copy_profiles_path(list);
    if (os_class::add_path(list, "profiles.lst") != 0)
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
    os_object->copy_profiles_path(list);
    if (os_class::add_path(list, "pagesizes.lst") != 0)
        return ERR_INVALID;
    ini_class ini;
    const char* header = "Glimmerjet_Pagesize_list";
    if (ini.open(list) != 0) {
        os_object->printlog("write_pagesizes: could not open pagesizes.lst");
        ini.create();
        ini.add_section(header);
    } else if (ini.select_section(header) != 0) {
        os_object->printlog("write_pagesizes: pagesizes.lst header not found");
        ini.close();
        ini.create();
        ini.add_section(header);
    }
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

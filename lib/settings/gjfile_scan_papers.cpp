// gjfile_class: the selection-dependent scans (papers and installed printer
// profiles for a cartridge, print modes for a cartridge and a paper) and the
// mapping of paper classes and profiles to description papers.
#include <cstring>

#include "foundation/ini.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/gjfile.h"
#include "settings/gjfile_private.h"

using sc = support_class;
using namespace gjfile_detail;

namespace {

// "NoMode<c>_<p>" with two decimal numbers.
bool parse_nomode(const char* section, int* cartridge, int* paper) {
    // The prefix is matched without regard to case, and the rest must be exactly two decimal
    // numbers joined by an underscore: "nomode2_15" gives cartridge 2 and paper 15.
    if (sc::strnicmp(section, "NoMode", 6) != 0)
        return false;
    const char* p = section + 6;
    int values[2];
    for (int i = 0; i < 2; ++i) {
        // The underscore is consumed only before the second number, as the increment runs only
        // when i is 1.
        if (i == 1 && *p++ != '_')
            return false;
        if (*p < '0' || *p > '9')
            return false;
        long v = 0;
        // The bound stops the loop once v has nine significant digits, so v never exceeds
        // 999999999 and fits an int. A further digit stays unread and fails the next test:
        // "NoMode1234567890_1" stops at 123456789 and finds '0' where '_' must be.
        for (; *p >= '0' && *p <= '9' && v < 100000000L; ++p)
            v = v * 10 + (*p - '0');
        values[i] = static_cast<int>(v);
    }
    // Trailing text rejects the name. The outputs are written only after this test, so a caller's
    // variables keep their values on failure.
    if (*p)
        return false;
    *cartridge = values[0];
    *paper = values[1];
    return true;
}

// Only the prefix is tested here; scan_mode then parses the numbers and can still refuse the
// section. "NoMode" sections do not match, since they do not begin with "Mode".
bool is_mode_section(const char* section) {
    return sc::strnicmp(section, "Mode", 4) == 0;
}

// True when an item of the current section has `value` (or, with
// accept_all, "_all_") among its params, compared without regard to case.
bool item_has_value(ini_class* ini, const char* item, const char* value, bool accept_all) {
    if (ini->select_item(item) != 0)
        return false;
    for (const char* p = ini->first_param(); p; p = ini->next_param())
        if (sc::stricmp(p, value) == 0 || (accept_all && sc::stricmp(p, "_all_") == 0))
            return true;
    return false;
}

// Gives an empty string for a missing item, so the text fields of a profile entry are never null.
const char* text_or_empty(ini_class* ini, const char* item) {
    const char* t = item_text(ini, item);
    return t ? t : "";
}

} // namespace

// Fills caps->papers in stages: description papers, then installed profiles, then the has_modes
// flags, and for a specific cartridge the removal of papers without modes. A non-zero check also
// verifies each description paper's Match section in a colour-match file. On an error the entries
// read so far stay in caps.
int gjfile_class::scan_papers(int cartridge, printer_caps* caps, int check, const char* config) {
    if (!description_) {
        os_object->printerror("gjfile_class::scan_papers: no description open");
        return ERR_INVALID;
    }
    ini_class* d = description_;
    d->set_name("gjfile_class::scan_papers");
    caps->num_papers = 0;
    if (check) {
        int index = 0;
        // One colour-match file serves the whole scan. For cartridge -1 it is that of the second
        // cartridge if there are several, else the first. A given number that is not in the list
        // leaves index at 0.
        if (cartridge == -1) {
            index = caps->num_cartridges > 1 ? 1 : 0;
        } else {
            for (int i = 0; i < caps->num_cartridges; ++i)
                if (caps->cartridges[i].number == cartridge)
                    index = i;
        }
        const char* table = caps->num_cartridges > 0 ? caps->cartridges[index].matchtable : "";
        int result = caps->num_cartridges > 0 ? open_colormatch_file(table) : ERR_NOT_FOUND;
        if (result != 0) {
            os_object->printfatal("gjfile::scan_papers: color match file not found:%s", table);
            return result;
        }
    }
    int result = 0;
    int n = 0;
    const char* s = d->first_section();
    // s is declared outside the loop because log_full_list needs the section where the walk
    // stopped. It is null if the list filled up on the last section.
    for (; s && caps->num_papers < CAPS_MAX_PAPERS; s = d->next_section()) {
        if (!numbered_section(s, "Paper", &n))
            continue;
        paper_entry& e = caps->papers[caps->num_papers];
        memset(&e, 0, sizeof e);
        // A description paper is its own base paper; a profile gets its base from its paper class
        // in scan_profiles. The mode matching below compares base_paper, not number.
        e.number = e.base_paper = n;
        e.cartridge = e.quality = e.max_ink = -1;
        // The memset left these pointers null. Description papers have no profile data, so they
        // get empty strings, as profiles do for absent items.
        e.file = e.printer = e.ordernumber = e.user = e.email = e.papername = e.manufacturer =
            e.inkname = e.inkmanufacturer = e.iccfilename = e.iccdescription = e.icccopyright =
                e.creationdate = e.linearizationdate = e.paperclass = "";
        e.name = d->getitemstring("Name");
        // Match is read only if Name exists. If either is missing, the scan ends with an error
        // instead of skipping the paper.
        e.match = e.name ? d->getitemstring("Match") : nullptr;
        if (!e.name || !e.match) {
            result = ERR_NOT_FOUND;
            break;
        }
        read_int(d, "Param", &e.mediacode);
        read_int(d, "Mirror", &e.mirror);
        if (check) {
            ini_class* cm = colormatch_file_;
            if (cm->select_section(e.match) != 0) {
                os_object->printfatal("gjfile::scan_papers: match section not found:%s in %s",
                                      e.match, path_);
                result = ERR_NOT_FOUND;
                break;
            }
            int32_t format = 0;
            int32_t channels[16];
            int count = read_ints(cm, "Channels", channels, 16);
            // channels stays 0 from the memset unless Format is positive and Channels holds at
            // least one value; then it is the number of values, at most 16.
            if (read_int(cm, "Format", &format) > 0 && format > 0 && count > 0)
                e.channels = count;
        }
        ++caps->num_papers;
    }
    if (caps->num_papers >= CAPS_MAX_PAPERS)
        log_full_list(d, s, "Paper", "gjfile_class::scan_papers", CAPS_MAX_PAPERS);
    // The errors inside the loop break instead of returning, so that the colour-match file is
    // closed here in those cases too.
    if (check)
        close_colormatch_file();
    if (result != 0)
        return result;

    // Profiles are appended after the description papers and share the CAPS_MAX_PAPERS limit with
    // them. This must come before the flags are computed, so that profiles get has_modes as well.
    if (profile_list_) {
        result = scan_profiles(caps, config);
        if (result != 0)
            return result;
    }

    // Has-modes flags: set by the Mode sections for this cartridge (or for
    // any), cleared by NoMode sections of this cartridge.
    for (int i = 0; i < caps->num_papers; ++i)
        caps->papers[i].has_modes = 0;
    int c = 0, p = 0, q = 0;
    for (const char* s = d->first_section(); s; s = d->next_section()) {
        if (is_mode_section(s)) {
            if (scan_mode(s, &c, &p, &q) != 0)
                continue;
            // A section for any cartridge (-1) counts for each request. One for a given cartridge
            // counts only if that cartridge was asked for, so a request with -1 sees just the
            // sections for any cartridge.
            if (c != -1 && (cartridge == -1 || c != cartridge))
                continue;
            for (int i = 0; i < caps->num_papers; ++i)
                if (p == -1 || caps->papers[i].base_paper == p)
                    caps->papers[i].has_modes = 1;
        }
    }
    // A separate pass after the Mode sections lets a NoMode entry win wherever it stands in the
    // file. Parsed numbers are never negative, so a request with cartridge -1 clears nothing.
    for (const char* s = d->first_section(); s; s = d->next_section()) {
        if (!parse_nomode(s, &c, &p) || c != cartridge)
            continue;
        for (int i = 0; i < caps->num_papers; ++i)
            if (caps->papers[i].base_paper == p)
                caps->papers[i].has_modes = 0;
    }
    // Compacts the array in place and keeps its order; kept never passes i, so no unread entry is
    // overwritten. For cartridge -1 the list stays whole and has_modes alone tells the papers
    // apart.
    if (cartridge != -1) {
        int kept = 0;
        for (int i = 0; i < caps->num_papers; ++i)
            if (caps->papers[i].has_modes)
                caps->papers[kept++] = caps->papers[i];
        caps->num_papers = kept;
    }
    return 0;
}

// Installed printer profiles of this model (and configuration) as papers.
int gjfile_class::scan_profiles(printer_caps* caps, const char* config) {
    // Maps item names to the text fields of paper_entry through member pointers, so a further text
    // item needs only a row here.
    static const struct {
        const char* item;
        const char* paper_entry::*field;
    } profile_texts[] = {
        {"File", &paper_entry::file},
        {"Ordernumber", &paper_entry::ordernumber},
        {"User", &paper_entry::user},
        {"Email", &paper_entry::email},
        {"Papername", &paper_entry::papername},
        {"Manufacturer", &paper_entry::manufacturer},
        {"Inkname", &paper_entry::inkname},
        {"Inkmanufacturer", &paper_entry::inkmanufacturer},
        {"ICCfilename", &paper_entry::iccfilename},
        {"ICCdescription", &paper_entry::iccdescription},
        {"ICCcopyright", &paper_entry::icccopyright},
        {"Creationdate", &paper_entry::creationdate},
        {"Linearizationdate", &paper_entry::linearizationdate},
        {"Paperclass", &paper_entry::paperclass},
    };
    ini_class* list = profile_list_;
    list->set_name("gjfile_class::scan_profiles");
    int n = 0;
    const char* s = list->first_section();
    for (; s && caps->num_papers < CAPS_MAX_PAPERS; s = list->next_section()) {
        if (!numbered_section(s, "Profile", &n))
            continue;
        const char* printer = item_text(list, "Printer");
        // A profile without a Printer item ends the walk; the profiles found before it are kept
        // and the result is still 0.
        if (!printer)
            break;
        if (sc::stricmp(printer, printer_name_) != 0)
            continue;
        // A profile is installed for the configurations its Config values
        // name, or for all with "_all_" or without a Config item.
        if (config && list->select_item("Config") == 0 &&
            !item_has_value(list, "Config", config, true))
            continue;
        paper_entry& e = caps->papers[caps->num_papers];
        memset(&e, 0, sizeof e);
        // profile2paper looks up a Profile section only for numbers from 1000 up; lower ones it
        // takes as description papers.
        e.number = n;
        e.name = list->getitemstring("Name");
        if (!e.name)
            return ERR_NOT_FOUND;
        e.match = "";
        for (const auto& t : profile_texts)
            e.*t.field = text_or_empty(list, t.item);
        e.printer = printer;
        e.channels = 0;
        read_int(list, "Numchannels", &e.channels);
        read_int(list, "Mediacode", &e.mediacode);
        // Here and below the default is stored first and stands if the item is absent.
        e.profile_state = 2;
        read_int(list, "Profilestate", &e.profile_state);
        e.cartridge = e.quality = -1;
        read_int(list, "Cartridge", &e.cartridge);
        read_int(list, "Quality", &e.quality);
        e.max_ink = 300;
        read_int(list, "ProfileMaxInk", &e.max_ink);
        read_int(list, "Profile3C", &e.profile_3c);
        e.mirror = 0;
        // This selects the Paperclass section in description_, so it must not run in the middle of
        // a walk over that file. scan_papers has finished its first walk by now and starts the
        // next ones from first_section.
        e.base_paper = paperclass2paper(item_text(list, "Paperclass"));
        ++caps->num_papers;
    }
    if (caps->num_papers >= CAPS_MAX_PAPERS)
        log_full_list(list, s, "Profile", "gjfile_class::scan_profiles", CAPS_MAX_PAPERS);
    return 0;
}

// Collects modes in two passes, generic ones and then those tied to a paper, so that a paper's own
// mode can override a generic one. For cartridge or paper, -1 means no restriction.
int gjfile_class::scan_modes(int cartridge, int paper, printer_caps* caps, int check) {
    if (!description_) {
        os_object->printerror("gjfile_class::scan_modes: no description open");
        return ERR_INVALID;
    }
    ini_class* d = description_;
    caps->num_modes = 0;
    // A profile number becomes its description paper, while -1 passes through unchanged. It is
    // resolved before the walks because the lookup can select another section of description_.
    int base = profile2paper(paper);
    const char* id = caps->id ? caps->id : "";
    // The colour-match file that holds the curves of a mode for a cartridge.
    auto matchtable_of = [caps, check](int c) -> const char* {
        // A null table makes read_mode skip the check of the curves section.
        if (!check || caps->num_cartridges <= 0)
            return nullptr;
        int index = c >= 0 && c < caps->num_cartridges ? c : 0;
        return caps->cartridges[index].matchtable;
    };
    int c = 0, p = 0, q = 0;
    // Generic modes (any paper) first, in file order.
    const char* s = d->first_section();
    for (; s && caps->num_modes < CAPS_MAX_MODES; s = d->next_section()) {
        if (!is_mode_section(s) || scan_mode(s, &c, &p, &q) != 0)
            continue;
        if (p != -1 || !(c == cartridge || c == -1 || cartridge == -1))
            continue;
        mode_entry m;
        // read_mode reads from the section the walk stands on. A mode that cannot be read is left
        // out and the scan goes on.
        if (read_mode(&m, id, matchtable_of(c)) != 0)
            continue;
        m.cartridge = c;
        m.paper = -1;
        m.quality = q;
        caps->modes[caps->num_modes++] = m;
    }
    if (caps->num_modes >= CAPS_MAX_MODES)
        log_full_list(d, s, "Mode", "gjfile_class::scan_modes", CAPS_MAX_MODES);
    // Paper modes replace the earlier mode of the same quality number.
    for (const char* s = d->first_section(); s; s = d->next_section()) {
        if (!is_mode_section(s) || scan_mode(s, &c, &p, &q) != 0)
            continue;
        if (p == -1 || !(c == cartridge || c == -1 || cartridge == -1))
            continue;
        if (base != -1 && p != base)
            continue;
        mode_entry m;
        if (read_mode(&m, id, matchtable_of(c)) != 0)
            continue;
        m.cartridge = c;
        m.paper = p;
        m.quality = q;
        int slot = -1;
        // Replacement applies only when one paper is asked for. With base 5, a mode of paper 5 and
        // quality 3 takes the slot of the generic quality 3 and keeps its position. With -1, modes
        // of different papers may share a quality, so they are appended.
        if (base != -1)
            for (int i = 0; i < caps->num_modes && slot < 0; ++i)
                if (caps->modes[i].quality == q)
                    slot = i;
        if (slot >= 0) {
            // Replacing needs no free slot, which is why this pass runs on even when the list is
            // full; only appending is then refused.
            caps->modes[slot] = m;
        } else if (caps->num_modes < CAPS_MAX_MODES) {
            caps->modes[caps->num_modes++] = m;
        }
    }
    return 0;
}

// Reads the current section of description_ into a local entry and copies it to *mode only on
// success, so the caller's entry is untouched on failure. The caller fills in cartridge, paper and
// quality, which come from the section name; level comes from the Quality item.
int gjfile_class::read_mode(mode_entry* mode, const char* model_id, const char* matchtable) {
    static const struct {
        const char* item;
        const char* item_message;
        const char* x_message;
        const char* y_message;
        int32_t mode_entry::*x;
        int32_t mode_entry::*y;
    } resolutions[] = {
        {"ApplicationDPI", "gjfile_class::read_mode: item 'applicationdpi' not found",
         "gjfile_class::read_mode: param 'xapplicationdpi' not found",
         "gjfile_class::read_mode: param 'yapplicationdpi' not found", &mode_entry::appdpi_x,
         &mode_entry::appdpi_y},
        {"PrinterDPI", "gjfile_class::read_mode: item 'printerdpi' not found",
         "gjfile_class::read_mode: param 'xprinterdpi' not found",
         "gjfile_class::read_mode: param 'yprinterdpi' not found", &mode_entry::printerdpi_x,
         &mode_entry::printerdpi_y},
    };
    ini_class* d = description_;
    d->set_name("gjfile_class::read_mode");
    mode_entry m;
    memset(&m, 0, sizeof m);
    long level = 0;
    if (d->getitemint("Quality", &level) != 0)
        return ERR_NOT_FOUND;
    m.level = static_cast<int32_t>(level);
    m.name = d->getitemstring("Name");
    if (!m.name)
        return ERR_NOT_FOUND;
    m.description = d->getitemstring("Description");
    if (!m.description)
        return ERR_NOT_FOUND;
    for (const auto& r : resolutions) {
        int32_t xy[2];
        int got = read_ints(d, r.item, xy, 2);
        // read_ints gives a negative count for a missing item, else the number of values read. A
        // PrinterDPI item with one value gives 1 and so the message about the y value.
        if (got < 2) {
            os_object->printerror("%s", got < 0    ? r.item_message
                                        : got == 0 ? r.x_message
                                                   : r.y_message);
            return ERR_NOT_FOUND;
        }
        m.*r.x = xy[0];
        m.*r.y = xy[1];
    }
    m.curves = d->getitemstring("Curves");
    if (!m.curves)
        return ERR_NOT_FOUND;
    if (matchtable) {
        int result = open_colormatch_file(matchtable);
        if (result != 0) {
            os_object->printfatal("gjfile::scan_papers: color match file not found:%s", matchtable);
            return result;
        }
        result = colormatch_file_->select_section(m.curves);
        if (result != 0)
            os_object->printfatal("gjfile::read_mode: curves section not found:%s in %s module %s",
                                  m.curves, path_, model_id ? model_id : "");
        // Closed before the result is tested, so that a missing curves section does not leave the
        // file open.
        close_colormatch_file();
        if (result != 0)
            return ERR_NOT_FOUND;
    }
    *mode = m;
    return 0;
}

// Looks the class up by name in the Paperclass section of the description, then falls back to the
// "default" item, and gives 0 if neither has a value. It changes the current section of
// description_.
int gjfile_class::class2paper(int paperclass) {
    ini_class* d = description_;
    if (!d || d->select_section("Paperclass") != 0) {
        os_object->printlogfile("gjfile::class2paper: 'paperclass' section not found");
        return 0;
    }
    int32_t paper = 0;
    if (read_int(d, paperclass_name(paperclass), &paper) > 0)
        return paper;
    os_object->printlogfile("gjfile::class2paper: paperclass item %d not found", paperclass);
    if (read_int(d, "default", &paper) > 0)
        return paper;
    os_object->printlogfile("gjfile::class2paper: paperclass item 'default' not found");
    return 0;
}

// Accepts a paper number or a class word. "12" gives paper 12 directly, a known word goes through
// class2paper, and a null text counts as PAPERCLASS_OTHER.
int gjfile_class::paperclass2paper(const char* text) {
    if (!text)
        return class2paper(PAPERCLASS_OTHER);
    // A paper number, written as such.
    bool digits = text[0] != 0;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9')
            digits = false;
    if (digits) {
        long value = strtol(text, nullptr, 10);
        if (value > 0 || text[0] == '0')
            return static_cast<int>(value);
    }
    for (int value = 0;; ++value) {
        // The loop relies on paperclass_name returning "default" after the last class; that ends
        // it. Unknown or empty text thus ends up at the description's default paper.
        const char* word = paperclass_name(value);
        if (sc::stricmp(word, "default") == 0)
            return class2paper(value);
        if (sc::stricmp(word, text) == 0)
            return class2paper(value);
    }
}

// Turns a paper number into a description paper and, for a profile, also reports its details. Each
// output pointer may be null; the numeric ones get their defaults first, so they are set on every
// return.
int gjfile_class::profile2paper(int number, char* file, int* cartridge, int* quality,
                                int* linearization, int* nodata) {
    if (cartridge)
        *cartridge = -1;
    if (quality)
        *quality = -1;
    if (linearization)
        *linearization = 0;
    if (nodata)
        *nodata = 0;
    // Numbers below 1000, -1 included, are not profiles and are returned as they are.
    if (number < 1000)
        return number;
    ini_class* list = profile_list_;
    char section[32];
    snprintf(section, sizeof section, "Profile%d", number);
    if (!list || list->select_section(section) != 0)
        return 0;
    const char* f = item_text(list, "File");
    // file must have room for 256 characters. It is not written when the profile has no File item
    // or is not found.
    if (file && f)
        copy_text(file, f, 256);
    int32_t value = 0;
    if (cartridge && read_int(list, "Cartridge", &value) > 0)
        *cartridge = value;
    if (quality && read_int(list, "Quality", &value) > 0)
        *quality = value;
    // linearization receives the masked bit itself, not necessarily 1, while nodata is 1 exactly
    // when the data bit is clear. Without a Profilestate item both stay 0.
    if (read_int(list, "Profilestate", &value) > 0) {
        if (linearization)
            *linearization = value & PROFILESTATE_LINEARIZATION;
        if (nodata)
            *nodata = (value & PROFILESTATE_DATA) ? 0 : 1;
    }
    return paperclass2paper(item_text(list, "Paperclass"));
}

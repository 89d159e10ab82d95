// The configuration's values as CUPS option text, and PPD option values
// (from a queue's PPD defaults or a user's saved options) read back into the
// settings.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "foundation/ini.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/gjfile.h"
#include "settings/prefs.h"
#include "spooler/ppdfile.h"

namespace {
using sc = support_class;

enum rounding { ROUND_NONE, ROUND_FIVES, ROUND_TENS, ROUND_TWENTIES };

// The numeric items of the option text, in order.
struct numeric_item {
    const char* name;
    int item;
    rounding round;
};
const numeric_item numeric_items[] = {
    {"orvaColorCorrection", GJI_VERACOLOR, ROUND_NONE},
    {"orvaUserColor", GJI_USERCOLOR, ROUND_NONE},
    {"orvaMirror", GJI_MIRROR, ROUND_NONE},
    {"orvaDuplexAdjust", GJI_DUPLEX_ADJUST, ROUND_NONE},
    {"orvaBrightness", GJI_BRIGHTNESS, ROUND_FIVES},
    {"orvaContrast", GJI_CONTRAST, ROUND_FIVES},
    {"orvaGamut", GJI_COLORSATURATION, ROUND_TENS},
    {"orvaIntensity", GJI_INKVOLUME, ROUND_TENS},
    {"orvaGamma", GJI_SCREENGAMMA, ROUND_TWENTIES},
    {"orvaColorY", GJI_INTENSITY_Y, ROUND_FIVES},
    {"orvaColorC", GJI_INTENSITY_C, ROUND_FIVES},
    {"orvaColorM", GJI_INTENSITY_M, ROUND_FIVES},
    {"orvaColorK", GJI_INTENSITY_K, ROUND_FIVES},
};

int rounded(rounding r, int v) {
    switch (r) {
    case ROUND_FIVES:
        return ppdfile_class::round_to_fives(v);
    case ROUND_TENS:
        return ppdfile_class::round_to_tens(v);
    case ROUND_TWENTIES:
        return ppdfile_class::round_to_twenties(v);
    default:
        return v;
    }
}

// How a value of the defaults set is applied to its item.
enum apply_kind {
    APPLY_LIST,       // first entry whose key matches the value
    APPLY_CUSTOM,     // "Custom<n>": the id n, else as APPLY_LIST
    APPLY_RESOLUTION, // quality by ghostscript resolution
    APPLY_DUPLEX,     // value-name tables, then set_item_id or set_item_value
    APPLY_COLORMODE,
    APPLY_DITHERING,
    APPLY_PREVIEW,
    APPLY_DUPLEXMODE,
    APPLY_INTENT,
    APPLY_NUMBER, // a decimal number, set_item_value
    APPLY_NUMBER_X100,
};

struct default_row {
    const char* name;
    int item;
    apply_kind kind;
};

// The rows before the driver settings, in the order they are applied:
// driver, cartridge and paper come first because setting them rescans the
// lists of the rows after them.
const default_row leading_rows[] = {
    {"PrinterDriver", GJI_DRIVER, APPLY_LIST},
    {"CartridgeType", GJI_CARTRIDGE, APPLY_LIST},
    {"MediaType", GJI_PAPER, APPLY_CUSTOM},
    {"PageSize", GJI_PAGESIZE, APPLY_CUSTOM},
    {"Resolution", GJI_QUALITY, APPLY_RESOLUTION},
    {"InputSlot", GJI_FEED, APPLY_LIST},
    {"OutputBin", GJI_TRAY, APPLY_LIST},
    {"Duplex", GJI_DUPLEX, APPLY_DUPLEX},
    {"ColorModel", GJI_COLORMODE, APPLY_COLORMODE},
    {"Dithering", GJI_DITHERING, APPLY_DITHERING},
    {"Preview", GJI_PREVIEW, APPLY_PREVIEW},
    {"DuplexAdvanced", GJI_DUPLEX_ADVANCED, APPLY_DUPLEXMODE},
};

// The rows after the driver settings.
const default_row trailing_rows[] = {
    {"ColorCorrection", GJI_VERACOLOR, APPLY_NUMBER},
    {"UserColor", GJI_USERCOLOR, APPLY_NUMBER},
    {"Mirror", GJI_MIRROR, APPLY_NUMBER},
    {"DuplexAdjust", GJI_DUPLEX_ADJUST, APPLY_NUMBER},
    {"Gamut", GJI_COLORSATURATION, APPLY_NUMBER},
    {"Intensity", GJI_INKVOLUME, APPLY_NUMBER},
    {"Gamma", GJI_SCREENGAMMA, APPLY_NUMBER},
    {"Brightness", GJI_BRIGHTNESS, APPLY_NUMBER},
    {"Contrast", GJI_CONTRAST, APPLY_NUMBER},
    {"ColorY", GJI_INTENSITY_Y, APPLY_NUMBER},
    {"ColorM", GJI_INTENSITY_M, APPLY_NUMBER},
    {"ColorC", GJI_INTENSITY_C, APPLY_NUMBER},
    {"ColorK", GJI_INTENSITY_K, APPLY_NUMBER},
    {"InklimitY", GJI_LIMIT_Y, APPLY_NUMBER},
    {"InklimitM", GJI_LIMIT_M, APPLY_NUMBER},
    {"InklimitC", GJI_LIMIT_C, APPLY_NUMBER},
    {"InklimitK", GJI_LIMIT_K, APPLY_NUMBER},
    {"Inklimit", GJI_INKLIMIT, APPLY_NUMBER},
    {"Colorspace", GJI_COLORSPACE, APPLY_NUMBER},
    {"CMYKspace", GJI_CMYKSPACE, APPLY_NUMBER},
    {"Intent", GJI_INTENT, APPLY_INTENT},
    {"RefLight", GJI_REFLIGHT, APPLY_NUMBER_X100},
    {"GreyToneA", GJI_GREYTONE_A, APPLY_NUMBER},
    {"GreyToneB", GJI_GREYTONE_B, APPLY_NUMBER},
    {"UCR", GJI_UCR, APPLY_NUMBER},
    {"TAC", GJI_TAC, APPLY_NUMBER},
    {"BrightC", GJI_BRIGHT_C, APPLY_NUMBER},
    {"BrightM", GJI_BRIGHT_M, APPLY_NUMBER},
};

// The first parameter of the item of a name (any letter case) in the
// selected section, or null: the first item of the name, as select_item
// finds it. The section is walked once; the defaults are looked up by some
// sixty names.
class defaults_index {
  public:
    explicit defaults_index(ini_class* ini) {
        for (const char* name = ini->first_item(); name; name = ini->next_item())
            values_.emplace(folded(name), ini->first_param());
    }
    const char* find(const char* name) const {
        auto it = values_.find(folded(name));
        return it == values_.end() ? nullptr : it->second;
    }

  private:
    static std::string folded(const char* text) {
        std::string out(text);
        for (char& c : out)
            c = static_cast<char>(sc::ascii_tolower(c));
        return out;
    }
    std::unordered_map<std::string, const char*> values_;
};

// A value that begins with a decimal integer.
bool read_number(const char* text, int* out) {
    return sscanf(text, "%d", out) == 1;
}

prefs_item as_item(int item) {
    return static_cast<prefs_item>(item);
}

// The first entry whose key stands for the value. A choice name carries
// at most two suffixes: "$n" that keeps it distinct and "_n" of a paper's
// channels or a cartridge's colour flag.
void apply_list(prefs_class* prefs, int item, const char* value) {
    std::string bare(value);
    size_t n = bare.size();
    bool two = n > 4 && bare[n - 2] == '_' && bare[n - 4] == '$';
    if (two)
        bare.resize(n - 2);
    int count = prefs->get_item_count(as_item(item));
    for (int i = 0; i < count; ++i) {
        if (gjfile_class::ppd_name_equal(bare.c_str(),
                                         prefs->get_itemval_name(as_item(item), i, 0)) == 0) {
            prefs->set_item_value(as_item(item), i);
            return;
        }
    }
}

// The first value whose value-name word stands for the text.
int find_word(const char* (*word)(int), int count, const char* value) {
    for (int i = 0; i < count; ++i)
        if (gjfile_class::ppd_name_equal(value, word(i)) == 0)
            return i;
    return -1;
}

// Selects the n-th quality (from 0) whose ghostscript resolution is x, y:
// n is the one that names of earlier releases carry, else the print mode
// option's value (mode, null when absent; a name of an earlier release is
// the user's own choice and wins over a print mode of the queue's
// defaults); the first quality of that resolution when there is no n-th,
// and the quality stays as it was when there is none at all.
void apply_resolution(prefs_class* prefs, const char* value, const char* mode) {
    int x = 0, y = 0, n = 0;
    if (sscanf(value, "%dx%dx%d", &x, &y, &n) == 3) {
        // "<x>x<y>x<n>dpi"
    } else if (sscanf(value, "%dx%ddpi_%d", &x, &y, &n) == 3) {
        // "<x>x<y>dpi_<n>"
    } else if (sscanf(value, "%dx%ddpi", &x, &y) == 2) {
        // "0<x>x<y>dpi": each leading zero counts one further mode.
        n = static_cast<int>(std::strspn(value, "0"));
    } else {
        return;
    }
    int chosen = 0;
    const bool plain = n == 0 && std::strchr(value, '_') == nullptr;
    if (plain && mode && read_number(mode, &chosen) && chosen >= 0)
        n = chosen;
    const int remembered = prefs->get_item_value(GJI_QUALITY);
    const int count = prefs->get_item_count(GJI_QUALITY);
    int found = -1, first = -1, seen = 0;
    for (int i = 0; i < count && found < 0; ++i) {
        prefs->set_item_value(GJI_QUALITY, i);
        if (prefs->get_item_value(GJI_GS_XDPI) == x && prefs->get_item_value(GJI_GS_YDPI) == y) {
            if (seen == 0)
                first = i;
            if (seen == n)
                found = i;
            ++seen;
        }
    }
    prefs->set_item_value(GJI_QUALITY, found >= 0 ? found : first >= 0 ? first : remembered);
}

// mode: the print mode option's value (APPLY_RESOLUTION), null when absent.
void apply_row(prefs_class* prefs, const default_row& row, const char* value,
               const char* mode = nullptr) {
    const prefs_item item = as_item(row.item);
    int n = 0;
    switch (row.kind) {
    case APPLY_LIST:
        apply_list(prefs, row.item, value);
        break;
    case APPLY_CUSTOM:
        // User sizes and installed profiles have ids from 1000 on; a smaller
        // number is a description name such as "Custom 2" ("Custom2").
        if (sc::strnicmp(value, "Custom", 6) == 0 && read_number(value + 6, &n) && n >= 1000)
            prefs->set_item_id(item, n);
        else
            apply_list(prefs, row.item, value);
        break;
    case APPLY_RESOLUTION:
        apply_resolution(prefs, value, mode);
        break;
    case APPLY_DUPLEX:
        if ((n = find_word(gjfile_class::duplex_name, prefs->get_item_count(item), value)) >= 0)
            prefs->set_item_id(item, n);
        break;
    case APPLY_COLORMODE:
        if ((n = find_word(gjfile_class::colormode_name, prefs->get_item_count(item), value)) >= 0)
            prefs->set_item_value(item, n);
        break;
    case APPLY_DITHERING:
        if ((n = find_word(gjfile_class::dithering_name, prefs->get_item_count(item), value)) >= 0)
            prefs->set_item_id(item, n);
        break;
    case APPLY_PREVIEW:
        if ((n = find_word(gjfile_class::preview_name, prefs->get_item_count(item), value)) >= 0)
            prefs->set_item_id(item, n);
        break;
    case APPLY_DUPLEXMODE:
        if ((n = find_word(gjfile_class::duplexmode_name, prefs->get_item_count(item), value)) >= 0)
            prefs->set_item_id(item, n);
        break;
    case APPLY_INTENT:
        if ((n = find_word(gjfile_class::intent_name, prefs->get_item_count(item), value)) >= 0)
            prefs->set_item_value(item, n);
        break;
    case APPLY_NUMBER:
        if (read_number(value, &n))
            prefs->set_item_value(item, n);
        break;
    case APPLY_NUMBER_X100:
        if (read_number(value, &n))
            prefs->set_item_value(item, n * 100);
        break;
    }
}

} // namespace

int ppdfile_class::build_option_string() {
    option_text_[0] = 0;
    if (!prefs_)
        return 0;
    std::string text;
    auto item = [&text](const char* name, const char* value) {
        text += std::string(" -o ") + name + "='" + value + "'";
    };
    count_ppd_resolutions();
    // The choice of the PPD (a user size is "Custom<n>" there).
    item("PageSize", pagesize_choice(prefs_->get_item_id(GJI_PAGESIZE)));
    item("Resolution", resolution_count_ > 0 ? resolutions_[default_resolution_].name : "");
    if (print_mode_count() > 1)
        item(PPD_PRINT_MODE_OPTION,
             std::to_string(resolutions_[default_resolution_].duplicate).c_str());
    item("orvaColorModel", gjfile_class::colormode_name(prefs_->get_item_id(GJI_COLORMODE)));
    item("orvaDithering", gjfile_class::dithering_name(prefs_->get_item_id(GJI_DITHERING)));
    if (caps_->num_papers > 1)
        item("MediaType", mediatype_choice(prefs_->get_item_id(GJI_PAPER)));
    if (caps_->num_cartridges > 1)
        item("InkType", inktype_choice(prefs_->get_item_id(GJI_CARTRIDGE)));
    if (caps_->num_feeds > 1)
        item("InputSlot", feed_keyword(prefs_->get_item_id(GJI_FEED)));
    if (caps_->num_trays > 1)
        item("OutputBin", tray_keyword(prefs_->get_item_id(GJI_TRAY)));
    if (caps_->num_duplex > 1)
        item("Duplex", gjfile_class::duplex_name(prefs_->get_item_id(GJI_DUPLEX)));
    for (const numeric_item& n : numeric_items) {
        text += std::string(" -o ") + n.name + "=" +
                std::to_string(rounded(n.round, prefs_->get_item_value(as_item(n.item))));
    }
    int settings = prefs_->get_item_count(GJI_SETTINGS);
    for (int i = 0; i < settings && i < CAPS_MAX_SETTINGS; ++i) {
        char letter = static_cast<char>('A' + prefs_->get_itemval_id(GJI_SETTINGS, i));
        text += std::string(" -o orvaSetting") + letter + "=" +
                std::to_string(prefs_->get_item_id(as_item(GJI_SETTING + i)));
    }
    if (text.size() >= sizeof option_text_) {
        os_object->printerror("ppdfile::build_option_string: option text too long");
        text.resize(sizeof option_text_ - 1);
    }
    sc::strncpy(option_text_, text.c_str(), sizeof option_text_);
    return 0;
}

int ppdfile_class::read_defaults(prefs_class* prefs, ini_class* ini) {
    if (!prefs || !ini || ini->select_section("Defaults") != 0)
        return ERR_INVALID;
    const defaults_index defaults(ini);

    for (const default_row& row : leading_rows) {
        const char* value = defaults.find(row.name);
        // InkType stands for CartridgeType only when that is absent.
        if (!value && row.item == GJI_CARTRIDGE)
            value = defaults.find("InkType");
        // The print mode option's name without the maker prefix, as the
        // defaults set has it.
        static const char* const mode_name = &PPD_PRINT_MODE_OPTION[4]; // after "orva"
        const char* mode = row.kind == APPLY_RESOLUTION ? defaults.find(mode_name) : nullptr;
        if (value)
            apply_row(prefs, row, value, mode);
    }

    for (int i = 0; i < CAPS_MAX_SETTINGS; ++i) {
        if (i >= prefs->get_item_count(GJI_SETTINGS))
            break;
        char name[16];
        snprintf(name, sizeof name, "Setting%c",
                 static_cast<char>('A' + prefs->get_itemval_id(GJI_SETTINGS, i)));
        const char* value = defaults.find(name);
        int n = 0;
        if (value && read_number(value, &n))
            prefs->set_item_id(as_item(GJI_SETTING + i), n);
    }

    for (const default_row& row : trailing_rows) {
        const char* value = defaults.find(row.name);
        if (value)
            apply_row(prefs, row, value);
    }
    return 0;
}

// The language list and the texts of one language.
#include "locale.h"

#include <cstring>

#include "errors.h"
#include "os.h"
#include "support.h"

namespace {

// Finds, opens and reads two kinds of ini file: a list of languages and the texts of one language.
// Both are looked up through the same two-directory search, but each has its own cursor object, so
// walking the list does not disturb the open texts. The list getters serve fixed English values
// until open_languages has loaded a list. Text lookups need open and then a successful
// select_section; before that they return the caller's default.
const char locale_dir[] = "locale";
const char list_name[] = "languages.loc";
const char list_section[] = "languages";
// The code goes between these two: "de" gives "glimmerjet_de.loc".
const char file_prefix[] = "glimmerjet_";
const char file_suffix[] = ".loc";

} // namespace

locale_class::locale_class() : strings_(nullptr), languages_(nullptr), open_(0), section_found_(0) {
    path_[0] = 0;
}

locale_class::~locale_class() {
    close();
    delete languages_;
}

int locale_class::open_in_locale_dirs(ini_class* ini, const char* name) {
    char share[256];
    os_object->copy_share_path(share);
    // This code stands only if neither path is short enough to try; otherwise the last attempt
    // decides what is returned.
    int rc = ERR_CANNOT_OPEN;
    // A path that would not fit whole is not tried: cut, it would name
    // another file.
    if (std::strlen(share) + std::strlen(locale_dir) + std::strlen(name) + 2 < sizeof path_) {
        support_class::strncpy(path_, share, sizeof path_);
        os_class::add_path(path_, locale_dir);
        os_class::add_path(path_, name);
        rc = ini->open(path_);
        if (rc == 0)
            return 0;
    }
    if (std::strlen(locale_dir) + std::strlen(name) + 1 < sizeof path_) {
        support_class::strncpy(path_, locale_dir, sizeof path_);
        os_class::add_path(path_, name);
        rc = ini->open(path_);
    }
    return rc;
}

// ------------------------------------------------------------ language list

int locale_class::open_languages() {
    // A list that loaded stays for the life of the object, so a later call only counts again.
    if (!languages_) {
        languages_ = ini_new_node<ini_class>();
        if (!languages_)
            return ERR_NO_MEMORY;
        if (open_in_locale_dirs(languages_, list_name) != 0) {
            delete languages_;
            languages_ = nullptr;
            return 1;
        }
    }
    if (languages_->select_section(list_section) != 0) {
        // Dropping the list puts the getters back on their English values, which agrees with the
        // count of 1.
        delete languages_;
        languages_ = nullptr;
        return 1;
    }
    int count = 0;
    for (const char* code = languages_->first_item(); code; code = languages_->next_item())
        ++count;
    return count;
}

const char* locale_class::select_language(int n) {
    // Callers check languages_ first, as it is used here unchecked. Selecting the section again
    // makes the walk independent of earlier calls: n = 2 takes first_item and two next_item steps.
    if (n < 0 || languages_->select_section(list_section) != 0)
        return nullptr;
    const char* code = languages_->first_item();
    for (int i = 0; i < n && code; ++i)
        code = languages_->next_item();
    return code;
}

const char* locale_class::get_language_code(int n) {
    if (!languages_)
        return "en";
    return select_language(n);
}

const char* locale_class::get_language_name(int n) {
    if (!languages_)
        return "English";
    const char* code = select_language(n);
    // A negative n also lands here and gets the last language.
    if (!code) {
        // Beyond the list: the last language.
        code = languages_->first_item();
        if (!code)
            return "English";
        while (const char* next = languages_->next_item())
            code = next;
    }
    const char* name = languages_->first_param();
    return name ? name : code;
}

const char* locale_class::get_language_charset(int n) {
    // The order matters: select_language places the cursor on the item, and first_param must step
    // past the name before next_param can give the charset.
    if (!languages_ || !select_language(n) || !languages_->first_param())
        return "C";
    const char* charset = languages_->next_param();
    return charset && *charset ? charset : "C";
}

// -------------------------------------------------------------- string file

int locale_class::open(const char* lang) {
    // Closing first means that a failed open leaves no language open, not the previous one.
    close();
    ini_class* ini = ini_new_node<ini_class>();
    if (!ini)
        return ERR_NO_MEMORY;
    // The code becomes part of a file name: it may not lead elsewhere.
    if (!lang || !*lang || std::strchr(lang, '/')) {
        delete ini;
        return ERR_CANNOT_OPEN;
    }
    char name[256];
    support_class::strncpy(name, file_prefix, sizeof name);
    support_class::strncat(name, lang, sizeof name);
    support_class::strncat(name, file_suffix, sizeof name);
    int rc = ERR_CANNOT_OPEN;
    // The name built above may have been cut, so the full length is checked before it is used: 11
    // + 4 fixed characters allow a code of up to 240.
    if (std::strlen(file_prefix) + std::strlen(lang) + std::strlen(file_suffix) < sizeof name)
        rc = open_in_locale_dirs(ini, name);
    if (rc != 0) {
        delete ini;
        return rc;
    }
    strings_ = ini;
    open_ = 1;
    section_found_ = 0; // nothing is selected yet
    return 0;
}

void locale_class::close() {
    if (!open_)
        return;
    delete strings_;
    strings_ = nullptr;
    // section_found_ may keep its old value, since has_section tests open_ first and open resets
    // it.
    open_ = 0;
}

int locale_class::select_section(const char* name) {
    if (!open_)
        return 0;
    // A missing section selects nothing: its texts are the defaults, never
    // those of whichever section the cursor would fall back to.
    int rc = strings_->select_section(name);
    section_found_ = rc == 0;
    return rc;
}

bool locale_class::has_section() const {
    return open_ && section_found_;
}

const char* locale_class::first_item() {
    return has_section() ? strings_->first_item() : nullptr;
}

const char* locale_class::next_item() {
    return has_section() ? strings_->next_item() : nullptr;
}

const char* locale_class::get_string(const char* key, const char* default_text) {
    if (!has_section() || strings_->select_item(key) != 0)
        return default_text;
    const char* text = strings_->first_param();
    // An empty text is returned as it is; only a missing parameter gives the default, unlike in
    // get_tooltip.
    return text ? text : default_text;
}

const char* locale_class::get_tooltip(const char* key, const char* default_text) {
    if (!has_section() || strings_->select_item(key) != 0 || !strings_->first_param())
        return default_text;
    const char* tip = strings_->next_param();
    return tip && *tip ? tip : default_text;
}

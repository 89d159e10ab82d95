// locale_class: the list of available languages (languages.loc) and the texts
// of one language (glimmerjet_<code>.loc), both ini files in the "locale"
// directory below the share path (or below the current directory). Callers
// select a section and look texts up by key, passing their compiled-in
// English text as the default.
#pragma once
#include "ini.h"
#include "newmem.h"

class locale_class : public newmem_class {
  public:
    locale_class();
    virtual ~locale_class();
    locale_class(const locale_class&) = delete;
    locale_class& operator=(const locale_class&) = delete;

    // Reads the language list; the number of languages. 1 also when no list
    // could be read: the getters then serve English ("en", "English", "C").
    int open_languages();
    const char* get_language_code(int n);    // null beyond the list
    const char* get_language_name(int n);    // beyond the list: the last one
    const char* get_language_charset(int n); // "C" when it has none

    // Opens the texts of one language (a string file open before is closed).
    // 0, ERR_NO_MEMORY, or the ini_class::open code (ERR_CANNOT_OPEN when the
    // file does not exist or the code is no plain file-name part).
    int open(const char* lang);
    void close();
    bool is_open() const { return open_ != 0; }

    // 0 when found, and also when no string file is open.
    int select_section(const char* name);
    const char* first_item();
    const char* next_item();
    // First parameter of item key in the selected section, or the default.
    const char* get_string(const char* key, const char* default_text);
    // Second parameter when present and not empty, or the default.
    const char* get_tooltip(const char* key, const char* default_text);

  private:
    // Moves the list cursor to language n and returns its code; null
    // beyond the list.
    const char* select_language(int n);
    // A string file is open and the last select_section found its section.
    bool has_section() const;
    // Opens name below <share>/locale, then below ./locale.
    int open_in_locale_dirs(ini_class* ini, const char* name);

    char path_[256];
    ini_class* strings_;
    ini_class* languages_;
    char open_;
    char section_found_; // the last select_section found its section
};

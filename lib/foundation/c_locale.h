// Numbers in the package's files are always read and written in the "C"
// locale, whatever locale the program runs in.
#pragma once
#include <locale.h>

// Switches this thread to the "C" locale for its lifetime (printf and scanf
// of numbers then use "." and no grouping), and restores the previous locale.
class c_locale_scope {
  public:
    c_locale_scope();
    ~c_locale_scope();
    c_locale_scope(const c_locale_scope&) = delete;
    c_locale_scope& operator=(const c_locale_scope&) = delete;

  private:
    locale_t c_locale_;
    locale_t previous_;
};

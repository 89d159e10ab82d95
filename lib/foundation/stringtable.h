// stringtable_class: the texts a program shows, by index. It is filled with
// the program's compiled-in English texts and then takes the texts of the
// selected language-file section where they exist; translate_widgets puts
// the texts of a widget section into a built window.
#pragma once
#include <gtk/gtk.h>

#include <memory>

#include "locale.h"
#include "newmem.h"

// One row of a program's text table; the table ends with a negative index.
struct stringtable_row {
    int index;
    const char* key;
    const char* text;
};

struct stringtable_entry {
    const char* key;  // item name in the language-file section; null until set
    const char* text; // the program's default or the language file's text
};

class stringtable_class : public newmem_class {
  public:
    stringtable_class();
    virtual ~stringtable_class();
    stringtable_class(const stringtable_class&) = delete;
    stringtable_class& operator=(const stringtable_class&) = delete;

    // Takes the rows as entries (one per row up to the end row, placed by
    // index). False when an index was left out; rows whose index is not
    // below the entry count are ignored.
    bool set_table(locale_class* locale, const stringtable_row* rows);
    // Replaces each entry's text by the text of its key in the locale's
    // selected section, where there is one.
    bool translate();
    // The entry's text; "String-Error" for an index outside the table or an
    // entry without text.
    const char* get_text(int index) const;
    // Puts every text and tooltip of the selected section into the widget of
    // that name in widget's window. Returns 1.
    int translate_widgets(GtkWidget* widget);

    int count() const { return count_; }

  private:
    locale_class* locale_;
    std::unique_ptr<stringtable_entry[]> entries_;
    int count_;
};

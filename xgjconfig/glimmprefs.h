// The configuration program's settings object: prefs_class with the texts
// put into each combo (the choice-text map), so that the text GTK hands back
// from a combo turns into the position of the entry, and the index of the
// configuration shown in the window.
#pragma once
#include <gtk/gtk.h>

#include "settings/prefs.h"

// set_from_text: the text is the item's current choice already.
#define GLIMMPREFS_UNCHANGED (-7)

struct choicetext_entry {
    explicit choicetext_entry(const char* text);
    ~choicetext_entry();
    choicetext_entry(const choicetext_entry&) = delete;
    choicetext_entry& operator=(const choicetext_entry&) = delete;

    choicetext_entry* next;
    char* text; // own copy
};

// The texts of one settings item's combo, in the order of its entries.
struct choicetext_list {
    explicit choicetext_list(int item);
    ~choicetext_list();
    choicetext_list(const choicetext_list&) = delete;
    choicetext_list& operator=(const choicetext_list&) = delete;

    bool append(const char* text);
    // 0-based position of the first entry equal to text (strcmp), -1 when none.
    int index_of(const char* text) const;
    void clear();
    int count() const;

    choicetext_entry* texts;
    int item;
    choicetext_list* next;
};

class choicetext_map {
  public:
    choicetext_map();
    ~choicetext_map();
    choicetext_map(const choicetext_map&) = delete;
    choicetext_map& operator=(const choicetext_map&) = delete;

    // Makes the item's list current, creating it when missing.
    bool select(int item);
    // Adds a copy of text at the end of the current list; false without one.
    bool append(const char* text);
    // Position of text in the current list; -1 when absent or no list.
    int index_of(const char* text) const;
    void clear();
    // Writes the current list's texts to standard output, one a line.
    bool dump() const;

    const choicetext_list* current_list() const { return current_; }
    int list_count() const;

  private:
    choicetext_list* first_;
    choicetext_list* current_;
};

class glimmprefs : public prefs_class {
  public:
    glimmprefs();
    ~glimmprefs();

    // Rebuilds the combo's list from the item's entries and selects the
    // current choice; an item without entries (or without a valid choice)
    // leaves the combo's entry empty. Always 0.
    int fill_combo(GtkWidget* combo, prefs_item item);
    // Stores the entry whose text is text: GLIMMPREFS_UNCHANGED when it is
    // the current choice already, ERR_NOT_FOUND (value unchanged) when the
    // text is not one of the item's entries, else set_item_value's result.
    int set_from_text(prefs_item item, const char* text);

    // The two-step cartridge or head exchange of the maintenance page with
    // maintenance entry entry (maintenance.cpp).
    int change(int entry);

    choicetext_map choices;
    int shown_config;
};

// The process-wide settings object of the configuration program.
extern glimmprefs* config_prefs;

/*
 * Fills combos from the settings and turns the text a combo hands back into the position of its
 * entry. fill_combo puts each text into the combo and into the item's list in choices, in the same
 * order; set_from_text looks the text up there and stores the position as the item's value. The
 * map works on a current list: select comes first, then append, index_of and clear act on that
 * list. The map owns its lists and each list owns its entries.
 */
#include "glimmprefs.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "config_support.h"
#include "foundation/errors.h"
#include "foundation/os.h"

glimmprefs* config_prefs = nullptr;

choicetext_entry::choicetext_entry(const char* t) : next(nullptr), text(nullptr) {
    size_t n = std::strlen(t);
    text = new char[n + 1];
    std::memcpy(text, t, n + 1);
}

choicetext_entry::~choicetext_entry() {
    delete[] text;
}

choicetext_list::choicetext_list(int i) : texts(nullptr), item(i), next(nullptr) {}

choicetext_list::~choicetext_list() {
    clear();
}

bool choicetext_list::append(const char* text) {
    if (!text)
        return false;
    auto* entry = new (std::nothrow) choicetext_entry(text);
    if (!entry)
        return false;
    // link ends at the null pointer that closes the chain, which is texts itself for an empty
    // list, so the first entry needs no case of its own.
    choicetext_entry** link = &texts;
    while (*link)
        link = &(*link)->next;
    *link = entry;
    return true;
}

int choicetext_list::index_of(const char* text) const {
    if (!text)
        return -1;
    int i = 0;
    for (const choicetext_entry* e = texts; e; e = e->next, ++i)
        if (std::strcmp(e->text, text) == 0)
            return i;
    return -1;
}

void choicetext_list::clear() {
    while (texts) {
        // The successor is read before the delete, since the entry's next is gone afterwards.
        choicetext_entry* next = texts->next;
        delete texts;
        texts = next;
    }
}

int choicetext_list::count() const {
    int n = 0;
    for (const choicetext_entry* e = texts; e; e = e->next)
        ++n;
    return n;
}

choicetext_map::choicetext_map() : first_(nullptr), current_(nullptr) {}

choicetext_map::~choicetext_map() {
    current_ = first_;
    while (current_) {
        choicetext_list* next = current_->next;
        delete current_;
        current_ = next;
    }
    first_ = nullptr;
}

bool choicetext_map::select(int item) {
    // When no list matches, link is the null pointer at the end of the chain and the new list is
    // hung there. If the allocation fails, current_ is null, so append gives false and index_of -1
    // until a later select succeeds.
    choicetext_list** link = &first_;
    for (; *link; link = &(*link)->next)
        if ((*link)->item == item) {
            current_ = *link;
            return true;
        }
    current_ = new (std::nothrow) choicetext_list(item);
    *link = current_;
    return current_ != nullptr;
}

bool choicetext_map::append(const char* text) {
    return current_ && current_->append(text);
}

int choicetext_map::index_of(const char* text) const {
    return current_ ? current_->index_of(text) : -1;
}

void choicetext_map::clear() {
    if (current_)
        current_->clear();
}

bool choicetext_map::dump() const {
    if (!current_)
        return false;
    for (const choicetext_entry* e = current_->texts; e; e = e->next)
        std::printf("%s\n", e->text);
    std::fflush(stdout);
    return true;
}

int choicetext_map::list_count() const {
    int n = 0;
    for (const choicetext_list* l = first_; l; l = l->next)
        ++n;
    return n;
}

glimmprefs::glimmprefs() : shown_config(-1) {}

glimmprefs::~glimmprefs() = default;

int glimmprefs::fill_combo(GtkWidget* combo, prefs_item item) {
    int n = get_item_count(item);
    // The old texts must go before the new ones are appended, or index_of would count the outdated
    // entries too.
    choices.select(item);
    choices.clear();
    GtkCombo* c = GTK_COMBO(combo);
    gtk_entry_set_editable(GTK_ENTRY(c->entry), FALSE);
    gtk_combo_set_use_arrows(c, FALSE);
    gtk_list_clear_items(GTK_LIST(c->list), 0, -1);
    // Without entries, or without a valid choice, the entry must not keep the
    // text of the configuration shown before.
    gtk_entry_set_text(GTK_ENTRY(c->entry), "");
    for (int i = 0; i < n; ++i) {
        // The map holds the text as GTK shows it and hands it back.
        std::string text = gtk_text(get_itemval_text(item, i));
        choices.append(text.c_str());
        GtkWidget* list_item = gtk_list_item_new();
        GtkWidget* label = gtk_label_new(text.c_str());
        gtk_misc_set_alignment(GTK_MISC(label), 0, 0);
        gtk_container_add(GTK_CONTAINER(list_item), label);
        gtk_widget_show(label);
        gtk_widget_show(list_item);
        // This is the string the combo shows in its entry for the item. It must equal the text put
        // into choices, or set_from_text would not find it.
        gtk_combo_set_item_string(c, GTK_ITEM(list_item), text.c_str());
        gtk_container_add(GTK_CONTAINER(c->list), list_item);
    }
    int value = get_item_value(item);
    // Value and position are the same number: with 4 entries, 0 to 3 select one, while -1 or 4
    // selects nothing.
    if (value >= 0 && value < n)
        gtk_list_select_item(GTK_LIST(c->list), value);
    return 0;
}

int glimmprefs::set_from_text(prefs_item item, const char* text) {
    // An item whose combo was never filled gets a new, empty list here, so the lookup gives -1 and
    // the call ends with ERR_NOT_FOUND.
    choices.select(item);
    int k = choices.index_of(text);
    if (k < 0) {
        // Never let an unknown text pick an entry: the value stays.
        if (os_object)
            os_object->printerror("glimmprefs::set_from_text: text not in the list of item %d",
                                  static_cast<int>(item));
        return ERR_NOT_FOUND;
    }
    if (k == get_item_value(item))
        return GLIMMPREFS_UNCHANGED;
    return set_item_value(item, k);
}

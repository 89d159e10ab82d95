#include "stringtable.h"

#include <string>
#include <vector>

#include "lookup_widget.h"

namespace {

const char* const missing_text = "String-Error";
// Object data key under which a widget holds the tooltips object it uses.
const char* const tooltips_key = "gj-tooltips";

// Puts text into w by its kind: a label's text, a frame's label, a window's
// title, the label child of a button (also check and radio buttons). Other
// kinds, entries among them, keep their text.
void set_widget_text(GtkWidget* w, const char* text) {
    if (GTK_IS_LABEL(w)) {
        gtk_label_set_text(GTK_LABEL(w), text);
    } else if (GTK_IS_FRAME(w)) {
        gtk_frame_set_label(GTK_FRAME(w), text);
    } else if (GTK_IS_WINDOW(w)) {
        gtk_window_set_title(GTK_WINDOW(w), text);
    } else if (GTK_IS_BUTTON(w)) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
        if (child && GTK_IS_LABEL(child))
            gtk_label_set_text(GTK_LABEL(child), text);
    }
}

// Whether w can show a tooltip: widgets with an X window of their own. GTK 2
// buttons draw into their parent's window but keep an input window of their
// own, as the buttons of GTK 1.2 had a window, so they count too.
bool has_own_window(GtkWidget* w) {
    return gtk_widget_get_has_window(w) || GTK_IS_BUTTON(w);
}

} // namespace

stringtable_class::stringtable_class() : locale_(nullptr), count_(0) {}

stringtable_class::~stringtable_class() = default;

bool stringtable_class::set_table(locale_class* locale, const stringtable_row* rows) {
    locale_ = locale;
    int count = 0;
    while (rows && rows[count].index >= 0)
        ++count;
    entries_.reset(new stringtable_entry[count > 0 ? count : 1]);
    count_ = count;
    for (int i = 0; i < count; ++i)
        entries_[i] = stringtable_entry{nullptr, nullptr};
    for (int i = 0; i < count; ++i) {
        int index = rows[i].index;
        if (index < count)
            entries_[index] = stringtable_entry{rows[i].key, rows[i].text};
    }
    for (int i = 0; i < count; ++i)
        if (!entries_[i].key)
            return false;
    return true;
}

bool stringtable_class::translate() {
    if (!locale_)
        return true;
    for (int i = 0; i < count_; ++i) {
        if (!entries_[i].key)
            continue;
        const char* text = locale_->get_string(entries_[i].key, nullptr);
        if (text)
            entries_[i].text = text;
    }
    return true;
}

const char* stringtable_class::get_text(int index) const {
    if (index < 0 || index >= count_ || !entries_[index].text)
        return missing_text;
    return entries_[index].text;
}

int stringtable_class::translate_widgets(GtkWidget* widget) {
    if (!locale_)
        return 1;
    // One tooltips object for this call; every widget that gets a tip from
    // it holds a reference, so it lives as long as such a widget.
    GtkTooltips* tips = gtk_tooltips_new();
    g_object_ref_sink(tips);
    // The names first: looking a text up moves the section's cursor.
    std::vector<std::string> items;
    for (const char* item = locale_->first_item(); item; item = locale_->next_item())
        items.emplace_back(item);
    for (const std::string& name : items) {
        const char* item = name.c_str();
        GtkWidget* w = lookup_widget(widget, item);
        if (!w)
            continue;
        const char* text = locale_->get_string(item, nullptr);
        if (!text)
            continue;
        set_widget_text(w, text);
        const char* tip = locale_->get_tooltip(item, nullptr);
        if (!tip || !has_own_window(w))
            continue;
        GtkTooltipsData* data = gtk_tooltips_data_get(w);
        if (data && data->tooltips) {
            gtk_tooltips_set_tip(data->tooltips, w, tip, nullptr);
        } else {
            gtk_tooltips_set_tip(tips, w, tip, nullptr);
            g_object_set_data_full(G_OBJECT(w), tooltips_key, g_object_ref(tips), g_object_unref);
        }
    }
    g_object_unref(tips);
    return 1;
}

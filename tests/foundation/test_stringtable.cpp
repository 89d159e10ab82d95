// Texts by index with language-file translation, widget-text translation of
// a built window and widget lookup by name, on a private X server.
#include <sys/stat.h>

#include <gtk/gtk.h>

#include <string>

#include "common/test_env.h"
#include "common/xvfb_harness.h"
#include "foundation/locale.h"
#include "foundation/lookup_widget.h"
#include "foundation/stringtable.h"

namespace {

// Each row holds the index, the key looked up in the language file and the default text; the row
// with index -1 ends the table.
const stringtable_row rows[] = {
    {0, "save", "Save"},
    {1, "quit", "Quit"},
    {2, "untranslated", "Only English"},
    {-1, nullptr, nullptr},
};

// A line gives a key, its text and optionally a tooltip. The key "untranslated" is left out so
// that its default must survive, and "missing" matches no widget so that a warning must appear.
const char* const language_file = "[tt_strings]\n"
                                  "save=\"Speichern\"\n"
                                  "quit=\"Beenden\",\"Ends the program\"\n"
                                  "[tt_widgets]\n"
                                  "win=\"Drucker\"\n"
                                  "caption=\"Name\",\"Tip on a plain label\"\n"
                                  "box=\"Rahmen\"\n"
                                  "check=\"Farbe\",\"Prints in colour\"\n"
                                  "push=\"Drucken\",\"Starts printing\"\n"
                                  "field=\"Not for an entry\",\"Type the name\"\n"
                                  "missing=\"No such widget\"\n";

// Collects GLib warnings instead of printing them.
struct warning_catcher {
    // The null domain catches only messages logged without a domain of their own. GLib keeps the
    // pointer to this object, so the object must stay in place until the destructor removes the
    // handler.
    warning_catcher() { id = g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, on_log, this); }
    ~warning_catcher() { g_log_remove_handler(nullptr, id); }
    static void on_log(const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
        static_cast<warning_catcher*>(self)->text += std::string(message) + "\n";
    }
    guint id;
    std::string text;
};

// A widget that never got a tooltip has no data record, which gives null here instead of a crash
// in the comparison.
const char* tooltip_of(GtkWidget* w) {
    GtkTooltipsData* data = gtk_tooltips_data_get(w);
    return data ? data->tip_text : nullptr;
}

class Stringtable : public gtk_root_fixture {
  protected:
    void TearDown() override {
        // The language file is closed first, while what the base fixture set up still stands.
        lang.close();
        gj_root_fixture::TearDown();
    }
    void install_language() {
        mkdir(path("share/locale").c_str(), 0755);
        // The "tt" in the file name is the language code that open() is given below; the two must
        // change together.
        write_text_file(path("share/locale/glimmerjet_tt.loc"), language_file);
        ASSERT_EQ(lang.open("tt"), 0);
    }
    locale_class lang;
    stringtable_class table;
};

TEST_F(Stringtable, RowsPlacedByIndexAndOutOfRangeTexts) {
    // Two rows make a table of two entries, with valid indexes 0 and 1. The row with index 2
    // therefore falls outside and entry 1 stays empty, yet "Text a" remains readable although
    // set_table reports failure.
    const stringtable_row gap[] = {{0, "a", "Text a"}, {2, "c", "Text c"}, {-1, nullptr, nullptr}};
    EXPECT_FALSE(table.set_table(&lang, gap)) << "index 1 was left out";
    EXPECT_EQ(table.count(), 2);
    EXPECT_STREQ(table.get_text(0), "Text a");
    EXPECT_STREQ(table.get_text(1), "String-Error") << "an entry without text";
    for (int index : {-1, 2, 1000})
        EXPECT_STREQ(table.get_text(index), "String-Error") << index;

    EXPECT_TRUE(table.set_table(&lang, rows)) << "a second table replaces the first";
    EXPECT_EQ(table.count(), 3);
    EXPECT_STREQ(table.get_text(2), "Only English");
    EXPECT_STREQ(table.get_text(3), "String-Error");

    // A table of nothing but the end row is valid and empty, so even index 0 gives the error text.
    const stringtable_row none[] = {{-1, nullptr, nullptr}};
    EXPECT_TRUE(table.set_table(&lang, none));
    EXPECT_STREQ(table.get_text(0), "String-Error");
}

TEST_F(Stringtable, TranslateKeepsEnglishWithoutLanguageFile) {
    ASSERT_TRUE(table.set_table(&lang, rows));
    // Selecting a section succeeds even though no language was opened, so callers need no special
    // case for plain English.
    EXPECT_EQ(lang.select_section("tt_strings"), 0);
    EXPECT_TRUE(table.translate());
    EXPECT_STREQ(table.get_text(0), "Save");
    EXPECT_STREQ(table.get_text(1), "Quit");

    stringtable_class no_locale;
    // A null locale is accepted too: translate() then reports success and leaves the defaults.
    no_locale.set_table(nullptr, rows);
    EXPECT_TRUE(no_locale.translate());
    EXPECT_STREQ(no_locale.get_text(1), "Quit");
}

TEST_F(Stringtable, TranslateTakesLanguageTexts) {
    install_language();
    ASSERT_TRUE(table.set_table(&lang, rows));
    // translate() reads from the section selected last, so the selection has to come before it.
    ASSERT_EQ(lang.select_section("tt_strings"), 0);
    EXPECT_TRUE(table.translate());
    EXPECT_STREQ(table.get_text(0), "Speichern");
    EXPECT_STREQ(table.get_text(1), "Beenden") << "the text, not the tooltip";
    EXPECT_STREQ(table.get_text(2), "Only English") << "no text in the file: the default stays";
    EXPECT_STREQ(table.get_text(3), "String-Error");
}

// A window built the way the window builders do: every widget stored on the
// top-level widget under its name.
struct named_window {
    named_window() {
        win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(win), "Printer");
        GtkWidget* vbox = gtk_vbox_new(FALSE, 0);
        gtk_container_add(GTK_CONTAINER(win), vbox);
        caption = gtk_label_new("Name");
        box = gtk_frame_new("Frame");
        check = gtk_check_button_new_with_label("Colour");
        push = gtk_button_new_with_label("Print");
        field = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(field), "lp0");
        // The check button sits inside the frame, one level deeper than the others, so a lookup
        // starting from it has to climb through frame and box to reach the window.
        gtk_container_add(GTK_CONTAINER(box), check);
        for (GtkWidget* w : {caption, box, push, field})
            gtk_box_pack_start(GTK_BOX(vbox), w, FALSE, FALSE, 0);
        const struct {
            const char* name;
            GtkWidget* widget;
        } names[] = {{"win", win},     {"caption", caption}, {"box", box},
                     {"check", check}, {"push", push},       {"field", field}};
        // The window stores bare pointers without taking references; they hold as long as the
        // widgets live. It also stores itself as "win", which lets the language file translate its
        // title.
        for (const auto& n : names)
            g_object_set_data(G_OBJECT(win), n.name, n.widget);
        gtk_widget_show_all(win);
    }
    // Destroying the top-level widget takes the contained widgets with it, so none is destroyed
    // separately.
    ~named_window() { gtk_widget_destroy(win); }
    GtkWidget *win, *caption, *box, *check, *push, *field;
};

TEST_F(Stringtable, TranslateWidgetsByKind) {
    install_language();
    ASSERT_TRUE(table.set_table(&lang, rows));
    ASSERT_EQ(lang.select_section("tt_widgets"), 0);
    named_window w;
    warning_catcher warnings;
    // The result is 1 even though the entry "missing" finds no widget: that costs a warning, not
    // the whole pass.
    EXPECT_EQ(table.translate_widgets(w.check), 1) << "any widget of the window will do";

    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w.win)), "Drucker");
    // The file's text for this label equals the original "Name", so this line can't show that a
    // translation took place.
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(w.caption)), "Name");
    EXPECT_STREQ(gtk_frame_get_label(GTK_FRAME(w.box)), "Rahmen");
    // The button itself carries no text here; GTK puts a label inside it as its only child, and
    // that label is what changes.
    GtkWidget* check_label = gtk_bin_get_child(GTK_BIN(w.check));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(check_label)), "Farbe");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(w.push)))), "Drucken");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(w.field)), "lp0") << "an entry keeps its text";

    EXPECT_STREQ(tooltip_of(w.field), "Type the name");
    EXPECT_STREQ(tooltip_of(w.check), "Prints in colour");
    EXPECT_STREQ(tooltip_of(w.push), "Starts printing");
    EXPECT_EQ(tooltip_of(w.caption), nullptr) << "a label has no window of its own";
    EXPECT_NE(warnings.text.find("Widget not found: missing"), std::string::npos) << warnings.text;

    // A second pass uses the tooltips already attached.
    GtkTooltips* first = gtk_tooltips_data_get(w.push)->tooltips;
    // The same GtkTooltips object must come back: a pass that made a new one would still show the
    // right text, so only the pointer comparison reveals it.
    EXPECT_EQ(table.translate_widgets(w.win), 1);
    EXPECT_EQ(gtk_tooltips_data_get(w.push)->tooltips, first);
    EXPECT_STREQ(tooltip_of(w.push), "Starts printing");
}

TEST_F(Stringtable, TranslateWidgetsWithoutLanguageFileChangesNothing) {
    ASSERT_TRUE(table.set_table(&lang, rows));
    named_window w;
    // Neither a language nor a section is set up here, and the pass still counts as a success.
    EXPECT_EQ(table.translate_widgets(w.win), 1);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w.win)), "Printer");
    EXPECT_EQ(tooltip_of(w.push), nullptr);
}

TEST_F(Stringtable, LookupWidgetClimbsToTheTopLevel) {
    named_window w;
    EXPECT_EQ(lookup_widget(w.check, "field"), w.field);
    EXPECT_EQ(lookup_widget(w.win, "check"), w.check);

    // A menu leads to the widget it is attached to.
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* item = gtk_menu_item_new_with_label("Item");
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    // The menu is not packed into the window, so this attachment is the only link between them.
    // The climb goes from item to menu, to the push button, and on up to the window that stores
    // "caption".
    gtk_menu_attach_to_widget(GTK_MENU(menu), w.push, nullptr);
    EXPECT_EQ(lookup_widget(item, "caption"), w.caption);

    warning_catcher warnings;
    EXPECT_EQ(lookup_widget(w.field, "nothing"), nullptr);
    EXPECT_NE(warnings.text.find("Widget not found: nothing"), std::string::npos) << warnings.text;
    // The menu is detached while the push button still exists, since the window is destroyed when
    // w leaves the scope.
    gtk_menu_detach(GTK_MENU(menu));
}

} // namespace

// The setup program's windows: built, named and bound; their texts from
// the English and German language files; what GTK 2 makes of the old
// window types; a screenshot of each in both languages.
#include <gtk/gtk.h>

#include <cstring>
#include <string>

#include "foundation/lookup_widget.h"
#include "foundation/os.h"
#include "settings/prefs.h"
#include "setup_fixture.h"
#include "setup_state.h"

namespace {

// Checks the setup program's windows through the global widget tables that the fixture's tests
// share. The tests read widget properties and texts directly, and look at the log for what binding
// or loading a language reported. Those that switch language change the widgets in place and go
// back to English at their end. The last test fills the windows from a new configuration, then
// takes each one through screenshot, label measurement and hiding, once per language.
class SetupWindows : public setup_fixture {};

TEST_F(SetupWindows, EveryBoundNameIsFoundAndBindingLogsNothing) {
    std::string log = log_text();
    // Both searches are plain substring matches over the whole log, so a line with "wrong"
    // anywhere in it fails the test.
    EXPECT_EQ(log.find("doesn't exist in interface"), std::string::npos) << log;
    EXPECT_EQ(log.find("wrong"), std::string::npos) << log;
    for (GtkWidget* w : label_widgets)
        EXPECT_NE(w, nullptr);
    for (GtkWidget* w : button_widgets)
        EXPECT_NE(w, nullptr);
    for (GtkWidget* w : entry_widgets)
        EXPECT_NE(w, nullptr);
    // In this list the arrays decay to pointers and lose their length, so only slot 0 of each
    // table is checked, unlike the three loops above, which visit every slot.
    for (GtkWidget** table : {toggle_widgets, check_widgets, option_widgets, combo_widgets,
                              clist_widgets, frame_widgets, text_widgets})
        EXPECT_NE(table[0], nullptr);
    EXPECT_NE(lookup_widget(setup_windows[WIN_PATH], "table_pathadvanced"), nullptr);
    // Each window is stored under its own name.
    for (int n = 0; n < WIN_COUNT; ++n)
        EXPECT_EQ(lookup_widget(setup_windows[n], window_table[n].name), setup_windows[n]);
}

TEST_F(SetupWindows, DialogWindowsAreTopLevelsWithTheDialogHint) {
    for (int n : {WIN_ADMIN, WIN_SELECT, WIN_MESSAGE, WIN_INSTALL}) {
        EXPECT_EQ(gtk_window_get_type_hint(GTK_WINDOW(setup_windows[n])),
                  GDK_WINDOW_TYPE_HINT_DIALOG)
            << window_table[n].name;
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(setup_windows[n])));
    }
    for (int n : {WIN_SETUP, WIN_BROWSE, WIN_PATH, WIN_LANGUAGE})
        EXPECT_EQ(gtk_window_get_type_hint(GTK_WINDOW(setup_windows[n])),
                  GDK_WINDOW_TYPE_HINT_NORMAL);
}

TEST_F(SetupWindows, PasswordHiddenAndCombosTakeFreeText) {
    EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(entry_widgets[ENTRY_PASSWORD])));
    gtk_entry_set_text(GTK_ENTRY(entry_widgets[ENTRY_DEVICE]), "/dev/usb/lp7");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry_widgets[ENTRY_DEVICE])), "/dev/usb/lp7");
    gtk_entry_set_text(GTK_ENTRY(entry_widgets[ENTRY_INSTALLBROWSER]), "my browser --new");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry_widgets[ENTRY_INSTALLBROWSER])),
                 "my browser --new");
    // Not editable only stops typing by the user; the program can still set the text.
    EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(entry_widgets[ENTRY_SPOOLDIR])));
}

TEST_F(SetupWindows, TextsAndTooltipsComeFromTheLanguageFile) {
    const struct {
        const char* language;
        const char* add;
        const char* title;
        const char* tooltip;
        const char* status;
    } cases[] = {
        {"en", "Add", "Edit Printer", "Name of LPR/CUPS printer queue", "Stopped"},
        {"de", "Hinzufügen", "Drucker bearbeiten", "Name der LPR/CUPS-Druckerwarteschlange",
         "Angehalten"},
    };
    // English comes first, so the German row also proves that texts already set are replaced.
    for (const auto& c : cases) {
        use_language(c.language);
        GtkWidget* add = button_widgets[BUTTON_SETUPADD];
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(add)))), c.add);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(setup_windows[WIN_ADMIN])), c.title);
        GtkTooltipsData* tip = gtk_tooltips_data_get(entry_widgets[ENTRY_SHORTNAME]);
        // An assertion, because the pointer is dereferenced next and is null for a widget without
        // a tooltip.
        ASSERT_NE(tip, nullptr);
        EXPECT_STREQ(tip->tip_text, c.tooltip);
        EXPECT_STREQ(setup_text(STRING_STOP), c.status);
        // A check box gets a new label of its own.
        GtkWidget* start = check_widgets[CHECK_SETUPSTART];
        // Only the encoding is checked, not the wording: a lone 0xFC byte, the Latin-1 "ü", would
        // fail.
        EXPECT_TRUE(g_utf8_validate(
            gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(start)))), -1, nullptr));
        // The popup menu is translated as well.
        GList* items = gtk_container_get_children(GTK_CONTAINER(popup_menu));
        ASSERT_EQ(g_list_length(items), 4u);
        // Frees the list nodes only; the items still belong to the menu.
        g_list_free(items);
    }
    use_language("en");
}

TEST_F(SetupWindows, WithoutLanguageFileTheBuiltInTextsStay) {
    // The file must be gone before the switch, so that loading it fails.
    unlink(path("share/locale/glimmerjet_de.loc").c_str());
    use_language("de");
    EXPECT_NE(log_text().find("couldn't open locale file"), std::string::npos);
    GtkWidget* add = button_widgets[BUTTON_SETUPADD];
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(add)))), "Add");
    // The button covers a text held by a widget, this one a text fetched by number.
    EXPECT_STREQ(setup_text(MESSAGE_DELETE), "Delete the selected config?");
    use_language("en");
}

TEST_F(SetupWindows, EveryWindowShowsItsLabelsWholeInBothLanguages) {
    // The windows are filled as the program fills them before it shows
    // them: a focus leaving an entry stores the entry's text.
    write_text_file(path("etc/printcap"), "");
    ASSERT_EQ(setup_prefs->open(), 0) << log_text();
    int index = -1;
    ASSERT_EQ(setup_prefs->new_config(-1, 0, &index), 0) << log_text();
    // Set before the windows are filled, so that they are filled with the new configuration
    // selected.
    selected_config = index;
    put_admin_window();
    put_select_window();
    put_install_window();
    put_path_window();
    for (const char* language : {"en", "de"}) {
        use_language(language);
        // Confirms the switch took effect before any window is judged in that language.
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label_widgets[11])),
                     std::strcmp(language, "en") == 0 ? "Short Name" : "Kurzname");
        for (int n = WIN_ADMIN; n < WIN_COUNT; ++n) {
            GtkWidget* w = setup_windows[n];
            // The two tables are made visible first so that their labels are on show when
            // measured; show_all also reaches the children of the admin table.
            if (n == WIN_PATH)
                gtk_widget_show(lookup_widget(w, "table_pathadvanced"));
            if (n == WIN_ADMIN)
                gtk_widget_show_all(lookup_widget(w, "table_admin"));
            // The language in the name keeps the German picture from replacing the English one.
            // Measuring comes before the window is hidden again.
            std::string shot =
                save_screenshot(w, std::string(window_table[n].name) + "_" + language);
            EXPECT_FALSE(shot.empty()) << window_table[n].name;
            EXPECT_EQ(clipped_labels(w), "") << window_table[n].name << " " << language;
            gtk_widget_hide(w);
        }
    }
    use_language("en");
}

} // namespace

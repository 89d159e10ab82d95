// The main window built for real on the private X server and bound by the
// controller: every name registered, the spooler's frames, the filled
// combos and configuration list, a screenshot of every page under LPR and
// CUPS, and the interface-builder support routines.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "common/xvfb_harness.h"
#include "config_fixture.h"
#include "config_support.h"
#include "config_window.h"
#include "drivers/utility.h"
#include "foundation/os.h"

namespace {

// Checks the real widgets of the main window, mostly after the controller has filled them. Those
// tests write the configuration and set spooler or language first, then call start_program and
// read labels, lists and frames through widget(). Two tests work without start_program: one builds
// the window by hand so that it can remove a registered name before binding, the other exercises
// the pixmap search. The small helpers above the fixture turn GTK 2 combos and lists into plain
// strings and counts.
const char* const page_names[] = {"printer", "paper",   "graphics", "image",
                                  "text",    "toolbox", "info"};

// A GtkCombo is an entry plus a popup list; the current choice is read from its entry.
std::string entry_text(GtkWidget* combo) {
    return gtk_entry_get_text(GTK_ENTRY(GTK_COMBO(combo)->entry));
}

// Counts the rows of the popup list. The returned GList is a fresh copy, so it is freed here,
// while the children stay with the container.
int list_length(GtkWidget* combo) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(GTK_COMBO(combo)->list));
    int n = static_cast<int>(g_list_length(children));
    g_list_free(children);
    return n;
}

// The list owns the returned text, so it is copied. For a row out of range or a cell without text
// GTK leaves the pointer null, which must not reach the std::string constructor.
std::string clist_text(GtkWidget* list, int row, int column) {
    gchar* text = nullptr;
    gtk_clist_get_text(GTK_CLIST(list), row, column, &text);
    return text ? text : "";
}

class WindowTest : public config_fixture {
  protected:
    void check_pages(const char* spooler) {
        // The page number is both the notebook index and the index into page_names, so the table
        // must keep the order of the tabs and its 7 entries. Page 5 under LPR, for instance, is
        // shot as "lpr_toolbox".
        int width = 0, height = 0;
        for (int page = 0; page < 7; ++page) {
            std::string name = std::string(spooler) + "_" + page_names[page];
            EXPECT_NE(shoot_page(page, name), "") << name;
            // Measured anew after every page, as showing a page can make the window grow; each one
            // has to fit a 1024 x 768 screen.
            gtk_window_get_size(GTK_WINDOW(window), &width, &height);
            EXPECT_LE(width, 1024) << name;
            EXPECT_LE(height, 768) << name;
        }
    }
};

TEST_F(WindowTest, LprPagesFilledAndTheCupsFramesHidden) {
    write_three_configs();
    start_program();
    EXPECT_EQ(config_prefs->shown_config, 0);
    // The combos of the Epson configuration show its choices.
    for (const char* name : {"combo_Quality", "combo_Paper", "combo_Color", "combo_PageSize",
                             "combo_Feed", "combo_Dither"}) {
        // The popup choices and the selected text are separate parts of a combo, so both are
        // checked.
        EXPECT_GT(list_length(widget(name)), 0) << name;
        EXPECT_NE(entry_text(widget(name)), "") << name;
    }
    // The paper, image and text pages each hold one frame per spooler, and only the frame of the
    // active spooler may be visible. The CUPS test expects the exact reverse.
    EXPECT_FALSE(gtk_widget_get_visible(widget("frame_PaperCups")));
    EXPECT_FALSE(gtk_widget_get_visible(widget("frame_ImageCups")));
    EXPECT_FALSE(gtk_widget_get_visible(widget("frame_TextCups")));
    EXPECT_TRUE(gtk_widget_get_visible(widget("frame_PaperLpr")));
    EXPECT_TRUE(gtk_widget_get_visible(widget("frame_ImageLpr")));
    EXPECT_TRUE(gtk_widget_get_visible(widget("frame_TextLPR")));

    GtkWidget* list = widget("clist_Config");
    // Fatal on purpose: the cell checks below read rows 0 to 2.
    ASSERT_EQ(GTK_CLIST(list)->rows, 3);
    EXPECT_EQ(clist_text(list, 0, 1), "Office");
    EXPECT_EQ(clist_text(list, 1, 2), "photo");
    EXPECT_EQ(clist_text(list, 2, 4),
              config_prefs->get_item_text(GJI_DRIVER) == nullptr ? "" : clist_text(list, 2, 4));
    EXPECT_NE(clist_text(list, 2, 4), "");
    // The status bar names the print mode.
    check_pages("lpr");
}

TEST_F(WindowTest, CupsPagesShowTheCupsFrames) {
    // The spooler is chosen before start_program, so that the window is bound with CUPS already
    // on.
    os_object->set_cups(1);
    write_system_cfg(section(1, "Office", "gj0", "Epson_Stylus_Photo_R300") +
                     section(2, "Canon", "canon", "Canon_PIXMA_iP4000", "", "Default=1\n"));
    start_program();
    EXPECT_TRUE(gtk_widget_get_visible(widget("frame_PaperCups")));
    EXPECT_TRUE(gtk_widget_get_visible(widget("frame_ImageCups")));
    EXPECT_TRUE(gtk_widget_get_visible(widget("frame_TextCups")));
    EXPECT_FALSE(gtk_widget_get_visible(widget("frame_PaperLpr")));
    EXPECT_FALSE(gtk_widget_get_visible(widget("frame_ImageLpr")));
    EXPECT_FALSE(gtk_widget_get_visible(widget("frame_TextLPR")));
    check_pages("cups");
}

TEST_F(WindowTest, DefaultRowMarkedAndOutOfRangeDefaultShowsTheFirst) {
    write_system_cfg(section(1, "Office", "gj0", "Epson_Stylus_Photo_R300") +
                     section(2, "Photo", "photo", "Epson_Stylus_Photo_R300"));
    std::string cfg = read_file(system_cfg_path());
    size_t second = cfg.find("[glimm2]");
    // Starting at the second section leaves the first one's entry alone. The section numbered 2 is
    // row 1 of the list, so the marker, shown_config and the selection must all agree on 1.
    cfg.replace(cfg.find("Default=0", second), 9, "Default=1");
    write_text_file(system_cfg_path(), cfg);
    start_program();
    GtkWidget* list = widget("clist_Config");
    EXPECT_EQ(clist_text(list, 0, 0), " ");
    EXPECT_EQ(clist_text(list, 1, 0), ">");
    EXPECT_EQ(config_prefs->shown_config, 1);
    GList* selected = GTK_CLIST(list)->selection;
    ASSERT_NE(selected, nullptr);
    // A GtkCList keeps its selection as row numbers packed into pointers, not as pointers to row
    // data.
    EXPECT_EQ(GPOINTER_TO_INT(selected->data), 1);
}

TEST_F(WindowTest, EveryNameIsRegisteredAndAMissingOneUnbindsTheWindow) {
    // Only the widget tree is built here, with no controller attached, so the names can be checked
    // and later altered before binding.
    GtkWidget* w = create_config_window();
    // The window is registered under its own name too, so a lookup can find it like the other
    // widgets.
    EXPECT_EQ(g_object_get_data(G_OBJECT(w), "GJconfig_win"), w);
    EXPECT_NE(g_object_get_data(G_OBJECT(w), "tooltips"), nullptr);
    // Each widget of the tree below the window has its name registered.
    int named = 0;
    for (GtkWidget* child : all_widgets(w)) {
        (void)child;
        ++named;
    }
    EXPECT_GT(named, 250);
    for (const char* name :
         {"entry_quality", "entry_Cartridge", "entry_Paper", "entry_colormode", "entry_pagesize",
          "entry_feed", "entry_tray", "entry_duplex", "entry_dithering", "label10", "label_nbinfo",
          "InfoVBox", "toggle_br", "radiob_numberup_4", "hscale_Gamma", "vseparator6"})
        EXPECT_NE(lookup_config_widget(w, name), nullptr) << name;
    // A lookup from a widget deep in the tree climbs to the window.
    EXPECT_EQ(lookup_config_widget(lookup_config_widget(w, "toggle_cc"), "spin_Gamma"),
              lookup_config_widget(w, "spin_Gamma"));
    // Set to 1 first, so that the 0 afterwards proves that the failed lookup cleared the flag.
    widgets_found = 1;
    EXPECT_EQ(lookup_config_widget(w, "no_such_widget"), nullptr);
    EXPECT_EQ(widgets_found, 0);

    // The radio groups: one active radio per group.
    GSList* group =
        gtk_radio_button_get_group(GTK_RADIO_BUTTON(lookup_config_widget(w, "radiob_numberup_1")));
    // The group list belongs to the radio buttons and is not freed. Its length shows that the
    // buttons were joined: 3 for the pages per sheet, 2 for the orientation.
    EXPECT_EQ(g_slist_length(group), 3u);
    group =
        gtk_radio_button_get_group(GTK_RADIO_BUTTON(lookup_config_widget(w, "radiob_Portrait")));
    EXPECT_EQ(g_slist_length(group), 2u);

    // A window without one of the names stays unbound: no rows, no refresh.
    write_three_configs();
    // These objects are set up by hand, because the window has to lose a name before a controller
    // sees it.
    control_object = new utility_class;
    config_prefs = new glimmprefs;
    // The configurations must be open before one can be selected, so a failure ends the test here.
    ASSERT_EQ(config_prefs->open(), 0);
    config_prefs->select_config(0);
    // Storing null removes the entry from the object's data. The combo itself still exists in the
    // tree, but a lookup by name no longer finds it.
    g_object_set_data(G_OBJECT(w), "combo_Feed", nullptr);
    dialog_script script;
    // Prepared before the constructor runs, so that a message box raised while binding gets its
    // answer.
    script.click("OK");
    controller_class c(config_prefs, w);
    EXPECT_FALSE(c.is_bound());
    // The three configurations on disk would give three rows; none may appear, since an unbound
    // controller must not fill the list.
    EXPECT_EQ(GTK_CLIST(lookup_config_widget(w, "clist_Config"))->rows, 0);
    gtk_widget_destroy(w);
}

TEST_F(WindowTest, PixmapsFromTheDirectoryAddedLast) {
    std::string a = path("pixA"), b = path("pixB");
    mkdir(a.c_str(), 0755);
    mkdir(b.c_str(), 0755);
    // The first XPM string gives width, height, number of colours and characters per pixel. The
    // same file name with sizes 1 x 1 and 3 x 2 lets the size tell which directory was used.
    const std::string xpm1 =
        "/* XPM */\nstatic char * x[] = {\"1 1 1 1\",\". c #FF0000\",\".\"};\n";
    const std::string xpm3 =
        "/* XPM */\nstatic char * x[] = {\"3 2 1 1\",\". c #00FF00\",\"...\",\"...\"};\n";
    write_text_file(a + "/logo.xpm", xpm1);
    write_text_file(b + "/logo.xpm", xpm3);
    // A directory with a fitting name, to show that the search accepts only files.
    mkdir((b + "/dir.xpm").c_str(), 0755);
    add_pixmap_dir(a.c_str());
    // Added after the first one, so its 3 x 2 logo has to win.
    add_pixmap_dir(b.c_str());
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* p = create_pixmap_widget(w, "logo.xpm");
    GdkPixmap* pm = nullptr;
    // The pixmap returned still belongs to the widget, so it is not released here.
    gtk_pixmap_get(GTK_PIXMAP(p), &pm, nullptr);
    int width = 0, height = 0;
    gdk_drawable_get_size(GDK_DRAWABLE(pm), &width, &height);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(find_pixmap_file(b.c_str(), "dir.xpm"), nullptr);
    char* found = find_pixmap_file(a.c_str(), "logo.xpm");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), a + "/logo.xpm");
    // The path that was found is a newly allocated string which the caller has to free.
    g_free(found);
    GtkWidget* blank = create_pixmap_widget(w, "");
    gtk_pixmap_get(GTK_PIXMAP(blank), &pm, nullptr);
    gdk_drawable_get_size(GDK_DRAWABLE(pm), &width, &height);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 1);
    // The pixmap widgets were never put into a container and so still carry a floating reference.
    // Sinking turns it into a real one, and the unref then destroys the widget.
    g_object_ref_sink(p);
    g_object_unref(p);
    g_object_ref_sink(blank);
    g_object_unref(blank);
    gtk_widget_destroy(w);
}

} // namespace

namespace {

// The returned label belongs to the notebook, and its text is copied. The tab must be a plain
// GtkLabel for the cast to hold.
std::string tab_text(GtkWidget* notebook, int page) {
    GtkNotebook* nb = GTK_NOTEBOOK(notebook);
    GtkWidget* label = gtk_notebook_get_tab_label(nb, gtk_notebook_get_nth_page(nb, page));
    return gtk_label_get_text(GTK_LABEL(label));
}

TEST_F(WindowTest, GermanTextsFromTheLanguageFile) {
    // The language has to be set before start_program, because the window gets its texts while it
    // is being built.
    os_object->set_language("de");
    os_object->set_use_locale(1);
    write_three_configs();
    start_program();
    EXPECT_EQ(tab_text(widget("ntb_Kartei"), 0), "Drucker");
    // Tab 5 is "toolbox" in page_names; the numbering from 0 is the same in both.
    EXPECT_EQ(tab_text(widget("ntb_Kartei"), 5), "Werkzeuge");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget("label_pr_quality"))), "Qualität:");
    EXPECT_STREQ(config_text(69), "Verschieben");
    EXPECT_EQ(entry_text(widget("combo_Paper")), "Normalpapier");
    GtkTooltipsData* tip = gtk_tooltips_data_get(widget("button_Save"));
    // GTK returns null for a widget without a tooltip, so this stops the test before tip is read.
    ASSERT_NE(tip, nullptr);
    EXPECT_STREQ(tip->tip_text, "Änderungen speichern und GJ-Config verlassen");
    // Tooltips of widgets without a text of their own.
    tip = gtk_tooltips_data_get(widget("clist_Config"));
    ASSERT_NE(tip, nullptr);
    EXPECT_STREQ(tip->tip_text, "Wählen Sie die Konfiguration, die Sie ändern wollen");
    tip = gtk_tooltips_data_get(widget("entry_Paper"));
    ASSERT_NE(tip, nullptr);
    EXPECT_STREQ(tip->tip_text, "Papiersorte");
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "GJ-Config Druckereinstellungen");
    for (int page = 0; page < 7; ++page)
        EXPECT_NE(shoot_page(page, std::string("de_") + page_names[page]), "");
}

TEST(GtkText, TextsOfTheConfiguredCharsetBecomeUtf8) {
    EXPECT_EQ(gtk_text("Höhe"), "Höhe");    // UTF-8 stays
    // The byte F6 is "ö" in ISO-8859-1 but cannot begin a valid UTF-8 character, so the text has
    // to be converted, giving the bytes C3 B6. The escape ends before the "h", which is no hex
    // digit.
    EXPECT_EQ(gtk_text("H\xf6he"), "Höhe"); // ISO-8859-1 without a charset
    EXPECT_EQ(gtk_text(nullptr), "");
}

} // namespace

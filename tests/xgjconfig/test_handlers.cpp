// The controller's refresh and signal handlers with the window bound for
// real: values round-trip through spins and sliders, selecting a
// configuration changes nothing, combos store their choice, the custom page
// size form, Save, Apply and Cancel, and the position grid.
#include <cmath>
#include <cstring>
#include <string>

#include "common/xvfb_harness.h"
#include "config_fixture.h"
#include "controller_tables.h"
#include "foundation/errors.h"
#include "foundation/os.h"

namespace {

// Chooses entry pos of a combo as the user does: the list selection puts
// its text into the entry, then the popup closes.
void choose(GtkWidget* combo, int pos) {
    gtk_list_select_item(GTK_LIST(GTK_COMBO(combo)->list), pos);
    g_signal_emit_by_name(G_OBJECT(GTK_COMBO(combo)->popwin), "hide");
}

class HandlerTest : public config_fixture {
  protected:
    void SetUp() override {
        config_fixture::SetUp();
        write_three_configs();
        start_program();
    }
    int value(int item) { return config_prefs->get_item_value(prefs_item(item)); }
    bool in_range(int item, int k) {
        return k >= config_prefs->get_item_min(prefs_item(item)) &&
               k <= config_prefs->get_item_max(prefs_item(item));
    }
};

TEST_F(HandlerTest, StoredValuesComeBackThroughEverySpinAndSlider) {
    const int table[] = {1001, 2010, 57, 113, 250};
    int checked = 0;
    for (int row = 0; row < spin_rows; ++row) {
        const int item = controller->spins[row].item;
        for (int k : table) {
            if (!in_range(item, k))
                continue;
            ASSERT_EQ(config_prefs->set_item_value(prefs_item(item), k), 0);
            controller->refresh();
            controller->on_spin(row); // what the spin's change handler does
            EXPECT_EQ(value(item), k) << spin_table[row].spin << " " << k;
            ++checked;
        }
    }
    for (int row = 0; row < slider_rows; ++row) {
        const int item = controller->sliders[row].item;
        for (int k : table) {
            if (!in_range(item, k))
                continue;
            ASSERT_EQ(config_prefs->set_item_value(prefs_item(item), k), 0);
            controller->refresh();
            GtkWidget* spin = controller->sliders[row].spin;
            controller->store_slider(row, gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin)));
            EXPECT_EQ(value(item), k) << slider_table[row].spin << " " << k;
            // The scale moved by the user: its value reaches the spin in
            // hundredths and the item rounded.
            GtkAdjustment* scale = gtk_range_get_adjustment(controller->sliders[row].scale);
            if (k + 1 <= config_prefs->get_item_max(prefs_item(item))) {
                double shown = item == GJI_SCREENGAMMA ? (k + 1) / 100.0 : k + 1;
                gtk_adjustment_set_value(scale, shown);
                EXPECT_EQ(value(item), k + 1) << slider_table[row].scale << " " << k;
                EXPECT_NEAR(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin)), shown, 1e-9);
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 20);
    // Screen gamma 1.5 is stored as 150; an inch spin showing 0.25 as 250.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(controller->sliders[3].spin), 1.5);
    EXPECT_EQ(value(GJI_SCREENGAMMA), 150);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(controller->spins[2].spin), 0.25);
    EXPECT_EQ(value(GJI_GS_X_OFFSET), 250);
    // The zoom goes to both scales.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(controller->spins[1].spin), 120);
    EXPECT_EQ(value(GJI_GS_X_SCALE), 120);
    EXPECT_EQ(value(GJI_GS_Y_SCALE), 120);
    EXPECT_TRUE(controller->is_modified());
}

TEST_F(HandlerTest, SelectingAConfigurationChangesNothing) {
    // Values that a truncating handler would turn into their neighbours.
    ASSERT_EQ(config_prefs->select_config(1), 0);
    config_prefs->set_item_value(GJI_PIC_WIDTH, 2010);
    config_prefs->set_item_value(GJI_SCREENGAMMA, 57);
    config_prefs->set_item_value(GJI_GS_X_OFFSET, 113);
    config_prefs->store_config(1);
    ASSERT_EQ(config_prefs->select_config(0), 0);
    std::vector<int> before;
    auto snapshot = [&] {
        std::vector<int> v;
        for (const spin_row& s : controller->spins)
            v.push_back(value(s.item));
        for (const slider_row& s : controller->sliders)
            v.push_back(value(s.item));
        for (int item : {GJI_PAGESIZE, GJI_PAPER, GJI_QUALITY, GJI_MIRROR, GJI_IMAGE_X})
            v.push_back(value(item));
        return v;
    };
    ASSERT_EQ(config_prefs->select_config(1), 0);
    before = snapshot();
    ASSERT_EQ(config_prefs->select_config(0), 0);

    gtk_clist_select_row(GTK_CLIST(widget("clist_Config")), 1, -1);
    flush();
    EXPECT_EQ(config_prefs->shown_config, 1);
    EXPECT_FALSE(controller->is_modified());
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(value(GJI_PIC_WIDTH), 2010);
    EXPECT_EQ(value(GJI_SCREENGAMMA), 57);
    // And back: the first configuration is as it was too.
    gtk_clist_select_row(GTK_CLIST(widget("clist_Config")), 0, -1);
    EXPECT_FALSE(controller->is_modified());
}

TEST_F(HandlerTest, ARowSwitchKeepsTheChangeAndSaveWritesBoth) {
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget("spin_Copies")), 3);
    EXPECT_TRUE(controller->is_modified());
    gtk_clist_select_row(GTK_CLIST(widget("clist_Config")), 1, -1);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget("spin_Copies")), 4);
    EXPECT_TRUE(run_loop([] { click_button(config_controller->window, "Save"); }));
    std::string cfg = read_file(system_cfg_path());
    size_t first = cfg.find("[glimm1]"), second = cfg.find("[glimm2]");
    ASSERT_NE(second, std::string::npos) << cfg;
    EXPECT_NE(cfg.substr(first, second - first).find("Copies=3"), std::string::npos) << cfg;
    EXPECT_NE(cfg.substr(second).find("Copies=4"), std::string::npos) << cfg;
}

TEST_F(HandlerTest, CombosStoreTheirChoiceAndRefillWhatDependsOnThem) {
    const int papers = config_prefs->get_item_count(GJI_PAPER);
    ASSERT_GT(papers, 1);
    choose(widget("combo_Paper"), 1);
    EXPECT_EQ(value(GJI_PAPER), 1);
    EXPECT_TRUE(controller->is_modified());
    // The quality list was refilled for the new paper, the status bar has
    // one message.
    EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(GTK_COMBO(widget("combo_Quality"))->entry))),
              config_prefs->get_itemval_text(GJI_QUALITY, value(GJI_QUALITY)));
    GSList* messages = GTK_STATUSBAR(widget("statusbar"))->messages;
    EXPECT_EQ(g_slist_length(messages), 1u);

    controller->modified = false;
    choose(widget("combo_Paper"), 1); // the same choice again
    EXPECT_FALSE(controller->is_modified());
    choose(widget("combo_Dither"), 2);
    EXPECT_EQ(value(GJI_DITHERING), 2);
}

TEST_F(HandlerTest, CustomPageSizeFormIsRangeCheckedAndTheSizeIsSaved) {
    int custom = -1;
    for (int i = 0; i < config_prefs->get_item_count(GJI_PAGESIZE); ++i)
        if (std::string(config_prefs->get_itemval_text(GJI_PAGESIZE, i)) == "Custom")
            custom = i;
    ASSERT_GT(custom, 0);
    // A fixed size asks nothing.
    choose(widget("combo_PageSize"), 0);
    EXPECT_EQ(value(GJI_PAGESIZE), 0);
    const int lo = config_prefs->get_item_min(GJI_PAGE_WIDTH);
    const int hi = config_prefs->get_item_max(GJI_PAGE_WIDTH);
    ASSERT_LT(lo, 5000);
    ASSERT_GT(hi, 6000);
    auto fill = [](const char* w, const char* h) {
        return [w, h](GtkWidget* d) {
            std::vector<GtkWidget*> entries;
            for (GtkWidget* x : all_widgets(d))
                if (GTK_IS_ENTRY(x))
                    entries.push_back(x);
            ASSERT_EQ(entries.size(), 2u);
            gtk_entry_set_text(GTK_ENTRY(entries[0]), w);
            gtk_entry_set_text(GTK_ENTRY(entries[1]), h);
            press_or_close(d, "Continue");
        };
    };
    dialog_script script;
    for (const char* bad : {"1e300", "inf", "nan", "abc", "5.0x", "-1e300", ""})
        script.then(fill(bad, "7.25"));
    script.then(fill(" 5.125 ", "7.25"));
    choose(widget("combo_PageSize"), custom);
    flush();
    EXPECT_EQ(script.pending(), 0u);
    EXPECT_EQ(value(GJI_PAGE_WIDTH), 5125);
    EXPECT_EQ(value(GJI_PAGE_HEIGHT), 7250);
    EXPECT_TRUE(controller->is_modified());
    ASSERT_GE(script.texts.size(), 2u);
    EXPECT_EQ(script.texts[0].find("Invalid Entry!"), std::string::npos) << script.texts[0];
    EXPECT_NE(script.texts[1].find("Invalid Entry!"), std::string::npos) << script.texts[1];
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget("LabelPSW"))), "  5.12");

    // Choosing the custom entry again opens the form again; the new size is
    // kept although the choice did not change, and reaches the file.
    controller->modified = false;
    dialog_script again;
    again.then(fill("6", "8"));
    choose(widget("combo_PageSize"), custom);
    flush();
    EXPECT_EQ(value(GJI_PAGE_WIDTH), 6000);
    EXPECT_TRUE(controller->is_modified());
    controller->on_apply();
    EXPECT_NE(read_file(system_cfg_path()).find("6000"), std::string::npos);

    // Cancel keeps the size.
    dialog_script cancel;
    cancel.click("Cancel");
    choose(widget("combo_PageSize"), custom);
    flush();
    EXPECT_EQ(value(GJI_PAGE_WIDTH), 6000);
}

TEST_F(HandlerTest, AFailedSaveShowsABoxAndKeepsTheWindow) {
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget("spin_Copies")), 5);
    const std::string original = read_file(system_cfg_path());
    dialog_script script;
    script.click("OK");
    bool quit;
    {
        file_size_limit limit(64);
        quit = run_loop(
            [] {
                click_button(config_controller->window, "Save");
                g_timeout_add(
                    300,
                    [](gpointer) -> gboolean {
                        gtk_main_quit();
                        return FALSE;
                    },
                    nullptr);
            },
            3000);
    }
    EXPECT_TRUE(quit); // by the test's own timeout, after the box
    ASSERT_EQ(script.texts.size(), 1u);
    EXPECT_NE(script.texts[0].find("could not be written"), std::string::npos) << script.texts[0];
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(window));
    EXPECT_EQ(read_file(system_cfg_path()), original); // the file as it was
    EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(widget("spin_Copies"))), 5);
    // The next Save, without the limit, writes what was typed.
    EXPECT_TRUE(run_loop([] { click_button(config_controller->window, "Save"); }));
    EXPECT_NE(read_file(system_cfg_path()).find("Copies=5"), std::string::npos);
}

TEST_F(HandlerTest, CancelAsksOnlyAfterAChange) {
    // After a change: "No" keeps the window, "Yes" leaves.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget("spin_Copies")), 2);
    {
        dialog_script script;
        script.click("No");
        script.then([](GtkWidget* d) { click_button(d, "Yes"); });
        EXPECT_TRUE(run_loop([] {
            click_button(config_controller->window, "Cancel");
            click_button(config_controller->window, "Cancel");
        }));
        ASSERT_EQ(script.texts.size(), 2u);
        EXPECT_NE(script.texts[0].find("All changes will be lost"), std::string::npos);
    }
    EXPECT_EQ(read_file(system_cfg_path()).find("Copies=2"), std::string::npos);
    // Without a change it leaves at once.
    controller->modified = false;
    EXPECT_TRUE(run_loop([] { click_button(config_controller->window, "Cancel"); }));
}

// What the window manager sends when the user closes a window.
void close_by_window_manager(GtkWidget* w) {
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w)));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

TEST_F(HandlerTest, ClosingTheWindowOrARowSwitchNeverDropsChangesUnasked) {
    unsigned long question_parent = 0;
    // A change, then the window manager's close: asked like Cancel.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget("spin_Copies")), 2);
    {
        dialog_script script;
        script.then([&](GtkWidget* d) {
            flush();
            question_parent = xvfb_transient_for(d);
            click_button(d, "No");
        });
        EXPECT_FALSE(run_loop([this] { close_by_window_manager(window); }, 1500));
        ASSERT_EQ(script.texts.size(), 1u);
        EXPECT_NE(script.texts[0].find("All changes will be lost"), std::string::npos);
    }
    ASSERT_NE(config_controller, nullptr) << "the window was destroyed";
    EXPECT_TRUE(gtk_widget_get_visible(window));
    EXPECT_EQ(question_parent, xvfb_xid(window)) << "the question belongs to the window";

    // The change is kept in the list by a row switch; Cancel still asks.
    gtk_clist_select_row(GTK_CLIST(widget("clist_Config")), 1, -1);
    flush();
    EXPECT_FALSE(controller->is_modified());
    {
        dialog_script script;
        script.click("No");
        EXPECT_FALSE(run_loop([] { click_button(config_controller->window, "Cancel"); }, 1500));
        EXPECT_EQ(script.texts.size(), 1u);
    }
    // Apply writes it: then Cancel and the close leave at once.
    click_button(window, "Apply");
    flush();
    EXPECT_NE(read_file(system_cfg_path()).find("Copies=2"), std::string::npos);
    EXPECT_TRUE(run_loop([this] { close_by_window_manager(window); }));
}

TEST_F(HandlerTest, HelpWithoutAnInstalledPageSaysWhereItLooked) {
    os_object->set_doc_path(path("doc").c_str());
    dialog_script script;
    script.then([](GtkWidget* d) {
        save_screenshot(d, "help_not_installed");
        press_or_close(d, "OK");
    });
    gtk_button_clicked(GTK_BUTTON(widget("button_Info")));
    flush();
    ASSERT_EQ(script.texts.size(), 1u);
    EXPECT_NE(script.texts[0].find("The help page is not installed"), std::string::npos)
        << script.texts[0];
    EXPECT_NE(script.texts[0].find(path("doc") + "/html/glimmerjet-6.html"), std::string::npos)
        << script.texts[0];
}

class RowTest : public config_fixture {};

TEST_F(RowTest, EachRowSelectsItsOwnConfiguration) {
    // The middle configuration's model has no description: it gets no row.
    write_system_cfg(section(1, "Office", "gj0", "Epson_Stylus_Photo_R300") +
                     section(2, "Broken", "broken", "No_Such_Printer_Model") +
                     section(3, "Canon", "canon", "Canon_PIXMA_iP4000"));
    start_program();
    GtkCList* list = GTK_CLIST(widget("clist_Config"));
    ASSERT_EQ(list->rows, 2);
    // The default's mark is explained on its column.
    GtkTooltipsData* tip = gtk_tooltips_data_get(list->column[0].button);
    ASSERT_NE(tip, nullptr);
    EXPECT_STREQ(tip->tip_text, "> marks the default printer");
    gtk_clist_select_row(list, 1, -1);
    flush();
    EXPECT_EQ(config_prefs->shown_config, 2);
    EXPECT_STREQ(config_prefs->get_item_strval(GJI_NAME), "Canon");
    EXPECT_STREQ(config_prefs->get_item_strval(GJI_SHORT), "canon");
    gtk_clist_select_row(list, 0, -1);
    flush();
    EXPECT_EQ(config_prefs->shown_config, 0);
    EXPECT_STREQ(config_prefs->get_item_strval(GJI_NAME), "Office");
}

TEST_F(HandlerTest, GridChecksAndRadiosStoreTheirValues) {
    controller->modified = false;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(grid_table[5].widget), TRUE); // centre right
    EXPECT_EQ(controller->grid_cell, 5);
    EXPECT_EQ(value(GJI_IMAGE_X), 2);
    EXPECT_EQ(value(GJI_IMAGE_Y), 1);
    EXPECT_TRUE(controller->is_modified());
    // Clicking the active toggle again leaves it active.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(grid_table[5].widget), FALSE);
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(grid_table[5].widget)));
    int active = 0;
    for (int i = 0; i < grid_cells; ++i)
        active += gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(grid_table[i].widget));
    EXPECT_EQ(active, 1);

    // Out of range cells show the top-left toggle.
    config_prefs->set_item_value(GJI_IMAGE_X, 7);
    controller->refresh_paper_info();
    EXPECT_EQ(controller->grid_cell, 0);

    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget("radiob_numberup_4")), TRUE);
    EXPECT_EQ(value(GJI_NUMBER_UP), 4);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget("radiob_A2PSdefaults")), TRUE);
    EXPECT_EQ(value(GJI_A2PS_DEFAULTS), 1);
    EXPECT_FALSE(gtk_widget_get_sensitive(widget("frame_A2PS")));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget("radiob_A2PSgprefs")), TRUE);
    EXPECT_TRUE(gtk_widget_get_sensitive(widget("frame_A2PS")));

    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget("checkbUserColors")), TRUE);
    EXPECT_EQ(value(GJI_USERCOLOR), 1);
    EXPECT_TRUE(gtk_widget_get_sensitive(widget("FrameUserColors")));
    // A group whose value matches none of its radios shows its first.
    config_prefs->set_item_value(GJI_NUMBER_UP, 3);
    controller->refresh_values();
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget("radiob_numberup_1"))));
}

TEST_F(HandlerTest, PaperInfoOfALetterPage) {
    config_prefs->set_item_value(GJI_PAGE_WIDTH, 8500);
    config_prefs->set_item_value(GJI_PAGE_HEIGHT, 11000);
    // The margins come from the description: the labels show what it gives.
    controller->refresh_paper_info();
    char expect[16];
    std::snprintf(expect, sizeof expect, "%6.2f", value(GJI_PAGE_WIDTH) / 1000.0);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget("LabelPSW"))), expect);
    int printable = value(GJI_PAGE_WIDTH) - value(GJI_MARGIN_LEFT) - value(GJI_MARGIN_RIGHT);
    std::snprintf(expect, sizeof expect, "%6.2f", printable / 1000.0);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget("LabelPRW"))), expect);
    EXPECT_EQ(std::strlen(gtk_label_get_text(GTK_LABEL(widget("LabelPRH")))), 6u);
}

} // namespace

namespace {

TEST_F(HandlerTest, DuplexOnUnequalMarginsAsksCutOrShift) {
    gtk_clist_select_row(GTK_CLIST(widget("clist_Config")), 2, -1); // the Canon
    ASSERT_GE(config_prefs->get_item_count(GJI_DUPLEX), 2);
    ASSERT_NE(value(GJI_MARGIN_TOP), value(GJI_MARGIN_BOTTOM));
    ASSERT_EQ(value(GJI_DUPLEX_ADJUST), 0);
    dialog_script script;
    script.then([](GtkWidget* d) {
        save_screenshot(d, "duplex_question");
        press_or_close(d, "Shift");
    });
    choose(widget("combo_Duplex"), 1);
    flush();
    ASSERT_EQ(script.texts.size(), 1u);
    // The previous choice is named: "Cut" (text 68).
    EXPECT_NE(script.texts[0].find("Your previous choice: Cut"), std::string::npos)
        << script.texts[0];
    EXPECT_EQ(value(GJI_DUPLEX), 1);
    EXPECT_EQ(value(GJI_DUPLEX_ADJUST), 1);
    EXPECT_TRUE(controller->is_modified());
}

} // namespace

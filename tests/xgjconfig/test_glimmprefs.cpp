// The GUI settings object with real combos: filling from the settings,
// turning a chosen text back into its entry, and the program's texts.
#include <string>

#include "common/xvfb_harness.h"
#include "config_fixture.h"
#include "foundation/errors.h"

namespace {

class GlimmprefsTest : public config_fixture {
  protected:
    void SetUp() override {
        config_fixture::SetUp();
        write_three_configs();
        prefs = new glimmprefs;
        ASSERT_EQ(prefs->open(), 0) << log_text();
        ASSERT_EQ(prefs->select_config(0), 0);
        combo = gtk_combo_new();
        g_object_ref_sink(combo);
    }
    void TearDown() override {
        g_object_unref(combo);
        prefs->close();
        delete prefs;
        config_fixture::TearDown();
    }
    std::string entry() const { return gtk_entry_get_text(GTK_ENTRY(GTK_COMBO(combo)->entry)); }
    int rows() const {
        GList* c = gtk_container_get_children(GTK_CONTAINER(GTK_COMBO(combo)->list));
        int n = static_cast<int>(g_list_length(c));
        g_list_free(c);
        return n;
    }
    glimmprefs* prefs = nullptr;
    GtkWidget* combo = nullptr;
};

TEST_F(GlimmprefsTest, FillShowsTheChoiceAndTextsComeBackAsPositions) {
    const int n = prefs->get_item_count(GJI_PAGESIZE);
    ASSERT_GT(n, 2);
    EXPECT_EQ(prefs->fill_combo(combo, GJI_PAGESIZE), 0);
    EXPECT_EQ(rows(), n);
    const int current = prefs->get_item_value(GJI_PAGESIZE);
    EXPECT_EQ(entry(), prefs->get_itemval_text(GJI_PAGESIZE, current));
    EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(GTK_COMBO(combo)->entry)));

    // The current choice: nothing changes.
    EXPECT_EQ(prefs->set_from_text(GJI_PAGESIZE, entry().c_str()), GLIMMPREFS_UNCHANGED);
    // Another entry's text stores its position.
    const int other = current == 2 ? 1 : 2;
    std::string text = prefs->get_itemval_text(GJI_PAGESIZE, other);
    EXPECT_EQ(prefs->set_from_text(GJI_PAGESIZE, text.c_str()), 0);
    EXPECT_EQ(prefs->get_item_value(GJI_PAGESIZE), other);
    // A text that is in no entry never picks one: the value stays.
    for (const char* unknown : {"No such size", "", "a4"}) {
        EXPECT_EQ(prefs->set_from_text(GJI_PAGESIZE, unknown), ERR_NOT_FOUND) << unknown;
        EXPECT_EQ(prefs->get_item_value(GJI_PAGESIZE), other);
    }

    // Filled twice: one list, the second set of texts.
    EXPECT_EQ(prefs->fill_combo(combo, GJI_PAGESIZE), 0);
    prefs->choices.select(GJI_PAGESIZE);
    EXPECT_EQ(prefs->choices.current_list()->count(), n);
    EXPECT_EQ(rows(), n);
    EXPECT_EQ(entry(), text);
}

TEST_F(GlimmprefsTest, AnItemWithoutEntriesClearsItsCombo) {
    const prefs_item none = prefs_item(GJI_SETTING + 9);
    ASSERT_LE(prefs->get_item_count(none), 0); // no driver setting 9: no entries
    prefs->fill_combo(combo, GJI_PAGESIZE);
    ASSERT_NE(entry(), "");
    EXPECT_EQ(prefs->fill_combo(combo, none), 0);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(entry(), ""); // not the text of the item shown before
    prefs->choices.select(none);
    EXPECT_EQ(prefs->choices.current_list()->count(), 0);
    EXPECT_EQ(prefs->set_from_text(none, ""), ERR_NOT_FOUND);
}

TEST(ConfigTexts, EveryIndexUpToTheLastHasItsText) {
    load_config_texts(nullptr);
    EXPECT_STREQ(config_text(1), "Error:\nInit-Fehler");
    EXPECT_STREQ(config_text(13), " INFO: Selected print-mode = ");
    EXPECT_STREQ(config_text(67), "Please choose?");
    EXPECT_STREQ(config_text(68), "Cut");
    EXPECT_STREQ(config_text(69), "Shift");
    EXPECT_STREQ(config_text(14), "String-Error"); // not used
    EXPECT_STREQ(config_text(0), "String-Error");
}

} // namespace

// Modal dialogs, built for real on a private X server. Each test schedules a
// GTK timeout that, once the dialog's nested main loop runs, finds the
// dialog window and presses its buttons or fills its entries.
#include <gtk/gtk.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/test_env.h"
#include "common/xvfb_harness.h"
#include "foundation/gtkdialog.h"

namespace {

// Every widget below w, w included, depth first in packing order.
void collect(GtkWidget* w, std::vector<GtkWidget*>& out) {
    out.push_back(w);
    if (GTK_IS_CONTAINER(w)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* c = children; c; c = c->next)
            collect(GTK_WIDGET(c->data), out);
        g_list_free(children);
    }
}

template <typename Pred> std::vector<GtkWidget*> widgets_of(GtkWidget* window, Pred pred) {
    std::vector<GtkWidget*> all, out;
    collect(window, all);
    for (GtkWidget* w : all)
        if (pred(w))
            out.push_back(w);
    return out;
}

std::vector<GtkWidget*> buttons_of(GtkWidget* window) {
    return widgets_of(window, [](GtkWidget* w) { return GTK_IS_BUTTON(w); });
}
std::vector<GtkWidget*> entries_of(GtkWidget* window) {
    return widgets_of(window, [](GtkWidget* w) { return GTK_IS_ENTRY(w); });
}
std::vector<std::string> button_labels(GtkWidget* window) {
    std::vector<std::string> out;
    for (GtkWidget* b : buttons_of(window))
        out.push_back(gtk_button_get_label(GTK_BUTTON(b)));
    return out;
}
bool has_label(GtkWidget* window, const char* text) {
    return !widgets_of(window, [text](GtkWidget* w) {
                return GTK_IS_LABEL(w) && gtk_widget_get_visible(w) &&
                       std::strcmp(gtk_label_get_text(GTK_LABEL(w)), text) == 0;
            }).empty();
}

void click(GtkWidget* window, const char* label) {
    for (GtkWidget* b : buttons_of(window))
        if (std::strcmp(gtk_button_get_label(GTK_BUTTON(b)), label) == 0) {
            gtk_button_clicked(GTK_BUTTON(b));
            return;
        }
    ADD_FAILURE() << "no button " << label;
    gtk_widget_destroy(window); // ends the dialog all the same
}

// What the window manager does when the user closes the window.
void close_by_window_manager(GtkWidget* window) {
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// The visible dialog window ("Glimmerjet"), or null.
GtkWidget* find_dialog() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next) {
        GtkWidget* w = GTK_WIDGET(l->data);
        const char* title = gtk_window_get_title(GTK_WINDOW(w));
        if (gtk_widget_get_visible(w) && title && std::strcmp(title, "Glimmerjet") == 0 &&
            gtk_window_get_modal(GTK_WINDOW(w)))
            found = w;
    }
    g_list_free(windows);
    return found;
}

// Acts on the dialog once its nested loop runs; gives up (destroying any
// dialog) after about five seconds so a broken dialog cannot hang the test.
class dialog_driver {
  public:
    explicit dialog_driver(std::function<void(GtkWidget*)> act) : act_(std::move(act)) {
        source_ = g_timeout_add(10, on_tick, this);
    }
    ~dialog_driver() {
        if (source_)
            g_source_remove(source_);
    }
    dialog_driver(const dialog_driver&) = delete;
    dialog_driver& operator=(const dialog_driver&) = delete;
    bool acted() const { return acted_; }

  private:
    static gboolean on_tick(gpointer self_pointer) {
        auto* self = static_cast<dialog_driver*>(self_pointer);
        GtkWidget* dialog = gtk_main_level() > 0 ? find_dialog() : nullptr;
        if (dialog) {
            self->source_ = 0;
            self->acted_ = true;
            self->act_(dialog);
            return FALSE;
        }
        if (++self->ticks_ > 500) {
            self->source_ = 0;
            ADD_FAILURE() << "the dialog did not appear";
            if (gtk_main_level() > 0)
                gtk_main_quit();
            return FALSE;
        }
        return TRUE;
    }
    std::function<void(GtkWidget*)> act_;
    guint source_ = 0;
    int ticks_ = 0;
    bool acted_ = false;
};

const char* const attention_xpm = "/* XPM */\n"
                                  "static char * attention[] = {\n"
                                  "\"4 4 2 1\",\n"
                                  "\"  c None\",\n"
                                  "\". c #FF0000\",\n"
                                  "\"....\",\n"
                                  "\". ..\",\n"
                                  "\".. .\",\n"
                                  "\"....\"};\n";

class Gtkdialog : public gtk_root_fixture {
  protected:
    void TearDown() override {
        dialog.close_window();
        xvfb_flush_events();
        EXPECT_EQ(find_dialog(), nullptr) << "a dialog window was left on screen";
        gj_root_fixture::TearDown();
    }
    gtkdialog_class dialog;
};

TEST_F(Gtkdialog, MessageHasOneOkButton) {
    std::vector<std::string> labels;
    bool text_shown = false;
    dialog_driver driver([&](GtkWidget* w) {
        labels = button_labels(w);
        text_shown = has_label(w, "Printer added.");
        EXPECT_TRUE(widgets_of(w, [](GtkWidget* x) { return GTK_IS_IMAGE(x); }).empty());
        click(w, "OK");
    });
    dialog.message("Printer added.");
    EXPECT_TRUE(driver.acted());
    EXPECT_EQ(labels, std::vector<std::string>{"OK"});
    EXPECT_TRUE(text_shown);
}

TEST_F(Gtkdialog, QuestionReturnsThePressedButton) {
    const struct {
        const char* press; // null: closed by the window manager
        int result;
    } cases[] = {{"Yes", 1}, {"No", 2}, {"Later", 3}, {nullptr, 0}};
    for (const auto& c : cases) {
        std::vector<std::string> labels;
        dialog_driver driver([&](GtkWidget* w) {
            labels = button_labels(w);
            if (c.press)
                click(w, c.press);
            else
                close_by_window_manager(w);
        });
        EXPECT_EQ(dialog.question("Delete the printer?", "Yes", "No", "Later"), c.result)
            << (c.press ? c.press : "closed");
        EXPECT_EQ(labels, (std::vector<std::string>{"Yes", "No", "Later"}));
        xvfb_flush_events();
        EXPECT_EQ(find_dialog(), nullptr) << "the window goes after the answer";
    }

    // A null text ends the button list.
    std::vector<std::string> labels;
    dialog_driver driver([&](GtkWidget* w) {
        labels = button_labels(w);
        click(w, "Yes");
    });
    EXPECT_EQ(dialog.question("Go on?", "Yes", nullptr, "Ignored"), 1);
    EXPECT_EQ(labels, std::vector<std::string>{"Yes"});
}

TEST_F(Gtkdialog, ChoicesWithCancel) {
    const char* choices[] = {"USB", "Parallel", "Network", nullptr};
    const struct {
        const char* press;
        int result;
    } cases[] = {{"Parallel", 2}, {"Cancel", 4}};
    for (const auto& c : cases) {
        dialog_driver driver([&](GtkWidget* w) { click(w, c.press); });
        EXPECT_EQ(dialog.run(gtkdialog_class::mode_choices, "Connection:", choices, nullptr, 0, 0),
                  c.result)
            << c.press;
    }

    // At most 16 rows: the labels after the sixteenth are not shown.
    std::vector<std::string> names;
    for (int i = 1; i <= 20; ++i)
        names.push_back("Queue " + std::to_string(i));
    std::vector<const char*> many;
    for (const std::string& n : names)
        many.push_back(n.c_str());
    many.push_back(nullptr);
    size_t buttons = 0;
    dialog_driver driver([&](GtkWidget* w) {
        buttons = buttons_of(w).size();
        click(w, "Cancel");
    });
    EXPECT_EQ(dialog.run(gtkdialog_class::mode_choices, "Queue:", many.data(), nullptr, 0, 0), 17);
    EXPECT_EQ(buttons, 17u);
}

TEST_F(Gtkdialog, EditFormCopiesBackFiftyCharacters) {
    const std::string long_text(60, 'x');
    for (const char* press : {"Continue", "Cancel"}) {
        char name[51] = "lp0", host[51] = "localhost";
        char* values[] = {name, host};
        const char* labels[] = {"Name", "Host", nullptr};
        bool editable = false, visible = false;
        dialog_driver driver([&](GtkWidget* w) {
            std::vector<GtkWidget*> entries = entries_of(w);
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entries[0])), "lp0");
            editable = gtk_editable_get_editable(GTK_EDITABLE(entries[0]));
            visible = gtk_entry_get_visibility(GTK_ENTRY(entries[0]));
            EXPECT_TRUE(has_label(w, "Host"));
            gtk_entry_set_text(GTK_ENTRY(entries[1]), long_text.c_str());
            EXPECT_EQ(button_labels(w), (std::vector<std::string>{"Continue", "Cancel"}));
            click(w, press);
        });
        int result = dialog.form(gtkdialog_class::mode_edit, "Printer", labels, values);
        EXPECT_EQ(result, std::strcmp(press, "Continue") == 0 ? 1 : 2);
        EXPECT_TRUE(editable);
        EXPECT_TRUE(visible);
        EXPECT_STREQ(name, "lp0");
        EXPECT_EQ(std::string(host), long_text.substr(0, 50)) << press;
    }

    // Closed by the window manager: the buffers stay as they were.
    char name[51] = "lp0";
    char* values[] = {name};
    const char* labels[] = {"Name", nullptr};
    dialog_driver driver([&](GtkWidget* w) {
        gtk_entry_set_text(GTK_ENTRY(entries_of(w)[0]), "changed");
        close_by_window_manager(w);
    });
    EXPECT_EQ(dialog.form(gtkdialog_class::mode_edit, "Printer", labels, values), 0);
    EXPECT_STREQ(name, "lp0");
}

TEST_F(Gtkdialog, ShowFormIsReadOnlyWithContinue) {
    char model[51] = "Stylus 740", port[51] = "/dev/usb/lp0";
    char* values[] = {model, port};
    const char* labels[] = {"Model", "Port", nullptr};
    dialog_driver driver([&](GtkWidget* w) {
        std::vector<GtkWidget*> entries = entries_of(w);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(entries[1])));
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entries[1])), "/dev/usb/lp0");
        EXPECT_EQ(button_labels(w), std::vector<std::string>{"Continue"});
        click(w, "Continue");
    });
    EXPECT_EQ(dialog.form(gtkdialog_class::mode_show, "Printer", labels, values), 1);
    EXPECT_STREQ(model, "Stylus 740");
}

TEST_F(Gtkdialog, TranslatedButtonTexts) {
    dialog.set_labels("Gut", "Abbrechen", "Weiter");
    char value[51] = "";
    char* values[] = {value};
    const char* labels[] = {"Name", nullptr};
    std::vector<std::string> form_buttons, message_buttons;
    {
        dialog_driver driver([&](GtkWidget* w) {
            form_buttons = button_labels(w);
            click(w, "Abbrechen");
        });
        EXPECT_EQ(dialog.form(gtkdialog_class::mode_edit, "Drucker", labels, values), 2);
    }
    {
        dialog_driver driver([&](GtkWidget* w) {
            message_buttons = button_labels(w);
            click(w, "Gut");
        });
        dialog.message("Fertig.");
    }
    EXPECT_EQ(form_buttons, (std::vector<std::string>{"Weiter", "Abbrechen"}));
    EXPECT_EQ(message_buttons, std::vector<std::string>{"Gut"});
}

TEST_F(Gtkdialog, HiddenEntry) {
    char label[80];
    std::memset(label, 'L', 70);
    label[70] = 0;
    char value[51] = "secret";
    bool visible = true;
    dialog_driver driver([&](GtkWidget* w) {
        GtkWidget* entry = entries_of(w).at(0);
        visible = gtk_entry_get_visibility(GTK_ENTRY(entry));
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "secret");
        gtk_entry_set_text(GTK_ENTRY(entry), "new one");
        click(w, "Continue");
    });
    EXPECT_EQ(dialog.hidden_entry("Password", label, value), 1);
    EXPECT_FALSE(visible);
    EXPECT_EQ(std::strlen(label), 50u);
    EXPECT_STREQ(value, "new one");
}

TEST_F(Gtkdialog, NoticeStaysUntilCloseWindow) {
    dialog.keep_window(true);
    dialog.show_notice("Reading the printer list ...", 0, 0);
    GtkWidget* kept = dialog.kept_window();
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(kept));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(kept)), "Glimmerjet");
    EXPECT_TRUE(has_label(kept, "Reading the printer list ..."));
    EXPECT_TRUE(buttons_of(kept).empty());
    dialog.close_window();
    EXPECT_EQ(dialog.kept_window(), nullptr);
    EXPECT_EQ(find_dialog(), nullptr);

    // The keep flag holds for one dialog only; a notice nobody keeps goes.
    dialog.show_notice("Again", 0, 0);
    EXPECT_EQ(dialog.kept_window(), nullptr);
    EXPECT_EQ(find_dialog(), nullptr);

    // A kept window destroyed elsewhere is forgotten.
    dialog.keep_window(true);
    dialog.show_notice("Once more", 0, 0);
    ASSERT_NE(dialog.kept_window(), nullptr);
    gtk_widget_destroy(dialog.kept_window());
    EXPECT_EQ(dialog.kept_window(), nullptr);
    dialog.close_window();
}

TEST_F(Gtkdialog, IconsBesideTheText) {
    write_text_file(path("share/GJattention.xpm"), attention_xpm);
    GtkWidget* main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_realize(main_window);
    EXPECT_EQ(dialog.load_icons(main_window, path("share").c_str()), 1);

    // Which kind of widget comes first in the row of text and icon.
    auto first_of_icon_and_text = [](GtkWidget* w, const char* text) {
        for (GtkWidget* x : widgets_of(w, [](GtkWidget*) { return true; })) {
            if (GTK_IS_IMAGE(x))
                return std::string("icon");
            if (GTK_IS_LABEL(x) && std::strcmp(gtk_label_get_text(GTK_LABEL(x)), text) == 0)
                return std::string("text");
        }
        return std::string("none");
    };
    const struct {
        int position;
        int slot;
        const char* first;
        GtkImageType shows;
    } cases[] = {
        {1, gtkdialog_class::icon_attention, "icon", GTK_IMAGE_PIXMAP},
        {2, gtkdialog_class::icon_attention, "text", GTK_IMAGE_PIXMAP},
        {1, gtkdialog_class::icon_info, "icon", GTK_IMAGE_EMPTY}, // its file is missing
    };
    for (const auto& c : cases) {
        std::string first;
        GtkImageType shows = GTK_IMAGE_EMPTY;
        dialog_driver driver([&](GtkWidget* w) {
            first = first_of_icon_and_text(w, "Paper out");
            std::vector<GtkWidget*> images =
                widgets_of(w, [](GtkWidget* x) { return GTK_IS_IMAGE(x); });
            if (!images.empty())
                shows = gtk_image_get_storage_type(GTK_IMAGE(images[0]));
            click(w, "OK");
        });
        dialog.message_icon("Paper out", c.position, c.slot);
        EXPECT_EQ(first, c.first) << c.position << "/" << c.slot;
        EXPECT_EQ(shows, c.shows) << c.position << "/" << c.slot;
    }

    // warning: the attention icon left of the text.
    std::string first;
    dialog_driver driver([&](GtkWidget* w) {
        first = first_of_icon_and_text(w, "Paper out");
        click(w, "OK");
    });
    dialog.warning("Paper out");
    EXPECT_EQ(first, "icon");
    gtk_widget_destroy(main_window);
}

TEST_F(Gtkdialog, SwitchesCtypeAroundSettingsFiles) {
    os_object->set_use_locale(1);
    os_object->set_charset("C.UTF-8");
    std::string before = std::setlocale(LC_CTYPE, nullptr);
    dialog.set_locale_c();
    EXPECT_EQ(std::string(dialog.saved_locale()), before);
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    dialog.set_locale_charset();
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");

    os_object->set_use_locale(0); // no configured locale: the charset is "C"
    dialog.set_locale_charset();
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    std::setlocale(LC_CTYPE, before.c_str());
}

} // namespace

// Modal dialogs, built for real on a private X server. Each test schedules a
// GTK timeout that, once the dialog's nested main loop runs, finds the
// dialog window and presses its buttons or fills its entries.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/test_env.h"
#include "common/xvfb_harness.h"
#include "foundation/gtkdialog.h"
#include "foundation/locale.h"
#include "foundation/support.h"

namespace {

// The tests compare the result with null to prove that no dialog is left, and the driver polls it
// until one appears.
GtkWidget* find_dialog() {
    return xvfb_find_dialog();
}

// Every widget below w, w included, depth first in packing order.
void collect(GtkWidget* w, std::vector<GtkWidget*>& out) {
    // A parent goes in before its children. The tests rely on this order when they take entries[0]
    // as the first row or ask whether an icon comes before a text.
    out.push_back(w);
    if (GTK_IS_CONTAINER(w)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* c = children; c; c = c->next)
            collect(GTK_WIDGET(c->data), out);
        // GTK hands over a new list whose elements still belong to the container, so the list
        // alone is freed.
        g_list_free(children);
    }
}

// Keeps the widgets that pred accepts, in the order of collect. The pointers are borrowed and hold
// only while the window lives, so callers use them before the click that ends the dialog.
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
// The labels come in packing order, so comparing the whole vector checks number, order and wording
// of the buttons at once.
std::vector<std::string> button_labels(GtkWidget* window) {
    std::vector<std::string> out;
    for (GtkWidget* b : buttons_of(window))
        out.push_back(gtk_button_get_label(GTK_BUTTON(b)));
    return out;
}
// Only an exact match of a whole label counts, and a label hidden by its own visible flag does
// not. A text that the dialog splits over two labels would not be found.
bool has_label(GtkWidget* window, const char* text) {
    return !widgets_of(window, [text](GtkWidget* w) {
                return GTK_IS_LABEL(w) && gtk_widget_get_visible(w) &&
                       std::strcmp(gtk_label_get_text(GTK_LABEL(w)), text) == 0;
            }).empty();
}

// Presses the first button that carries exactly this label, so the label has to be the translated
// one where a test has set other button texts.
void click(GtkWidget* window, const char* label) {
    for (GtkWidget* b : buttons_of(window))
        if (std::strcmp(gtk_button_get_label(GTK_BUTTON(b)), label) == 0) {
            // This emits the clicked signal directly, without pointer events, so neither the
            // pointer's place nor a window in front of the button matters.
            gtk_button_clicked(GTK_BUTTON(b));
            // The handler may already have destroyed the window, which would leave the remaining
            // pointers of the list dangling, so the loop must not go on.
            return;
        }
    // Without a button to press, the nested loop would run on. The failure is recorded and the
    // window destroyed, so that the test goes on to its next check.
    ADD_FAILURE() << "no button " << label;
    gtk_widget_destroy(window); // ends the dialog all the same
}

// What the window manager does when the user closes the window.
void close_by_window_manager(GtkWidget* window) {
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    // gdk_event_free drops a reference on the event's window. The extra reference taken here pays
    // for that; without it the dialog's own reference would be lost.
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->any.send_event = TRUE;
    // The event is dispatched at once and not queued, so the dialog's delete handling has run when
    // this call returns.
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// Acts on the dialog once its nested loop runs; gives up (destroying any
// dialog) after about five seconds so a broken dialog cannot hang the test.
class dialog_driver {
  public:
    // The timer starts with construction, so a driver has to be made before the call that opens
    // the dialog, because that call blocks until the dialog ends. One driver answers one dialog.
    explicit dialog_driver(std::function<void(GtkWidget*)> act) : act_(std::move(act)) {
        source_ = g_timeout_add(10, on_tick, this);
    }
    // A dialog that ended before the first useful tick leaves the timer running, and it would then
    // call into a dead object. After on_tick has finished, source_ is 0 and nothing is removed
    // twice.
    ~dialog_driver() {
        if (source_)
            g_source_remove(source_);
    }
    // The timer holds the address of this object, so a copy would share the source id and remove
    // it a second time.
    dialog_driver(const dialog_driver&) = delete;
    dialog_driver& operator=(const dialog_driver&) = delete;
    bool acted() const { return acted_; }

  private:
    // Runs every 10 ms until it has acted or given up. Returning FALSE makes GLib remove the
    // source, which is why both of those paths set source_ to 0 first.
    static gboolean on_tick(gpointer self_pointer) {
        auto* self = static_cast<dialog_driver*>(self_pointer);
        // The level is above 0 only inside gtk_main. A tick that comes while events are merely
        // being flushed therefore does not act on a window whose modal loop has not started yet.
        GtkWidget* dialog = gtk_main_level() > 0 ? find_dialog() : nullptr;
        if (dialog) {
            self->source_ = 0;
            self->acted_ = true;
            // The action may itself run events, as settle does. GLib does not dispatch this source
            // again while its callback is running, so the action is not entered twice.
            self->act_(dialog);
            return FALSE;
        }
        // 500 ticks of 10 ms make the five seconds; the 501st tick gives up.
        if (++self->ticks_ > 500) {
            self->source_ = 0;
            ADD_FAILURE() << "the dialog did not appear";
            // Leaving the innermost main loop lets the blocked dialog call return, although no
            // window was found to press a button in.
            if (gtk_main_level() > 0)
                gtk_main_quit();
            return FALSE;
        }
        return TRUE;
    }
    // Runs at most once, inside the nested loop. It usually captures the test's locals by
    // reference, so these must be declared before the driver and outlive it.
    std::function<void(GtkWidget*)> act_;
    guint source_ = 0;
    int ticks_ = 0;
    // Set before act_ runs, so it tells that a dialog was found, not that the action succeeded.
    bool acted_ = false;
};

// Sends a key press to the window, as the user's keyboard would.
guint last_watchdog = 0;

// Destroys a dialog that is still open two seconds after the key that should
// have ended it, so that a dialog deaf to its keys fails instead of hanging.
gboolean close_deaf_dialog(gpointer) {
    // Returning FALSE removes this source, so its id is cleared; otherwise the test would try to
    // remove a source that no longer exists.
    last_watchdog = 0;
    if (GtkWidget* w = find_dialog()) {
        ADD_FAILURE() << "the key did not end the dialog";
        gtk_widget_destroy(w);
    }
    return FALSE;
}

// Hands the key straight to GTK's dispatcher, so it arrives without the X server having given the
// window the keyboard focus. The widget focused within the window still decides who handles the
// key.
void press_key(GtkWidget* window, guint keyval) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // As with the delete event, freeing the event gives back this reference.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    event->key.send_event = TRUE;
    event->key.keyval = keyval;
    event->key.time = GDK_CURRENT_TIME;
    // The key is handled before this returns, so the dialog may already be answered and its window
    // gone. Nothing below uses the window again.
    gtk_main_do_event(event);
    gdk_event_free(event);
    // Removed by the test once the dialog has ended.
    last_watchdog = g_timeout_add(2000, close_deaf_dialog, nullptr);
}

// Lets the window take its size and be drawn.
void settle(GtkWidget* window) {
    // show_now waits until the window is mapped; before that there is no reliable size or content
    // to look at.
    gtk_widget_show_now(window);
    // Twenty rounds with a 5 ms pause give at least 100 ms for resize and expose events, which
    // arrive from the X server in several steps.
    for (int i = 0; i < 20; ++i) {
        xvfb_flush_events();
        // Paints the pending areas now instead of when the main loop is next idle, so a screenshot
        // does not catch an unpainted window.
        gdk_window_process_all_updates();
        g_usleep(5000);
    }
    (void)window;
}

// Saves what the window shows as screenshots/<name>.png below the test's
// working directory (the build directory), for a person to look at.
void save_screenshot(GtkWidget* window, const std::string& name) {
    // Settling first matters to callers too: they read positions right after the screenshot and
    // rely on the layout being finished.
    settle(window);
    GdkWindow* w = gtk_widget_get_window(window);
    int width = 0, height = 0;
    gdk_drawable_get_size(GDK_DRAWABLE(w), &width, &height);
    // The null pixbuf asks GDK to allocate a new one of the given size, which is released at the
    // end.
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_drawable(nullptr, GDK_DRAWABLE(w), nullptr, 0, 0, 0, 0, width, height);
    // A failed ASSERT leaves only this helper. The calling driver action goes on and still presses
    // its button, so the dialog ends.
    ASSERT_NE(shot, nullptr) << name;
    g_mkdir_with_parents("screenshots", 0755);
    EXPECT_TRUE(
        gdk_pixbuf_save(shot, ("screenshots/" + name + ".png").c_str(), "png", nullptr, nullptr))
        << name;
    g_object_unref(shot);
}

// The widget's place on the screen: x, y, width, height.
GdkRectangle on_screen(GtkWidget* widget) {
    // Only width and height are used from the allocation. Its position may be relative to some
    // parent's window, so the place is worked out by translating the widget's corner to the
    // toplevel.
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    // The window's origin plus the offset within it: a widget at 10,20 in a window whose origin is
    // 300,200 lies at 310,220. For the toplevel itself the offset is 0,0.
    return GdkRectangle{ox + x, oy + y, a.width, a.height};
}

// The right and bottom edges may touch the screen's edge: on a screen 1024 wide, x 324 with width
// 700 is still inside, x 325 is not.
bool inside_screen(const GdkRectangle& r) {
    return r.x >= 0 && r.y >= 0 && r.x + r.width <= gdk_screen_width() &&
           r.y + r.height <= gdk_screen_height();
}

// A complete XPM source text: 4 by 4 pixels, two colours, one character per pixel. The blank is
// transparent and the dot red. The inner quotes are escaped because the file itself is C syntax.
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
    // The dialog's window is closed and the events are flushed before the check, so a window found
    // here is one that close_window did not take away.
    void TearDown() override {
        dialog.close_window();
        xvfb_flush_events();
        EXPECT_EQ(find_dialog(), nullptr) << "a dialog window was left on screen";
        gj_root_fixture::TearDown();
    }
    // Made anew for each test, since googletest builds a fixture per test. Labels, icons, parent
    // and keep flag set in one test do not reach the next.
    gtkdialog_class dialog;
};

TEST_F(Gtkdialog, MessageHasOneOkButton) {
    std::vector<std::string> labels;
    bool text_shown = false;
    // Everything about the window is read before the click, because the click ends the dialog. The
    // results go into locals and are compared after the call has returned.
    dialog_driver driver([&](GtkWidget* w) {
        labels = button_labels(w);
        text_shown = has_label(w, "Printer added.");
        EXPECT_TRUE(widgets_of(w, [](GtkWidget* x) { return GTK_IS_IMAGE(x); }).empty());
        click(w, "OK");
    });
    // Blocks in its nested main loop until the driver has pressed OK.
    dialog.message("Printer added.");
    EXPECT_TRUE(driver.acted());
    EXPECT_EQ(labels, std::vector<std::string>{"OK"});
    EXPECT_TRUE(text_shown);
}

TEST_F(Gtkdialog, QuestionReturnsThePressedButton) {
    const struct {
        const char* press; // null: closed by the window manager
        // The pressed button's place in the list, counted from 1; 0 stands for no button at all.
        int result;
    } cases[] = {{"Yes", 1}, {"No", 2}, {"Later", 3}, {nullptr, 0}};
    for (const auto& c : cases) {
        std::vector<std::string> labels;
        // Declared inside the loop, so each case gets a fresh timer and the old one is gone before
        // the next dialog opens.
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
    // The third text is not null but comes after the null, so it must not show up as a button.
    EXPECT_EQ(dialog.question("Go on?", "Yes", nullptr, "Ignored"), 1);
    EXPECT_EQ(labels, std::vector<std::string>{"Yes"});
}

TEST_F(Gtkdialog, ChoicesWithCancel) {
    const char* choices[] = {"USB", "Parallel", "Network", nullptr};
    const struct {
        const char* press;
        // Choices count from 1 and Cancel takes the number after the last one: with three choices,
        // Parallel gives 2 and Cancel 4.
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
    // These pointers lead into the strings of names, so names must not be changed once they have
    // been taken.
    std::vector<const char*> many;
    for (const std::string& n : names)
        many.push_back(n.c_str());
    many.push_back(nullptr);
    size_t buttons = 0;
    dialog_driver driver([&](GtkWidget* w) {
        buttons = buttons_of(w).size();
        click(w, "Cancel");
    });
    // Twenty labels go in and sixteen are shown, so Cancel is number 16 + 1 = 17 and not 21.
    EXPECT_EQ(dialog.run(gtkdialog_class::mode_choices, "Queue:", many.data(), nullptr, 0, 0), 17);
    // Sixteen choices and the Cancel button.
    EXPECT_EQ(buttons, 17u);
}

TEST_F(Gtkdialog, EditFormCopiesBackFiftyCharacters) {
    const std::string long_text(60, 'x');
    for (const char* press : {"Continue", "Cancel"}) {
        // Each buffer holds 50 bytes and the terminating zero. They are set up again for each
        // round, so the second does not start with the text written by the first.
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
            // Sixty characters are set from the program, ten more than the buffer can take, so the
            // form has to shorten the text when it copies it back.
            gtk_entry_set_text(GTK_ENTRY(entries[1]), long_text.c_str());
            EXPECT_EQ(button_labels(w), (std::vector<std::string>{"Continue", "Cancel"}));
            click(w, press);
        });
        int result = dialog.form(gtkdialog_class::mode_edit, "Printer", labels, values);
        // The form's buttons count from 1 in the order shown: Continue, then Cancel.
        EXPECT_EQ(result, std::strcmp(press, "Continue") == 0 ? 1 : 2);
        EXPECT_TRUE(editable);
        EXPECT_TRUE(visible);
        EXPECT_STREQ(name, "lp0");
        // Checked for both buttons: Cancel copies the texts back as well, so a caller must look at
        // the result before it uses the buffers.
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
    // Closing the window is the one way out here that gives 0 and leaves the caller's buffer
    // untouched, unlike Cancel above.
    EXPECT_EQ(dialog.form(gtkdialog_class::mode_edit, "Printer", labels, values), 0);
    EXPECT_STREQ(name, "lp0");
}

TEST_F(Gtkdialog, EditFormCutsBetweenCharacters) {
    // 50 characters within the 51-byte buffer: a German text is cut before
    // the character that would not fit, never inside it.
    const std::string ae = "\xc3\xa4";       // two bytes
    const std::string euro = "\xe2\x82\xac"; // three bytes
    std::string thirty_ae;
    for (int i = 0; i < 30; ++i)
        thirty_ae += ae;
    // 30 times two bytes are 60; the first 50 bytes are exactly 25 whole characters.
    std::string twenty_five_ae = thirty_ae.substr(0, 50);
    // The limit is 50 bytes, and a character goes in whole or not at all. 49 letters and the
    // three-byte euro would need 52, so 49 stay; 47 and the euro make exactly 50, and only the b
    // is dropped. The literal before the lone "e" is split because the hex escape would otherwise
    // take the e as a further digit.
    const struct {
        std::string typed, kept;
    } cases[] = {
        {thirty_ae, twenty_five_ae},
        {"x" + thirty_ae, "x" + thirty_ae.substr(0, 48)},
        {std::string(49, 'a') + euro, std::string(49, 'a')},
        {std::string(47, 'a') + euro + "b", std::string(47, 'a') + euro},
        {std::string(44, 'a') + "Stra\xc3\x9f"
                                "e",
         std::string(44, 'a') + "Stra\xc3\x9f"},
        {std::string(45, 'a') + "Stra\xc3\x9f", std::string(45, 'a') + "Stra"},
    };
    for (const auto& c : cases) {
        char value[51] = "";
        char* values[] = {value};
        const char* labels[] = {"Name", nullptr};
        dialog_driver driver([&](GtkWidget* w) {
            gtk_entry_set_text(GTK_ENTRY(entries_of(w).at(0)), c.typed.c_str());
            click(w, "Continue");
        });
        EXPECT_EQ(dialog.form(gtkdialog_class::mode_edit, "Drucker", labels, values), 1);
        EXPECT_EQ(std::string(value), c.kept) << c.typed;
        // Half a character at the end would make the text invalid UTF-8; the -1 lets the check run
        // to the terminating zero.
        EXPECT_TRUE(g_utf8_validate(value, -1, nullptr)) << c.typed;
    }

    // The hidden entry's label is cut the same way, at 50 characters.
    std::string label_text = "x";
    for (int i = 0; i < 60; ++i)
        label_text += ae;
    // hidden_entry shortens the label in the caller's memory, so the test passes a writable,
    // zero-terminated copy and keeps label_text for comparison.
    std::vector<char> label(label_text.begin(), label_text.end());
    label.push_back(0);
    char value[51] = "";
    dialog_driver driver([&](GtkWidget* w) { click(w, "Continue"); });
    EXPECT_EQ(dialog.hidden_entry("Passwort", label.data(), value), 1);
    // Here characters count, not bytes: the x and 49 two-byte characters are 50 characters in 99
    // bytes.
    EXPECT_EQ(std::string(label.data()), label_text.substr(0, 1 + 49 * 2));
}

TEST_F(Gtkdialog, KeyboardEscapeAndReturn) {
    // Escape gives what the cancel button gives, or what closing the window
    // gives where there is none; Return in an entry presses Continue.
    const char* choices[] = {"USB", "Parallel", "Network", nullptr};
    const char* form_labels[] = {"Name", "Host", nullptr};
    // The message and the show form have no Cancel button, so Escape gives 0 there. With three
    // choices it gives 4, and in the edit form 2, the numbers of their Cancel buttons.
    const struct {
        const char* what;
        int mode;
        bool form;
        guint key;
        int result;
    } cases[] = {
        {"message, Escape", gtkdialog_class::mode_buttons, false, GDK_KEY_Escape, 0},
        {"choices, Escape", gtkdialog_class::mode_choices, false, GDK_KEY_Escape, 4},
        {"show form, Escape", gtkdialog_class::mode_show, true, GDK_KEY_Escape, 0},
        {"edit form, Escape", gtkdialog_class::mode_edit, true, GDK_KEY_Escape, 2},
        {"show form, Return", gtkdialog_class::mode_show, true, GDK_KEY_Return, 1},
        {"edit form, Return", gtkdialog_class::mode_edit, true, GDK_KEY_Return, 1},
    };
    for (const auto& c : cases) {
        char name[51] = "lp0", host[51] = "localhost";
        char* values[] = {name, host};
        const char* ok_only[] = {"OK", nullptr};
        dialog_driver driver([&](GtkWidget* w) {
            // The new text goes into the second entry of the show form too: a read-only entry
            // refuses the user's typing, not gtk_entry_set_text.
            if (c.form)
                gtk_entry_set_text(GTK_ENTRY(entries_of(w).at(1)), "printserver");
            if (c.key == GDK_KEY_Return) {
                // Return reaches the entry that has the focus.
                GtkWidget* entry = entries_of(w).at(1);
                // The window passes a key on to its focused widget, so the entry needs the focus
                // for Return to reach it.
                gtk_widget_grab_focus(entry);
                press_key(w, GDK_KEY_Return);
            } else {
                press_key(w, c.key);
            }
        });
        int result = dialog.run(c.mode, "Printer",
                                c.form        ? form_labels
                                : c.mode == 1 ? choices
                                              : ok_only,
                                c.form ? values : nullptr, 0, 0);
        // A dialog that ended on its key leaves the watchdog pending. If it stayed, it could fire
        // during a later case and destroy that case's dialog. An id of 0 means that it has already
        // fired and removed itself.
        if (last_watchdog)
            g_source_remove(last_watchdog);
        last_watchdog = 0;
        EXPECT_EQ(result, c.result) << c.what;
        // Return stands for Continue and Escape for Cancel, and both buttons copy the texts back,
        // so the new host is expected in either case.
        if (c.mode == gtkdialog_class::mode_edit) {
            EXPECT_STREQ(host, "printserver")
                << c.what << ": the texts are copied as for its button";
        }
        xvfb_flush_events();
        EXPECT_EQ(find_dialog(), nullptr) << c.what;
    }
}

TEST_F(Gtkdialog, LongTextsFitTheScreen) {
    // A 230-character message wraps; the window and its OK button stay on
    // the 1024-pixel screen.
    std::string message;
    while (message.size() < 230)
        message += "The printer could not be reached on its port. ";
    // The sentence with its blank has 46 characters, so five of them make 230 and nothing is cut
    // now; the resize keeps the length exact if the wording changes.
    message.resize(230);
    GdkRectangle window_box{}, button_box{};
    dialog_driver driver([&](GtkWidget* w) {
        // The screenshot settles the window, so it has to come before the positions are read.
        save_screenshot(w, "dialog_long_message");
        window_box = on_screen(w);
        button_box = on_screen(buttons_of(w).at(0));
        click(w, "OK");
    });
    dialog.message(message.c_str());
    EXPECT_LE(window_box.width, 700) << "a sensible width for reading";
    EXPECT_TRUE(inside_screen(window_box)) << window_box.x << "," << window_box.width;
    EXPECT_TRUE(inside_screen(button_box));

    // Entries show their longest value whole.
    std::string longest(50, 'W');
    char name[51], uri[51];
    support_class::strncpy(name, "Stylus", sizeof name);
    support_class::strncpy(uri, longest.c_str(), sizeof uri);
    char* values[] = {name, uri};
    const char* labels[] = {"Name", "Device URI", nullptr};
    for (int mode : {gtkdialog_class::mode_show, gtkdialog_class::mode_edit}) {
        int entry_width = 0, text_width = 0;
        bool on = false;
        dialog_driver form_driver([&](GtkWidget* w) {
            save_screenshot(w, "dialog_form_mode" + std::to_string(mode));
            GtkWidget* entry = entries_of(w).at(1);
            GtkAllocation a;
            gtk_widget_get_allocation(entry, &a);
            entry_width = a.width;
            // The layout gives the width of the whole text in pixels, also of a part that the
            // entry could not show.
            pango_layout_get_pixel_size(gtk_entry_get_layout(GTK_ENTRY(entry)), &text_width,
                                        nullptr);
            on = inside_screen(on_screen(w));
            click(w, "Continue");
        });
        EXPECT_EQ(dialog.form(mode, "Printer", labels, values), 1);
        // A width of 0 would let the comparison below pass without having measured anything.
        EXPECT_GT(text_width, 0);
        // The allocation includes the entry's frame, so this is a lower bound for the room the
        // text needs.
        EXPECT_GE(entry_width, text_width) << "mode " << mode << ": the value is cut off";
        EXPECT_TRUE(on);
    }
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
        // The show form offers no Cancel, so closing the window is the way out without Continue.
        EXPECT_EQ(button_labels(w), std::vector<std::string>{"Continue"});
        click(w, "Continue");
    });
    EXPECT_EQ(dialog.form(gtkdialog_class::mode_show, "Printer", labels, values), 1);
    EXPECT_STREQ(model, "Stylus 740");
}

TEST_F(Gtkdialog, TranslatedButtonTexts) {
    // The order is OK, Cancel, Continue: the message below shows the first, the edit form the
    // third and then the second.
    dialog.set_labels("Gut", "Abbrechen", "Weiter");
    char value[51] = "";
    char* values[] = {value};
    const char* labels[] = {"Name", nullptr};
    std::vector<std::string> form_buttons, message_buttons;
    {
        // The block ends this driver before the next dialog opens, so that two timers do not
        // compete for one window.
        dialog_driver driver([&](GtkWidget* w) {
            form_buttons = button_labels(w);
            click(w, "Abbrechen");
        });
        // The result follows the button's place, not its text, so the translated Cancel still
        // gives 2.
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
    // Seventy characters without a zero, which the next line adds; the buffer has to be writable
    // because the label is shortened in place.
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
    // With its visibility off, the entry shows placeholder characters, while gtk_entry_get_text
    // still returns the real text.
    EXPECT_FALSE(visible);
    // The caller's own label has been cut from 70 to 50 characters, so a label that is used again
    // must be copied beforehand.
    EXPECT_EQ(std::strlen(label), 50u);
    EXPECT_STREQ(value, "new one");
}

TEST_F(Gtkdialog, NoticeStaysUntilCloseWindow) {
    // Has to be set before the notice is shown, since it applies to the next dialog.
    dialog.keep_window(true);
    // A notice has no buttons and returns at once, so no driver is needed and the window can be
    // examined directly.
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
    // Without a new keep_window call the notice is already gone when show_notice returns.
    EXPECT_EQ(dialog.kept_window(), nullptr);
    EXPECT_EQ(find_dialog(), nullptr);

    // A kept window destroyed elsewhere is forgotten.
    dialog.keep_window(true);
    dialog.show_notice("Once more", 0, 0);
    ASSERT_NE(dialog.kept_window(), nullptr);
    // Destroyed behind the dialog object's back; it must notice this and drop its pointer, or the
    // next call would use a dead widget.
    gtk_widget_destroy(dialog.kept_window());
    EXPECT_EQ(dialog.kept_window(), nullptr);
    // Closing must also work when the kept window no longer exists.
    dialog.close_window();
}

TEST_F(Gtkdialog, IconsBesideTheText) {
    // Only the attention icon gets a file, so the info icon's case below exercises a missing one.
    write_text_file(path("share/GJattention.xpm"), attention_xpm);
    GtkWidget* main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Realizing gives the window its GDK window without putting it on the screen.
    gtk_widget_realize(main_window);
    // One icon file is there, and 1 is the expected result.
    EXPECT_EQ(dialog.load_icons(main_window, path("share").c_str()), 1);

    // Which kind of widget comes first in the row of text and icon.
    auto first_of_icon_and_text = [](GtkWidget* w, const char* text) {
        // The predicate accepts everything, so this walks the tree in packing order and the first
        // match tells which of the two was packed first.
        for (GtkWidget* x : widgets_of(w, [](GtkWidget*) { return true; })) {
            if (GTK_IS_IMAGE(x))
                return std::string("icon");
            if (GTK_IS_LABEL(x) && std::strcmp(gtk_label_get_text(GTK_LABEL(x)), text) == 0)
                return std::string("text");
        }
        return std::string("none");
    };
    // Position 1 puts the icon before the text, position 2 after it. A missing icon file still
    // leaves an image widget in the row, an empty one, so the info case expects "icon" together
    // with GTK_IMAGE_EMPTY.
    const struct {
        int mode;
        int position;
        int slot;
        const char* first;
        GtkImageType shows;
    } cases[] = {
        {0, 1, gtkdialog_class::icon_attention, "icon", GTK_IMAGE_PIXMAP},
        {0, 2, gtkdialog_class::icon_attention, "text", GTK_IMAGE_PIXMAP},
        {0, 1, gtkdialog_class::icon_info, "icon", GTK_IMAGE_EMPTY}, // its file is missing
        {1, 1, gtkdialog_class::icon_attention, "icon", GTK_IMAGE_PIXMAP},
        {1, 2, gtkdialog_class::icon_attention, "text", GTK_IMAGE_PIXMAP},
        {4, 1, gtkdialog_class::icon_attention, "icon", GTK_IMAGE_PIXMAP},
        {4, 2, gtkdialog_class::icon_attention, "text", GTK_IMAGE_PIXMAP},
    };
    const char* choices[] = {"Retry", "Skip", nullptr};
    const char* ok[] = {"OK", nullptr};
    const char* none[] = {nullptr};
    for (const auto& c : cases) {
        std::string first;
        GtkImageType shows = GTK_IMAGE_EMPTY;
        GdkRectangle icon_box{}, text_box{}, choice_box{};
        // Shared by both ways of showing a dialog below: called by the driver while a modal one
        // runs, or directly on a kept notice.
        auto look = [&](GtkWidget* w) {
            first = first_of_icon_and_text(w, "Paper out");
            std::vector<GtkWidget*> images =
                widgets_of(w, [](GtkWidget* x) { return GTK_IS_IMAGE(x); });
            if (!images.empty()) {
                shows = gtk_image_get_storage_type(GTK_IMAGE(images[0]));
                // Positions are read only after the window has been laid out, otherwise the boxes
                // would be those of an unfinished window.
                settle(w);
                icon_box = on_screen(images[0]);
            }
            for (GtkWidget* x : widgets_of(w, [](GtkWidget* x) { return GTK_IS_LABEL(x); }))
                if (std::strcmp(gtk_label_get_text(GTK_LABEL(x)), "Paper out") == 0)
                    text_box = on_screen(x);
            // The choices come before Cancel in packing order, so button 0 is the first choice.
            if (c.mode == 1)
                choice_box = on_screen(buttons_of(w).at(0));
            save_screenshot(w, "dialog_icon_mode" + std::to_string(c.mode) + "_position" +
                                   std::to_string(c.position) + "_slot" + std::to_string(c.slot));
        };
        if (c.mode == gtkdialog_class::mode_notice) {
            // Repeated for each notice, because the flag is used up by one dialog.
            dialog.keep_window(true);
            dialog.run(c.mode, "Paper out", none, nullptr, c.position, c.slot);
            ASSERT_NE(dialog.kept_window(), nullptr);
            look(dialog.kept_window());
            dialog.close_window();
        } else {
            dialog_driver driver([&](GtkWidget* w) {
                look(w);
                click(w, c.mode == 1 ? "Cancel" : "OK");
            });
            dialog.run(c.mode, "Paper out", c.mode == 1 ? choices : ok, nullptr, c.position,
                       c.slot);
        }
        std::string what = std::to_string(c.mode) + "/" + std::to_string(c.position) + "/" +
                           std::to_string(c.slot);
        EXPECT_EQ(first, c.first) << what;
        EXPECT_EQ(shows, c.shows) << what;
        // An empty image has no picture to place, so the position checks apply only where an icon
        // was loaded.
        if (shows == GTK_IMAGE_PIXMAP) {
            // Beside the text, on its line: left of it for position 1.
            int icon_middle = icon_box.y + icon_box.height / 2;
            EXPECT_TRUE(icon_middle >= text_box.y && icon_middle <= text_box.y + text_box.height)
                << what << ": the icon is not beside the text";
            if (c.position == 1) {
                EXPECT_LT(icon_box.x, text_box.x) << what;
            } else {
                EXPECT_GT(icon_box.x, text_box.x) << what;
            }
        }
        // With choices the text is a heading, so its top edge must be higher on the screen than
        // that of the first choice.
        if (c.mode == 1) {
            EXPECT_LT(text_box.y, choice_box.y) << what << ": the text stands above the choices";
        }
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

// The package's own icons and German texts, as a German user sees them.
class GermanGtkdialog : public Gtkdialog {
    // Turns the sample data on for this fixture; the test then loads its icons from share/dump
    // instead of writing one itself.
    bool with_sample_data() const override { return true; }
};

TEST_F(GermanGtkdialog, ButtonsAndMessagesInGerman) {
    locale_class german;
    ASSERT_EQ(german.open("de"), 0);
    // The programs take their button texts from these sections; none may
    // stay English.
    const struct {
        const char* section;
        const char* key;
        const char* english;
    } keys[] = {
        {"xgjsetup_strings", "string_ok", "OK"},
        {"xgjsetup_strings", "string_cancel", "Cancel"},
        {"xgjsetup_strings", "string_yes", "Yes"},
        {"xgjsetup_strings", "string_no", "No"},
        {"xgjconfig_strings", "button_ok", "OK"},
        {"xgjconfig_strings", "to_msg_cancel", "Cancel"},
        {"xgjconfig_strings", "to_msg_continue", "Continue"},
        {"xgjconfig_strings", "quityes", "Yes"},
        {"xgjsetup_widgets", "button_setupcancel", "Cancel"},
        {"xgjsetup_widgets", "button_adminhelp", "Help"},
    };
    std::vector<std::string> texts;
    for (const auto& k : keys) {
        ASSERT_EQ(german.select_section(k.section), 0) << k.section;
        const char* text = german.get_string(k.key, nullptr);
        ASSERT_NE(text, nullptr) << k.section << " " << k.key;
        // OK is the same word in German, so for it only the presence of a text is checked.
        if (std::strcmp(k.english, "OK") != 0) {
            EXPECT_STRNE(text, k.english) << k.key;
        }
        // The texts keep the order of keys, and the code below picks them by index: 2 is Yes, 3
        // No, 4 OK, 5 Cancel and 6 Continue. A new row must go at the end, or these indexes shift.
        texts.push_back(text);
    }
    dialog.set_labels(texts[4].c_str(), texts[5].c_str(), texts[6].c_str());
    GtkWidget* main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_realize(main_window);
    dialog.load_icons(main_window, path("share/dump").c_str());

    // The loop ended with another section selected, so the section of the message texts has to be
    // chosen again before they are read.
    german.select_section("xgjconfig_strings");
    std::string timeout = german.get_string("to_msg_timeout", "");
    std::string quit = german.get_string("quitwarning", "");
    std::vector<std::string> shown;
    {
        dialog_driver driver([&](GtkWidget* w) {
            save_screenshot(w, "dialog_de_warning");
            shown = button_labels(w);
            click(w, texts[4].c_str());
        });
        dialog.warning(timeout.c_str());
    }
    EXPECT_EQ(shown, std::vector<std::string>{texts[4]});
    {
        dialog_driver driver([&](GtkWidget* w) {
            save_screenshot(w, "dialog_de_question");
            click(w, texts[3].c_str());
        });
        // No is the second button, hence 2. The null in third place ends the list, so the question
        // has two buttons.
        EXPECT_EQ(dialog.question_icon(quit.c_str(), texts[2].c_str(), texts[3].c_str(), nullptr, 1,
                                       gtkdialog_class::icon_question),
                  2);
    }
    {
        const char* choices[] = {"Schneiden", "Verschieben", nullptr};
        dialog_driver driver([&](GtkWidget* w) {
            save_screenshot(w, "dialog_de_choices");
            shown = button_labels(w);
            click(w, texts[5].c_str());
        });
        // Two choices are given, so Cancel is number 3.
        EXPECT_EQ(dialog.run(gtkdialog_class::mode_choices, german.get_string("duplex_queryB", ""),
                             choices, nullptr, 1, gtkdialog_class::icon_question),
                  3);
        EXPECT_EQ(shown.back(), texts[5]);
    }
    {
        char width[51] = "8,27", height[51] = "11,69";
        char* values[] = {width, height};
        // The label array holds bare pointers, so the strings are kept in locals that live until
        // the form has returned.
        std::string w_label = german.get_string("customwidth", "Width");
        std::string h_label = german.get_string("customheight", "Height");
        const char* labels[] = {w_label.c_str(), h_label.c_str(), nullptr};
        dialog_driver driver([&](GtkWidget* w) {
            save_screenshot(w, "dialog_de_form");
            shown = button_labels(w);
            click(w, texts[6].c_str());
        });
        EXPECT_EQ(dialog.form(gtkdialog_class::mode_edit, german.get_string("EnterCustomPSize", ""),
                              labels, values),
                  1);
        EXPECT_EQ(shown, (std::vector<std::string>{texts[6], texts[5]}));
    }
    german.close();
    gtk_widget_destroy(main_window);
}

TEST_F(Gtkdialog, SwitchesCtypeAroundSettingsFiles) {
    os_object->set_use_locale(1);
    os_object->set_charset("C.UTF-8");
    // Copied into a string, because later setlocale calls may overwrite the text that the returned
    // pointer leads to.
    std::string before = std::setlocale(LC_CTYPE, nullptr);
    dialog.set_locale_c();
    // set_locale_c remembers the locale that was in force before it switched to "C".
    EXPECT_EQ(std::string(dialog.saved_locale()), before);
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    dialog.set_locale_charset();
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");

    os_object->set_use_locale(0); // no configured locale: the charset is "C"
    dialog.set_locale_charset();
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_CTYPE, before.c_str());
}

} // namespace

namespace {

// Runs events until cond holds, at most about two seconds.
bool wait_for(const std::function<bool()>& cond) {
    // 200 rounds with a 10 ms pause give the two seconds; the time spent on events comes on top.
    for (int i = 0; i < 200; ++i) {
        xvfb_flush_events();
        if (cond())
            return true;
        g_usleep(10000);
    }
    // A last look after the final pause, since the condition may have come true during it.
    return cond();
}

// A window counts as managed once the window manager lists it in its stacking order, which happens
// some time after it is shown.
bool managed(GtkWidget* w) {
    for (unsigned long id : xvfb_stacking_order())
        if (id == xvfb_xid(w))
            return true;
    return false;
}

class GtkdialogWindowManager : public Gtkdialog {
  protected:
    void SetUp() override {
        Gtkdialog::SetUp();
        const char* error = nullptr;
        // The window manager has to run before the main window is shown, and the test waits below
        // until it has taken the window over.
        ASSERT_TRUE(xvfb_start_window_manager(&error)) << error;
        main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(main_window), 500, 400);
        gtk_window_move(GTK_WINDOW(main_window), 0, 0);
        gtk_widget_show(main_window);
        ASSERT_TRUE(wait_for([this] { return managed(main_window); }));
        dialog.set_parent(main_window);
    }
    void TearDown() override {
        // Null if SetUp stopped before the window was made, because TearDown runs even after a
        // failed ASSERT there.
        if (main_window)
            gtk_widget_destroy(main_window);
        xvfb_stop_window_manager();
        Gtkdialog::TearDown();
    }
    GtkWidget* main_window = nullptr;
};

TEST_F(GtkdialogWindowManager, AClickOnTheWindowLeavesItsQuestionOnTop) {
    unsigned long transient = 0;
    bool above_before = false, above_after = false;
    dialog_driver driver([&](GtkWidget* w) {
        // Until the window manager lists the question, its place in the stacking order says
        // nothing.
        wait_for([w] { return managed(w); });
        transient = xvfb_transient_for(w);
        above_before = xvfb_stacked_above(w, main_window);
        // The user clicks the main window beside the question.
        xvfb_click(main_window, 20, 20);
        // The condition never holds, so this runs events for the full two seconds. A wrong raise
        // of the main window would come late, and checking at once could miss it.
        wait_for([] { return false; }); // give the window manager its time
        above_after = xvfb_stacked_above(w, main_window);
        click(w, "No");
    });
    EXPECT_EQ(dialog.question("Changes not saved - quit anyway?", "Yes", "No"), 2);
    EXPECT_TRUE(driver.acted());
    // The question must name the main window as the one it is transient for; set_parent in SetUp
    // supplied that window.
    EXPECT_EQ(transient, xvfb_xid(main_window));
    EXPECT_TRUE(above_before);
    EXPECT_TRUE(above_after) << "the question went behind the window it belongs to";
}

TEST_F(Gtkdialog, ADialogBelongsToTheModalWindowItIsOpenedFrom) {
    GtkWidget* main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(main_window);
    dialog.set_parent(main_window);
    const struct {
        bool editor; // a modal window of the program is open
    } cases[] = {{false}, {true}};
    for (const auto& c : cases) {
        GtkWidget* editor = nullptr;
        // The main window stays the configured parent in both cases; the open modal window must
        // take precedence over it.
        if (c.editor) {
            editor = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_window_set_modal(GTK_WINDOW(editor), TRUE);
            gtk_widget_show(editor);
        }
        unsigned long transient = 0;
        dialog_driver driver([&](GtkWidget* w) {
            // The window is mapped and its events processed before its transient hint is read
            // back.
            settle(w);
            transient = xvfb_transient_for(w);
            click(w, "OK");
        });
        dialog.message("The value cannot be stored.");
        EXPECT_EQ(transient, xvfb_xid(c.editor ? editor : main_window)) << c.editor;
        // Removed before the next case, so that the modal editor does not become the parent of a
        // later dialog.
        if (editor)
            gtk_widget_destroy(editor);
    }
    // Without a shown window the dialog stands alone.
    gtk_widget_hide(main_window);
    // Starts at 1 so that the expected 0 can only come from the driver having read it from the
    // window.
    unsigned long transient = 1;
    dialog_driver driver([&](GtkWidget* w) {
        settle(w);
        transient = xvfb_transient_for(w);
        click(w, "OK");
    });
    dialog.message("Alone.");
    EXPECT_EQ(transient, 0u);
    gtk_widget_destroy(main_window);
}

} // namespace

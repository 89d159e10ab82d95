#include "gtkdialog.h"

#include <gdk/gdkkeysyms.h>

#include <clocale>
#include <cstring>

#include "os.h"
#include "support.h"

namespace {

struct icon_slot {
    GdkPixmap* pixmap;
    GdkBitmap* mask;
};

// Which file goes into which slot, in loading order. Slot 2 stays empty.
struct icon_file {
    int slot;
    const char* name;
};
const icon_file icon_files[] = {
    {gtkdialog_class::icon_attention, "/GJattention.xpm"},
    {gtkdialog_class::icon_info, "/GJinfo.xpm"},
    {gtkdialog_class::icon_question, "/GJquestion.xpm"},
    {gtkdialog_class::icon_logo, "/gjlinux_programlogo.xpm"},
};

// Shared by every dialog object of the program: one dialog runs at a time.
icon_slot icons[gtkdialog_class::icon_slots];
int highest_icon = 0;
char icon_directory[256];
GtkWidget* icon_widget = nullptr;
int loop_running = 0;
int dialog_result = 0;
int notice_ticks = 0;

// A button or the window's "destroy": ends the running dialog's loop with
// the result carried by the handler.
void end_dialog(int result) {
    if (!loop_running)
        return;
    dialog_result = result;
    loop_running = 0;
    gtk_main_quit();
}

void on_button(GtkWidget*, gpointer result) {
    end_dialog(GPOINTER_TO_INT(result));
}

void on_destroy(GtkWidget*, gpointer window_gone) {
    *static_cast<int*>(window_gone) = 1;
    end_dialog(0);
}

// The notice's timer: the sixth tick (about 90 ms) ends the loop.
gboolean on_notice_tick(gpointer) {
    if (notice_ticks > 5) {
        notice_ticks = 0;
        end_dialog(0);
        return FALSE;
    }
    ++notice_ticks;
    return TRUE;
}

// Copies at most max_chars characters of the UTF-8 text src, and never more
// than max_bytes bytes, into dst (max_bytes + 1 bytes): the cut falls between
// two characters, so no broken character reaches a file or the spooler.
void copy_characters(char* dst, const char* src, int max_chars, size_t max_bytes) {
    size_t end = 0;
    int chars = 0;
    const char* text = src ? src : "";
    size_t length = std::strlen(text);
    while (end < length && chars < max_chars) {
        unsigned char lead = static_cast<unsigned char>(text[end]);
        size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (end + n > length || end + n > max_bytes)
            break;
        end += n;
        ++chars;
    }
    std::memmove(dst, text, end);
    dst[end] = 0;
}

// The keys of a dialog: Escape gives the result of its cancel button, or
// that of closing the window where there is none; Return in a form's entry
// presses its default button, Continue (result 1). A notice has neither.
const int form_keys = 0x10000;

gboolean on_key_press(GtkWidget* window, GdkEventKey* event, gpointer data) {
    int keys = GPOINTER_TO_INT(data);
    if (event->keyval == GDK_KEY_Escape) {
        end_dialog(keys & ~form_keys);
        return TRUE;
    }
    bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
                 event->keyval == GDK_KEY_ISO_Enter;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    if (enter && (keys & form_keys) && focus && GTK_IS_ENTRY(focus)) {
        end_dialog(1);
        return TRUE;
    }
    return FALSE;
}

// Destroys a widget that no container took (with its children).
void drop_widget(GtkWidget* w) {
    if (!w || gtk_widget_get_parent(w))
        return;
    g_object_ref_sink(w);
    gtk_widget_destroy(w);
    g_object_unref(w);
}

} // namespace

gtkdialog_class::gtkdialog_class()
    : keep_window_(0), kept_window_(nullptr), parent_(nullptr), row_count_(0), entries_visible_(1), ok_text_("OK"),
      continue_text_("Continue"), cancel_text_("Cancel") {
    clear_widgets();
    saved_locale_[0] = 0;
    highest_icon = 0;
}

gtkdialog_class::~gtkdialog_class() {
    if (kept_window_)
        g_signal_handlers_disconnect_by_func(
            kept_window_, reinterpret_cast<gpointer>(gtk_widget_destroyed), &kept_window_);
    for (icon_slot& icon : icons) {
        if (icon.pixmap)
            g_object_unref(icon.pixmap);
        if (icon.mask)
            g_object_unref(icon.mask);
        icon = icon_slot{nullptr, nullptr};
    }
}

void gtkdialog_class::clear_widgets() {
    window_ = main_box_ = button_row_ = content_row_ = nullptr;
    label_column_ = entry_column_ = row_container_ = message_label_ = nullptr;
    continue_button_ = nullptr;
    for (int i = 0; i < max_rows; ++i)
        rows_[i] = entries_[i] = nullptr;
    row_count_ = 0;
}

void gtkdialog_class::set_labels(const char* ok, const char* cancel, const char* cont) {
    ok_text_ = ok;
    cancel_text_ = cancel;
    continue_text_ = cont;
}

int gtkdialog_class::load_icons(GtkWidget* widget, const char* directory) {
    support_class::strncpy(icon_directory, directory ? directory : "", sizeof icon_directory);
    icon_widget = widget;
    GdkColormap* colormap = widget ? gtk_widget_get_colormap(widget) : gdk_colormap_get_system();
    for (const icon_file& file : icon_files) {
        icon_slot& icon = icons[file.slot];
        if (icon.pixmap)
            g_object_unref(icon.pixmap);
        if (icon.mask)
            g_object_unref(icon.mask);
        icon = icon_slot{nullptr, nullptr};
        // A path that would not fit whole names another file: not tried.
        if (std::strlen(icon_directory) + std::strlen(file.name) >= sizeof icon_directory)
            continue;
        char path[256];
        support_class::strncpy(path, icon_directory, sizeof path);
        support_class::strncat(path, file.name, sizeof path);
        icon.pixmap =
            gdk_pixmap_colormap_create_from_xpm(nullptr, colormap, &icon.mask, nullptr, path);
        if (icon.pixmap && file.slot > highest_icon)
            highest_icon = file.slot;
    }
    return 1;
}

GtkWidget* gtkdialog_class::create_icon(int slot) {
    if (slot < 0 || slot >= icon_slots || !icons[slot].pixmap)
        return gtk_image_new();
    return gtk_image_new_from_pixmap(icons[slot].pixmap, icons[slot].mask);
}

GtkWidget* gtkdialog_class::parent_window() const {
    auto shown_window = [](GtkWidget* w) -> GtkWidget* {
        w = w ? gtk_widget_get_toplevel(w) : nullptr;
        return w && GTK_IS_WINDOW(w) && gtk_widget_get_visible(w) &&
                       gtk_window_get_window_type(GTK_WINDOW(w)) == GTK_WINDOW_TOPLEVEL
                   ? w
                   : nullptr;
    };
    // A modal window holds the grab: a dialog opened from it is its own.
    if (GtkWidget* w = shown_window(gtk_grab_get_current()))
        return w;
    GtkWidget* active = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l && !active; l = l->next)
        if (gtk_window_is_active(GTK_WINDOW(l->data)))
            active = shown_window(GTK_WIDGET(l->data));
    g_list_free(windows);
    if (active)
        return active;
    return shown_window(parent_);
}

void gtkdialog_class::close_window() {
    if (!kept_window_)
        return;
    GtkWidget* window = kept_window_;
    kept_window_ = nullptr;
    gtk_widget_hide(window);
    gtk_widget_destroy(window);
}

void gtkdialog_class::message(const char* text) {
    message_icon(text, 0, 0);
}

void gtkdialog_class::warning(const char* text) {
    message_icon(text, 1, icon_attention);
}

void gtkdialog_class::message_icon(const char* text, int position, int slot) {
    const char* labels[] = {ok_text_, nullptr};
    run(mode_buttons, text, labels, nullptr, position, slot);
}

int gtkdialog_class::question_icon(const char* text, const char* button1, const char* button2,
                                   const char* button3, int position, int slot) {
    const char* labels[] = {button1, button1 ? button2 : nullptr,
                            button1 && button2 ? button3 : nullptr, nullptr};
    return run(mode_buttons, text, labels, nullptr, position, slot);
}

int gtkdialog_class::question(const char* text, const char* button1, const char* button2,
                              const char* button3) {
    return question_icon(text, button1, button2, button3, 0, 0);
}

int gtkdialog_class::form(int mode, const char* text, const char* const* labels,
                          char* const* values) {
    entries_visible_ = 1;
    return run(mode, text, labels, values, 0, 0);
}

int gtkdialog_class::hidden_entry(const char* text, char* label, char* value) {
    keep_window_ = 0;
    entries_visible_ = 0;
    if (label)
        copy_characters(label, label, value_length, std::strlen(label));
    char buffer[value_length + 1];
    support_class::strncpy(buffer, value ? value : "", sizeof buffer);
    char* values[] = {buffer};
    const char* labels[] = {label ? label : "", nullptr};
    int result = run(mode_edit, text, labels, values, 0, 0);
    entries_visible_ = 1;
    if (value && result != 0)
        support_class::strncpy(value, buffer, value_length + 1);
    return result;
}

void gtkdialog_class::show_notice(const char* text, int position, int slot) {
    const char* labels[] = {nullptr};
    run(mode_notice, text, labels, nullptr, position, slot);
}

GtkWidget* gtkdialog_class::add_button(GtkWidget* container, const char* label, int result) {
    GtkWidget* button = gtk_button_new_with_label(label ? label : "");
    if (!button)
        return nullptr;
    gtk_container_set_border_width(GTK_CONTAINER(button), 5);
    gtk_box_pack_start(GTK_BOX(container), button, TRUE, TRUE, 0);
    g_signal_connect(button, "clicked", G_CALLBACK(on_button), GINT_TO_POINTER(result));
    gtk_widget_show(button);
    return button;
}

bool gtkdialog_class::make_rows(int mode, const char* const* labels, char* const* values) {
    bool form_mode = mode == mode_show || mode == mode_edit;
    // Entries are as wide as the longest value shows, with room to type in
    // an editable form, and never wider than the screen leaves beside the
    // labels.
    int entry_width = 0;
    if (form_mode) {
        GtkWidget* probe = gtk_entry_new();
        g_object_ref_sink(probe);
        gtk_entry_set_width_chars(GTK_ENTRY(probe), mode == mode_edit ? 20 : 8);
        GtkRequisition least;
        gtk_widget_size_request(probe, &least);
        entry_width = least.width;
        for (int i = 0; values && labels && labels[i] && i < max_rows; ++i) {
            const char* v = values[i] ? values[i] : "";
            if (!g_utf8_validate(v, -1, nullptr))
                continue; // GTK shows no invalid text
            PangoLayout* layout = gtk_widget_create_pango_layout(probe, v);
            int width = 0;
            pango_layout_get_pixel_size(layout, &width, nullptr);
            g_object_unref(layout);
            // The entry's frame and inner border around the text.
            if (width + 16 > entry_width)
                entry_width = width + 16;
        }
        g_object_unref(probe);
        int room = gdk_screen_width() - 300;
        if (room < 200)
            room = 200;
        if (entry_width > room)
            entry_width = room;
    }
    for (int i = 0; labels && labels[i] && i < max_rows; ++i) {
        if (form_mode) {
            GtkWidget* label = gtk_label_new(labels[i]);
            GtkWidget* entry = gtk_entry_new();
            if (!label || !entry)
                return false;
            gtk_misc_set_alignment(GTK_MISC(label), 1.0f, 0.5f);
            gtk_box_pack_start(GTK_BOX(label_column_), label, TRUE, TRUE, 0);
            gtk_widget_set_size_request(entry, entry_width, -1);
            gtk_entry_set_text(GTK_ENTRY(entry), values ? values[i] : "");
            gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
            gtk_editable_set_editable(GTK_EDITABLE(entry), mode == mode_edit);
            gtk_entry_set_visibility(GTK_ENTRY(entry), entries_visible_ != 0);
            gtk_box_pack_start(GTK_BOX(entry_column_), entry, TRUE, TRUE, 0);
            gtk_widget_show(label);
            gtk_widget_show(entry);
            rows_[i] = label;
            entries_[i] = entry;
        } else {
            rows_[i] = add_button(row_container_, labels[i], i + 1);
            if (!rows_[i])
                return false;
        }
        row_count_ = i + 1;
    }
    if (mode == mode_choices)
        return add_button(button_row_, cancel_text_, row_count_ + 1) != nullptr;
    if (form_mode) {
        continue_button_ = add_button(button_row_, continue_text_, 1);
        if (!continue_button_)
            return false;
        if (mode == mode_edit && !add_button(button_row_, cancel_text_, 2))
            return false;
    }
    return true;
}

int gtkdialog_class::run(int mode, const char* text, const char* const* labels, char* const* values,
                         int position, int slot) {
    clear_widgets();
    int result = 0;
    GtkWidget* frame = gtk_frame_new(nullptr);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!frame || !window_) {
        drop_widget(frame);
        if (window_)
            gtk_widget_destroy(window_);
        clear_widgets();
        keep_window_ = 0;
        return -1;
    }
    gtk_frame_set_shadow_type(GTK_FRAME(frame),
                              mode == mode_notice ? GTK_SHADOW_ETCHED_OUT : GTK_SHADOW_NONE);

    main_box_ = gtk_vbox_new(FALSE, 0);
    button_row_ = gtk_hbox_new(TRUE, 0);
    // Equal widths for text and icon only: a form's label column would
    // otherwise take as much room as its entries.
    bool form_mode = mode == mode_show || mode == mode_edit;
    content_row_ = gtk_hbox_new(position == 0 && !form_mode, 0);
    message_label_ = gtk_label_new(text ? text : "");
    if (message_label_) {
        // A long message wraps at a width fit for reading instead of making
        // a window wider than the screen; its own line breaks stay.
        gtk_label_set_line_wrap(GTK_LABEL(message_label_), TRUE);
        PangoLayout* layout = gtk_widget_create_pango_layout(message_label_, text ? text : "");
        int width = 0;
        pango_layout_get_pixel_size(layout, &width, nullptr);
        g_object_unref(layout);
        // GTK guesses a narrower width for a wrapping label than its text
        // needs: the label asks for its lines' width, up to the wrap width.
        const int wrap_width = 480;
        // A form's text stands in the vertical main box, whose space is
        // above and below: it gets its side margins as padding.
        const int sides = form_mode ? 10 : 0;
        gtk_misc_set_padding(GTK_MISC(message_label_), sides, 0);
        if (width > 0)
            gtk_widget_set_size_request(
                message_label_, (width < wrap_width ? width + 2 : wrap_width) + 2 * sides, -1);
    }
    row_container_ = mode == mode_choices ? main_box_ : button_row_;
    bool ok = main_box_ && button_row_ && content_row_ && message_label_;

    if (ok && (mode == mode_show || mode == mode_edit)) {
        label_column_ = gtk_vbox_new(TRUE, 0);
        entry_column_ = gtk_vbox_new(TRUE, 0);
        ok = label_column_ && entry_column_;
        if (ok) {
            gtk_box_pack_start(GTK_BOX(content_row_), label_column_, TRUE, TRUE, 10);
            gtk_box_pack_start(GTK_BOX(content_row_), entry_column_, TRUE, TRUE, 10);
            gtk_widget_show(label_column_);
            gtk_widget_show(entry_column_);
            row_container_ = label_column_;
        }
    }

    if (ok) {
        // The text and its icon share the content row; a form's text stands
        // above the row of its columns.
        GtkWidget* label_box = form_mode ? main_box_ : content_row_;
        guint space = position == 0 ? 10 : 8;
        GtkWidget* icon = position != 0 ? create_icon(slot) : nullptr;
        if (position != 0 && !icon)
            ok = false;
        if (icon && position == 1)
            gtk_box_pack_start(GTK_BOX(content_row_), icon, TRUE, FALSE, 0);
        if (ok)
            gtk_box_pack_start(GTK_BOX(label_box), message_label_, TRUE, FALSE, space);
        if (icon && position != 1)
            gtk_box_pack_start(GTK_BOX(content_row_), icon, TRUE, FALSE, 0);
        if (icon)
            gtk_widget_show(icon);
    }

    // The content row (text and icon, or a form's columns) stands above the
    // rows of a column of choices and above the button row.
    if (ok)
        gtk_box_pack_start(GTK_BOX(main_box_), content_row_, TRUE, TRUE, 0);
    if (ok)
        ok = make_rows(mode, labels, values);
    if (!ok) {
        // Whatever was packed goes with the window; loose widgets are sunk.
        for (GtkWidget* w : {main_box_, button_row_, content_row_, message_label_, frame})
            drop_widget(w);
        gtk_widget_destroy(window_);
        clear_widgets();
        keep_window_ = 0;
        return -1;
    }

    if (mode != mode_notice)
        gtk_container_set_border_width(GTK_CONTAINER(content_row_), 10);
    gtk_box_pack_start(GTK_BOX(main_box_), button_row_, TRUE, TRUE, 0);
    if (text && *text)
        gtk_widget_show(message_label_);
    gtk_widget_show(content_row_);
    gtk_widget_show(button_row_);
    gtk_widget_show(main_box_);
    gtk_container_add(GTK_CONTAINER(frame), main_box_);
    gtk_widget_show(frame);
    gtk_container_add(GTK_CONTAINER(window_), frame);
    // The dialog belongs to the window it was opened from: the window
    // manager keeps it above that window, so a click on the window cannot
    // hide the question behind it.
    GtkWidget* parent = parent_window();
    if (parent && parent != window_)
        gtk_window_set_transient_for(GTK_WINDOW(window_), GTK_WINDOW(parent));
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
    gtk_window_set_title(GTK_WINDOW(window_), "Glimmerjet");
    int window_gone = 0;
    gulong destroy_handler =
        g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), &window_gone);
    if (mode != mode_notice) {
        int cancel = mode == mode_choices ? row_count_ + 1 : mode == mode_edit ? 2 : 0;
        g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press),
                         GINT_TO_POINTER(cancel | (form_mode ? form_keys : 0)));
    }
    if (continue_button_) {
        gtk_widget_set_can_default(continue_button_, TRUE);
        gtk_window_set_default(GTK_WINDOW(window_), continue_button_);
    }
    gtk_widget_show(window_);

    dialog_result = 0;
    loop_running = 1;
    guint timer = 0;
    if (mode == mode_notice) {
        notice_ticks = 1;
        timer = g_timeout_add(15, on_notice_tick, nullptr);
    } else {
        notice_ticks = 0;
    }
    gtk_main();
    if (notice_ticks != 0 && timer)
        g_source_remove(timer);
    notice_ticks = 0;
    loop_running = 0;
    result = dialog_result;

    if (window_gone) {
        // Closed by the window manager: nothing left to read or keep.
        clear_widgets();
        keep_window_ = 0;
        return result;
    }
    g_signal_handler_disconnect(window_, destroy_handler);

    if (mode == mode_edit && result != 0 && values) {
        for (int i = 0; i < row_count_; ++i) {
            copy_characters(values[i], gtk_entry_get_text(GTK_ENTRY(entries_[i])), value_length,
                            value_length);
        }
    }

    if (keep_window_) {
        close_window(); // a window kept before would otherwise be lost
        kept_window_ = window_;
        // Forget it when something else destroys it first.
        g_signal_connect(kept_window_, "destroy", G_CALLBACK(gtk_widget_destroyed), &kept_window_);
        keep_window_ = 0;
    } else {
        // A window no one keeps goes, also a notice's (result 0).
        gtk_widget_hide(window_);
        gtk_widget_destroy(window_);
    }
    clear_widgets();
    return result;
}

void gtkdialog_class::set_locale_c() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    support_class::strncpy(saved_locale_, current ? current : "", sizeof saved_locale_);
    std::setlocale(LC_CTYPE, "C");
}

void gtkdialog_class::set_locale_charset() {
    const char* charset = os_object ? os_object->get_charset() : nullptr;
    if (charset)
        std::setlocale(LC_CTYPE, charset);
}

/*
 * Looks up registered widgets, loads XPM files into pixmap widgets and turns text into UTF-8 for
 * GTK. Pixmap loading goes from create_pixmap_widget through find_pixmap_file over the shared
 * directory list, and ends in create_blank_pixmap whenever the search or the load fails. A failed
 * widget lookup leaves its mark in widgets_found, which nothing here sets back, so one flag can
 * cover a whole series of lookups.
 */
#include "config_support.h"

#include <sys/stat.h>

#include <cstring>
#include <list>

#include "foundation/lookup_widget.h"
#include "foundation/os.h"

int widgets_found = 1;

namespace {

// Searched from the front; add_pixmap_dir puts new directories there.
std::list<std::string> pixmap_dirs;

const char* const blank_xpm[] = {"1 1 1 1", "  c None", " "};

// The pixmap widget of pixmap and mask; the widget holds its own references.
GtkWidget* pixmap_widget(GdkPixmap* pixmap, GdkBitmap* mask) {
    GtkWidget* w = gtk_pixmap_new(pixmap, mask);
    // gtk_pixmap_new took references of its own, so the creator's are dropped here. Without this
    // both objects would leak; callers must not use them afterwards.
    g_object_unref(pixmap);
    if (mask)
        g_object_unref(mask);
    return w;
}

} // namespace

GtkWidget* lookup_config_widget(GtkWidget* widget, const char* name) {
    GtkWidget* found = lookup_widget(widget, name);
    if (!found)
        widgets_found = 0;
    return found;
}

void add_pixmap_dir(const char* directory) {
    if (directory)
        pixmap_dirs.emplace_front(directory);
}

char* find_pixmap_file(const char* directory, const char* file) {
    char* path = g_strconcat(directory, "/", file, nullptr);
    struct stat st;
    // S_ISREG turns away a directory of that name; stat follows symbolic links, so a link to a
    // regular file counts.
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode))
        return path;
    g_free(path);
    return nullptr;
}

GtkWidget* create_blank_pixmap(GtkWidget* widget) {
    GdkBitmap* mask = nullptr;
    GdkPixmap* pixmap = gdk_pixmap_colormap_create_from_xpm_d(
        nullptr, gtk_widget_get_colormap(widget), &mask, nullptr, const_cast<char**>(blank_xpm));
    if (!pixmap) {
        g_log(G_LOG_DOMAIN, G_LOG_LEVEL_CRITICAL, "Couldn't create replacement pixmap.");
        return gtk_pixmap_new(nullptr, nullptr);
    }
    return pixmap_widget(pixmap, mask);
}

GtkWidget* create_pixmap_widget(GtkWidget* widget, const char* file) {
    if (!file || !file[0])
        return create_blank_pixmap(widget);
    char* path = nullptr;
    for (const std::string& dir : pixmap_dirs)
        if ((path = find_pixmap_file(dir.c_str(), file)))
            break;
    if (!path)
        path = find_pixmap_file("../pixmaps", file);
    if (!path) {
        g_warning("Couldn't find pixmap file: %s", file);
        return create_blank_pixmap(widget);
    }
    GdkBitmap* mask = nullptr;
    GdkPixmap* pixmap = gdk_pixmap_colormap_create_from_xpm(
        nullptr, gtk_widget_get_colormap(widget), &mask, nullptr, path);
    if (!pixmap) {
        g_warning("Error loading pixmap file: %s", path);
        g_free(path);
        return create_blank_pixmap(widget);
    }
    g_free(path);
    return pixmap_widget(pixmap, mask);
}

std::string gtk_text(const char* text) {
    if (!text)
        return std::string();
    // Plain ASCII passes here too, being valid UTF-8. Converting valid text again would garble its
    // accented letters.
    if (g_utf8_validate(text, -1, nullptr))
        return text;
    // "de_DE.ISO-8859-1" and "de_DE.ISO-8859-1@euro" name the codeset after
    // the dot.
    std::string codeset = "ISO-8859-1";
    const char* charset = os_object ? os_object->get_charset() : nullptr;
    const char* dot = charset ? std::strchr(charset, '.') : nullptr;
    if (dot && dot[1]) {
        // With "de_DE.ISO-8859-1@euro" this gives "ISO-8859-1@euro", and the cut at "@" leaves
        // "ISO-8859-1". Without an "@" find returns npos and substr keeps the whole name.
        codeset.assign(dot + 1);
        codeset = codeset.substr(0, codeset.find('@'));
    }
    // The second name is the fallback for a codeset that g_convert does not know or that the bytes
    // do not fit.
    for (const char* from : {codeset.c_str(), "ISO-8859-1"}) {
        gchar* converted = g_convert(text, -1, "UTF-8", from, nullptr, nullptr, nullptr);
        if (converted) {
            std::string out(converted);
            g_free(converted);
            if (g_utf8_validate(out.c_str(), -1, nullptr))
                return out;
        }
    }
    return std::string();
}

#include "config_main.h"

#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "config_support.h"
#include "config_window.h"
#include "controller.h"
#include "drivers/utility.h"
#include "foundation/gtkdialog.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "glimmprefs.h"

void (*xgjconfig_started_hook)() = nullptr;

namespace {

// A new object, or null when memory runs out.
template <class T, class... Args> T* create(Args... args) {
    try {
        return new T(args...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

int xgjconfig_main(int argc, char** argv, const char* system_file) {
    gtkdialog_class dialog;
    config_controller = nullptr;

    os_object = create<os_class>();
    support_object = create<support_class>();
    control_object = create<utility_class>();
    if (!os_object || !support_object || !control_object) {
        std::fputs("main: could not allocate classes - out of memory\n", stderr);
        delete os_object;
        delete support_object;
        delete control_object;
        os_object = nullptr;
        support_object = nullptr;
        control_object = nullptr;
        return -4;
    }
    os_object->init(system_file);
    os_object->set_use_locale(1);
    setenv("LANG", os_object->get_charset(), 1);
    setenv("LC_CTYPE", os_object->get_charset(), 1);

    gtk_set_locale();
    gtk_init(&argc, &argv);
    // GTK took every locale category from the environment. Numbers in the
    // package's files (settings, PPD files, the configuration file) are
    // read and written with "." whatever the user's locale says.
    std::setlocale(LC_NUMERIC, "C");

    config_prefs = create<glimmprefs>();
    GtkWidget* window = create_config_window();
    // Cleared when the window is destroyed (closing it ends the main loop).
    if (window)
        g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
    controller_class* controller = nullptr;
    if (!config_prefs || !window) {
        dialog.message("Error:\nNot enough memory!");
    } else {
        dialog.set_locale_c();
        config_prefs->open();
        dialog.set_locale_charset();
        if (config_prefs->select_config(config_prefs->get_default_config()) != 0 &&
            config_prefs->select_config(0) != 0) {
            dialog.message("Error:\nCould not open configuration file!\nStart Glimmerjet Setup / "
                           "xgjsetup first!");
        } else {
            controller = create<controller_class>(config_prefs, window);
            config_controller = controller;
            if (!controller) {
                dialog.message("Error:\nOut of memory!");
            } else if (controller->is_bound()) {
                // An unbound window (a widget missing) has no handlers that
                // could end the loop: the warning box was the end.
                gtk_widget_show(window);
                if (xgjconfig_started_hook)
                    xgjconfig_started_hook();
                gtk_main();
            }
        }
        config_prefs->close();
    }

    // The window may still stand (Save, Cancel): it goes before the objects
    // its handlers reach.
    config_controller = nullptr;
    if (window)
        gtk_widget_destroy(window);
    delete controller;
    release_config_texts();
    delete config_prefs;
    config_prefs = nullptr;
    delete os_object;
    os_object = nullptr;
    delete support_object;
    support_object = nullptr;
    delete control_object;
    control_object = nullptr;
    return 0;
}

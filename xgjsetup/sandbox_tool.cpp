// gj-sandbox: the helper of scripts/sandbox.sh. "queues DIR" makes a few
// sample configurations through the settings object (file-backed queues
// writing into DIR) and registers them with the spooler that system.cfg
// names; "testpage" prints the first one's test page; "shot FILE" saves the screen of $DISPLAY as a
// PNG.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/controlstatus.h"
#include "drivers/utility.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/config.h"
#include "settings/prefs.h"

namespace {

int make_queues(const char* dir) {
    os_object = new os_class;
    support_object = new support_class;
    os_object->init(nullptr);
    prefs_class* prefs = new prefs_class;
    int r = prefs->open();
    if (r != 0) {
        std::fprintf(stderr, "gj-sandbox: the settings could not be opened (%d)\n", r);
        return 1;
    }
    if (prefs->get_num_configs() == 0) {
        static const char* const names[] = {"office", "photo", "draft"};
        int models = prefs->get_num_printers();
        for (int i = 0; i < 3 && i < models; ++i) {
            int index = -1;
            if (prefs->new_config(-1, i, &index) != 0) {
                std::fprintf(stderr, "gj-sandbox: no configuration of model %d\n", i);
                return 1;
            }
            std::string file = std::string(dir) + "/" + names[i] + ".prn";
            prefs->set_item_strval(GJI_SHORT, names[i]);
            prefs->set_item_value(GJI_PORT, PORT_FILE);
            prefs->set_item_strval(GJI_FILENAME, file.c_str());
            prefs->store_config(1);
        }
        prefs->set_default_config(0);
        r = prefs->update_spooler();
        if (r != 0) {
            std::fprintf(stderr, "gj-sandbox: the queues could not be registered (%d)\n", r);
            return 1;
        }
    }
    for (int i = 0; i < prefs->get_num_configs(); ++i)
        std::printf("  %s\n", prefs->get_config_strval(i, GJI_SHORT));
    prefs->close();
    delete prefs;
    delete support_object;
    delete os_object;
    return 0;
}

// The generic test page of the first configuration, as the setup program's
// Testpage button prints it.
int print_testpage() {
    os_object = new os_class;
    support_object = new support_class;
    os_object->init(nullptr);
    prefs_class* prefs = new prefs_class;
    int r = prefs->open();
    if (r == 0)
        r = prefs->select_config(0);
    utility_class util;
    controlstatus status;
    std::memset(static_cast<void*>(&status), 0xFF, sizeof status);
    if (r == 0)
        r = util.open(prefs);
    if (r == 0) {
        r = util.printer_control(0, &status);
        util.close();
    }
    if (r != 0)
        std::fprintf(stderr, "gj-sandbox: the test page could not be printed (%d)\n", r);
    prefs->close();
    delete prefs;
    delete support_object;
    delete os_object;
    return r == 0 ? 0 : 1;
}

int save_screen(int argc, char** argv, const char* file) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "gj-sandbox: no display\n");
        return 1;
    }
    // The pointer goes to a corner, so that no tooltip covers the window.
    gdk_display_warp_pointer(gdk_display_get_default(), gdk_screen_get_default(), 0, 0);
    gdk_display_sync(gdk_display_get_default());
    g_usleep(200000);
    GdkWindow* root = gdk_get_default_root_window();
    int width = 0, height = 0;
    gdk_drawable_get_size(root, &width, &height);
    GdkPixbuf* pixbuf =
        gdk_pixbuf_get_from_drawable(nullptr, root, nullptr, 0, 0, 0, 0, width, height);
    if (!pixbuf || !gdk_pixbuf_save(pixbuf, file, "png", nullptr, nullptr)) {
        std::fprintf(stderr, "gj-sandbox: %s could not be written\n", file);
        return 1;
    }
    g_object_unref(pixbuf);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "queues") == 0)
        return make_queues(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "testpage") == 0)
        return print_testpage();
    if (argc == 3 && std::strcmp(argv[1], "shot") == 0)
        return save_screen(argc, argv, argv[2]);
    std::fprintf(stderr, "usage: gj-sandbox queues DIR | testpage | shot FILE\n");
    return 2;
}

// The printer model list (printers.lst), the detected devices and the match
// of a device's make and model with a model name.
#include <cctype>
#include <cstring>
#include <new>

#include "foundation/ini.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/configfile.h"
#include "settings/gjfile.h"
#include "settings/prefs.h"
#include "spooler/spoolsystem.h"

// Selecting this section the first time proves that the file is a model list; selecting it again
// after the count takes the walk back to the first model.
#define PRINTERLIST_HEADER "Glimmerjet_Printer_List"

int prefs_class::read_printer_list() {
    os_object->copy_share_path(path_);
    if (os_class::add_path(path_, "printers") != 0 ||
        os_class::add_path(path_, "printers.lst") != 0) {
        os_object->printerror("configfile_class::read_printer_list: path too long");
        return ERR_CANNOT_OPEN;
    }

    ini_class ini;
    int r = ini.open(path_);
    if (r != 0) {
        os_object->printerror("configfile_class::read_printer_list: could not open file");
        return r;
    }
    r = ini.select_section(PRINTERLIST_HEADER);
    if (r != 0) {
        os_object->printerror("configfile_class::read_printer_list: wrong file contents");
        return r;
    }
    int count = 0;
    while (ini.next_section())
        count++;
    if (count == 0) {
        os_object->printerror("configfile_class::read_printer_list: printer list empty");
        return ERR_INVALID;
    }
    // The old list is dropped only once the new file has been opened, checked and counted, so a
    // missing, wrong or empty file leaves it in place.
    delete[] printers_;
    printers_ = new (std::nothrow) printerlist_entry[count];
    if (!printers_)
        return ERR_NO_MEMORY;
    printer_count_ = 0;

    ini.select_section(PRINTERLIST_HEADER);
    for (const char* name = ini.next_section(); name && printer_count_ < count;
         name = ini.next_section()) {
        printerlist_entry& e = printers_[printer_count_++];
        support_class::strncpy(e.name, name, PRINTERLIST_NAME_SIZE);
        long number = -1;
        // -1 stays when the section has no readable Number, and a missing Driver gives an empty
        // file name. The model is listed either way.
        e.number = -1;
        if (ini.select_item("Number") == 0 && ini.first_param_int(&number) == 0)
            e.number = static_cast<int32_t>(number);
        const char* file = nullptr;
        if (ini.select_item("Driver") == 0)
            file = ini.first_param();
        support_class::strncpy(e.description_file, file ? file : "", PRINTERLIST_NAME_SIZE);
    }
    ini.close();
    return 0;
}

const printerlist_entry* prefs_class::get_printer_entry(int index) const {
    if (index < 0 || index >= printer_count_)
        return nullptr;
    return &printers_[index];
}

// Allocates the device table on first use, zeroed so that unfilled entries read as empty texts.
// After a failed allocation devices_ stays null and the next call tries again.
device_entry* prefs_class::device_array() {
    if (!devices_) {
        devices_ = static_cast<device_entry*>(
            support_object->memalloc(static_cast<int>(sizeof(device_entry) * DEVICE_MAX_ENTRIES),
                                     "prefs::device_array (cups_device)"));
        if (devices_)
            std::memset(devices_, 0, sizeof(device_entry) * DEVICE_MAX_ENTRIES);
    }
    return devices_;
}

// Brings make and model texts into one form for short_names_match: the maker's prefix is
// shortened, spaces and underscores are dropped and letters are lowered. "Canon_PIXMA_iP4200"
// becomes "canonip4200" and "Hewlett-Packard DeskJet 5550" becomes "hpdeskjet5550". A long result
// is cut to size - 1 characters.
void prefs_class::make_short_name(char* out, const char* text, int size) {
    if (!out || size <= 0)
        return;
    int n = 0;
    auto put = [&](const char* s) {
        for (; *s && n < size - 1; s++)
            out[n++] = *s;
    };
    if (!text)
        text = "";
    if (support_class::strnicmp(text, "Canon_PIXMA", 11) == 0 && std::strlen(text) >= 11) {
        put("canon");
        text += 11;
    }
    if (support_class::strnicmp(text, "Hewlett-Packard", 15) == 0 && std::strlen(text) >= 15) {
        put("hp");
        text += 15;
    }
    for (; *text && n < size - 1; text++) {
        if (*text == ' ' || *text == '_')
            continue;
        out[n++] =
            static_cast<char>(support_class::ascii_tolower(static_cast<unsigned char>(*text)));
    }
    out[n] = 0;
}

// Returns 0 for a match, as strcmp does. An x stands for one digit, so "mp5xx" matches "mp530". A
// longer tail is accepted unless it holds a digit: "ip4200series" matches "ip4200", but "ip42001"
// does not.
int prefs_class::short_names_match(const char* a, const char* b) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (*a && *b) {
        bool same = *a == *b || (*a == 'x' && digit(*b)) || (*b == 'x' && digit(*a));
        if (!same)
            return 1;
        a++;
        b++;
    }
    const char* rest = *a ? a : b;
    for (; *rest; rest++)
        if (digit(*rest))
            return 1;
    return 0;
}

// The result has two meanings. With a model name it is the index of the first matching device, or
// -1. Without one it is an index into the model list: the first detected model that no queue uses,
// else the last match that is in use, or 0 when nothing matched.
int prefs_class::find_device_for_driver(const char* model_name) {
    scan_devices_if_needed();
    const int count = devices_ ? device_count_ : 0;
    char device_short[256];
    char model_short[256];
    if (model_name)
        make_short_name(model_short, model_name, sizeof(model_short));
    int remembered = 0;
    for (int i = 0; i < count; i++) {
        make_short_name(device_short, devices_[i].make_and_model, sizeof(device_short));
        if (model_name) {
            if (short_names_match(device_short, model_short) == 0)
                return i;
            continue;
        }
        for (int j = 0; j < printer_count_; j++) {
            make_short_name(model_short, printers_[j].name, sizeof(model_short));
            if (short_names_match(device_short, model_short) != 0)
                continue;
            remembered = j;
            if (!configs_ || !configs_->driver_in_use(j))
                return j;
        }
    }
    return model_name ? -1 : remembered;
}

control_entry* prefs_class::get_control(int index) {
    if (!caps_ || index < 0 || index >= caps_->num_controls)
        return nullptr;
    return &caps_->controls[index];
}

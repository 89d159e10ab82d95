// The CUPS variant's life cycle and its queue list: connecting, reading the
// server's local queues into the configuration list, writing the changed
// configurations back, disconnecting.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ini.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/prefs.h"
#include "spooler/cups.h"
#include "spooler/ipp_request.h"
#include "spooler/ppdfile.h"

namespace {

// The attributes asked for in the queue list.
const char* const printer_attributes[] = {
    "printer-name", "printer-info", "printer-location", "printer-more-info",
    "device-uri",   "printer-type", "printer-state",    "printer-is-accepting-jobs",
};

// printer-type bits: a remote queue, and the bits of a class.
const int printer_type_remote = 0x2;
const int printer_type_class = 0x10001;

struct support_free {
    void operator()(void* p) const {
        if (p)
            support_object->memfree(p);
    }
};

bool begins_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool is_key_end(char c) {
    return c == ' ' || c == '=' || c == '(' || c == ':';
}
bool is_value_end(char c) {
    return c == 0 || c == '\r' || c == ' ' || c == ')' || c == '/';
}

// One queue of the server's list.
struct queue_info {
    std::string name;
    std::string info;
    std::string device_uri = "file:/dev/null";
    bool has_name = false;
    bool has_type = false;
    bool local = false;
    bool is_class = false;
    int state = 3;
    int accepting = 1;
};

// A temporary PPD copy that the server handed out; removed on every path.
struct fetched_ppd {
    std::string path;
    ~fetched_ppd() {
        if (!path.empty())
            os_object->remove_file(path.c_str());
    }
};

} // namespace

cups_class::cups_class()
    : ppd_(nullptr), connection_(nullptr), backend_timeout_ms_(30000), libcups_held_(0) {
    options_[0] = 0;
}

cups_class::~cups_class() {
    internal_close();
}

int cups_class::internal_reserved() {
    return 0;
}
int cups_class::internal_update_spooler() {
    return 0;
}

int cups_class::internal_open() {
    if (!ppd_)
        ppd_ = cups_new<ppdfile_class>();
    if (!ppd_) {
        os_object->printerror("cps::open: out of memory");
        return ERR_NO_MEMORY;
    }
    if (!libcups_held_) {
        if (load_libcups() != 0) {
            os_object->printfatal("cups::internal_open: can't open libcups");
            return ERR_NO_CUPS;
        }
        libcups_held_ = 1;
    }
    if (!connection_)
        connection_ = ipp_connect_server();
    if (!connection_) {
        os_object->printfatal("cups::internal_open: can't connect to CUPS server");
        return ERR_NO_CUPS;
    }
    int r = enum_printers();
    if (r != 0)
        return r;
    // Stored configurations without a queue are dropped (the queue was
    // removed from outside); going downwards keeps the lower indices valid.
    // One whose queue was never written (server down, queue refused) stays
    // and is written by the next save.
    for (int i = prefs()->get_num_configs() - 1; i >= 0; --i) {
        if (is_found(i))
            continue;
        if (is_pending_write(prefs()->get_config_strval(i, GJI_SHORT))) {
            os_object->printlogfile("cups::internal_open: the queue of %s is still to be written",
                                    prefs()->get_config_strval(i, GJI_SHORT));
            prefs()->mark_changed(i);
            continue;
        }
        prefs()->delete_config(i);
    }
    return 0;
}

int cups_class::find_config(const char* queue) const {
    // CUPS compares queue names without regard to case: "Office" and
    // "office" are one queue, so they are one configuration too.
    int count = prefs()->get_num_configs();
    for (int i = 0; i < count; ++i)
        if (support_class::stricmp(prefs()->get_config_strval(i, GJI_SHORT), queue) == 0)
            return i;
    return -1;
}

int cups_class::enum_printers() {
    if (!libcups_loaded)
        return 0;
    if (!connection_) {
        os_object->printerror("cups::enum_printers: can't connect to CUPS server");
        return ERR_NO_CUPS;
    }

    std::string default_name;
    {
        ipp_request request(CUPS_GET_DEFAULT);
        request.add_string(IPP_VALUE_KEYWORD, "requested-attributes", "printer-name");
        ipp_response response = request.send(connection_, "/");
        if (response.succeeded()) {
            if (const char* name = response.find_text("printer-name", IPP_VALUE_NAME))
                default_name.assign(name, std::min<size_t>(std::strlen(name), 127));
        }
    }

    ipp_request request(CUPS_GET_PRINTERS);
    request.add_strings(IPP_VALUE_KEYWORD, "requested-attributes", printer_attributes,
                        static_cast<int>(sizeof printer_attributes / sizeof printer_attributes[0]));
    ipp_response response = request.send_large(connection_, "/printers/");
    // Only a list that was really read may drop configurations: no answer,
    // a time-out or any error status but "not found" (no queues at all)
    // means the server could not be asked, and nothing is touched.
    if (!response.present() ||
        (!response.succeeded() && response.status() != IPP_STATUS_NOT_FOUND)) {
        os_object->printfatal("cups::enum_printers: CUPS_GET_PRINTERS failed: %s",
                              response.error_text());
        return ERR_NO_CUPS;
    }

    std::vector<queue_info> queues;
    for (const ipp_record& rec : response.records(IPP_GROUP_PRINTER)) {
        queue_info q;
        for (const ipp_attribute& a : rec.attributes) {
            if (a.name == "printer-name" && a.value_tag == IPP_VALUE_NAME && !a.texts.empty()) {
                q.name = a.texts[0];
                q.has_name = true;
            } else if (a.name == "printer-info" && a.value_tag == IPP_VALUE_TEXT &&
                       !a.texts.empty()) {
                q.info = a.texts[0];
            } else if (a.name == "device-uri" && a.value_tag == IPP_VALUE_URI && !a.texts.empty()) {
                q.device_uri = a.texts[0];
            } else if (a.name == "printer-type" && a.value_tag == IPP_VALUE_ENUM &&
                       !a.numbers.empty()) {
                q.has_type = true;
                q.local = (a.numbers[0] & printer_type_remote) == 0;
                q.is_class = (a.numbers[0] & printer_type_class) != 0;
            } else if (a.name == "printer-state" && a.value_tag == IPP_VALUE_ENUM &&
                       !a.numbers.empty()) {
                q.state = a.numbers[0];
            } else if (a.name == "printer-is-accepting-jobs" && a.value_tag == IPP_VALUE_BOOLEAN &&
                       !a.numbers.empty()) {
                q.accepting = a.numbers[0];
            }
        }
        queues.push_back(q);
    }

    // The queues' options (their defaults and the options files) are read
    // once for the whole open and serve the option reads of every queue.
    open_dests_.reset(new (std::nothrow)
                          cups_dest_list(connection_, cups_dest_list::options_only()));

    for (const queue_info& q : queues) {
        if (q.has_name && !q.has_type) {
            // The answer does not say what the queue is: its configuration
            // stays as it was.
            keep_unread_queue(q.name.c_str(), "no printer-type");
            continue;
        }
        if (!q.has_name || !q.local || q.is_class)
            continue; // remote queues and classes never become configurations
        if (is_pending_deletion(q.name.c_str())) {
            // Deleted in the package while the server could not do it: the
            // queue is not made into a configuration again, and the next
            // update deletes it.
            os_object->printlogfile("cups::enum_printers: queue %s is still to be deleted",
                                    q.name.c_str());
            continue;
        }
        int is_default = support_class::stricmp(q.name.c_str(), default_name.c_str()) == 0 &&
                         !default_name.empty();
        char path[256];
        support_class::strncpy(path, os_object->get_cupssettings_path(), sizeof path);
        FILE* f = os_class::add_path(path, (q.name + ".ppd").c_str()) == 0 ? std::fopen(path, "r")
                                                                           : nullptr;
        if (f) {
            std::fclose(f);
            read_printer_settings(q.name.c_str(), q.info.c_str(), q.device_uri.c_str(), is_default,
                                  path, q.accepting, q.state != 5, 1);
            continue;
        }
        std::string fetched = fetch_ppd(q.name.c_str());
        if (fetched.empty()) {
            // The queue exists, only its PPD could not be read here (no
            // writable temporary directory, another PPD directory, ...):
            // its stored configuration stays as it was.
            keep_unread_queue(q.name.c_str(), "no PPD");
            continue;
        }
        fetched_ppd copy;
        copy.path = fetched;
        read_printer_settings(q.name.c_str(), q.info.c_str(), q.device_uri.c_str(), is_default,
                              copy.path.c_str(), q.accepting, q.state != 5, 1);
    }
    open_dests_.reset();
    return 0;
}

std::string cups_class::fetch_ppd(const char* queue) {
    const char* fetched = libcups::cupsGetPPD(queue);
    return fetched ? fetched : "";
}

void cups_class::keep_unread_queue(const char* queue, const char* reason) {
    int index = find_config(queue);
    if (index < 0) {
        os_object->printerror("cups::enum_printers: %s for queue %s, queue left out", reason,
                              queue);
        return;
    }
    set_found(index, 1);
    os_object->printerror(
        "cups::enum_printers: %s for queue %s, its configuration is kept unchanged", reason, queue);
}

int cups_class::read_printer_settings(const char* queue, const char* info, const char* device_uri,
                                      int is_default, const char* ppd_path, int accepting,
                                      int started, int local) {
    int index = find_config(queue);
    bool matched = index >= 0;
    bool created = false;
    if (matched) {
        set_found(index, 1);
        prefs()->select_config(index);
        if (is_pending_write(queue)) {
            // Changed while the queue could not be written: the
            // configuration holds what the user set, the queue an older
            // state. Only the queue's status is taken; the next save writes
            // the rest.
            prefs()->set_item_strval(GJI_QUEUE_URI, device_uri);
            prefs()->set_item_value(GJI_ACCEPTING, accepting ? 1 : 0);
            prefs()->set_item_value(GJI_PRINTER_STATE, started ? 1 : 0);
            prefs()->set_item_value(GJI_JOB_COUNT, 0);
            prefs()->set_item_value(GJI_TEMPORARY, 0);
            prefs()->store_config(0);
            prefs()->mark_changed(index);
            if (is_default)
                prefs()->set_default_config(index);
            return 0;
        }
    }

    // The PPD defaults as pairs in a "Defaults" section.
    FILE* f = std::fopen(ppd_path, "rb");
    if (!f) {
        os_object->printerror("cups::read_printer_settings: can't open %s", ppd_path);
        return ERR_CANNOT_OPEN;
    }
    std::unique_ptr<ini_class> ini(cups_new<ini_class>());
    if (!ini || ini->create() != 0 || ini->add_section("Defaults") != 0) {
        std::fclose(f);
        os_object->printerror("cups::read_printer_settings: out of memory");
        return ERR_NO_MEMORY;
    }
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    if (size < 0 || size > 64L * 1024 * 1024) {
        std::fclose(f);
        os_object->printerror("cups::read_printer_settings: can't read %s", ppd_path);
        return ERR_CANNOT_OPEN;
    }
    std::unique_ptr<char, support_free> buffer(static_cast<char*>(support_object->memalloc(
        static_cast<int>(size) + 1, "cups::read_printer_settings(buffer)")));
    if (!buffer) {
        std::fclose(f);
        os_object->printerror("cups::read_printer_settings: out of memory");
        return ERR_NO_MEMORY;
    }
    size_t got = std::fread(buffer.get(), 1, static_cast<size_t>(size), f);
    std::fclose(f);
    buffer.get()[got] = 0;

    for (char* line = buffer.get(); line && *line;) {
        char* next = std::strchr(line, '\n');
        if (next)
            *next++ = 0;
        while (*line == ' ' || *line == 8)
            ++line;
        if (!matched && support_class::strnicmp(line, "*NickName", 9) == 0) {
            // "*NickName: "<model> Glimmerjet"": the model name lies between
            // the opening quote and the blank before "Glimmerjet".
            char* last = nullptr;
            for (char* p = line; *p; ++p)
                if (*p == '"' || *p == '*')
                    last = p;
            if (last && last - line >= 10 &&
                support_class::strnicmp(last - 10, "Glimmerjet", 10) == 0) {
                char* start = last - 10;
                char* open = nullptr;
                for (char* p = line; p < start; ++p)
                    if (*p == '"' || *p == '*')
                        open = p;
                if (open && start - 1 >= open + 1) {
                    std::string model(open + 1, start - 1);
                    int models = prefs()->get_item_count(GJI_DRIVER);
                    for (int m = 0; m < models; ++m) {
                        const char* text = prefs()->get_itemval_text(GJI_DRIVER, m);
                        if (text && model == text) {
                            int new_index = -1;
                            if (prefs()->new_config(-1, m, &new_index) == 0 && new_index >= 0) {
                                index = new_index;
                                set_found(index, 1);
                                matched = true;
                                created = true;
                            }
                            break;
                        }
                    }
                }
            }
        } else if (support_class::strnicmp(line, "*Default", 8) == 0) {
            char* key = line + 8;
            char* p = key;
            while (*p && !is_key_end(*p))
                ++p;
            if (!*p) {
                os_object->printerror("set_feature: no value given");
                if (created) {
                    // A configuration made for this queue and never filled
                    // is taken back, so no nameless configuration is left.
                    set_found(index, 0);
                    prefs()->delete_config(index);
                }
                return ERR_INVALID;
            }
            std::string name(key, p);
            while (is_key_end(*p))
                ++p;
            char* value = p;
            while (!is_value_end(*p))
                ++p;
            std::string val(value, p);
            if (begins_with(name.c_str(), "orva"))
                name.erase(0, 4);
            if (ini->add_item(name.c_str()) != 0 || ini->add_param_string(val.c_str()) != 0) {
                os_object->printerror("cups::read_printer_settings: out of memory");
                return ERR_NO_MEMORY;
            }
        }
        line = next;
    }
    (void)local;

    if (matched) {
        ppd_->read_defaults(prefs(), ini.get());
        // The caller's destination options hold the queue's defaults as the
        // server keeps them ("NAME-default" attributes) and, for another
        // user, his own saved options on top.
        get_printer_options(queue);
    } else {
        int new_index = -1;
        int r = prefs()->new_config(-1, -1, &new_index);
        if (r != 0 || new_index < 0) {
            os_object->printerror("cups::read_printer_settings: no configuration for %s", queue);
            return r ? r : ERR_INVALID;
        }
        index = new_index;
    }

    prefs()->set_item_strval(GJI_SHORT, queue);
    const char* short_name = prefs()->get_item_strval(GJI_SHORT);
    // A foreign queue whose name the naming rule does not keep ("Büro") is
    // listed under its own name as a temporary configuration like the
    // others: every request names the queue by the short name, and a
    // changed one would reach another queue or make a second.
    if ((!short_name || support_class::stricmp(short_name, queue) != 0) && !matched)
        short_name = prefs()->set_queue_name(queue) == 0 ? queue : nullptr;
    if (!short_name || support_class::stricmp(short_name, queue) != 0) {
        // The settings object's naming rule does not keep this name: a
        // configuration under another name would add a second queue on its
        // next write, so the queue is left out.
        os_object->printerror("cups::read_printer_settings: queue name %s not usable", queue);
        if (!matched || created) {
            set_found(index, 0);
            prefs()->delete_config(index);
        }
        return ERR_INVALID;
    }
    prefs()->set_item_strval(GJI_NAME, info);
    char built[CUPS_URI_SIZE] = "";
    build_device_uri(built);
    prefs()->set_item_strval(GJI_QUEUE_URI, device_uri);

    bool both_smb = begins_with(built, "smb://") && begins_with(device_uri, "smb://");
    if (!both_smb && std::strcmp(built, device_uri) != 0) {
        prefs()->set_item_strval(GJI_REMOTEURI, device_uri);
        if (begins_with(device_uri, "usb://")) {
            std::string name;
            for (const char* p = device_uri; *p; ++p) {
                if (std::strncmp(p, "%20", 3) == 0) {
                    name += ' ';
                    p += 2;
                } else {
                    name += *p;
                }
            }
            if (name.size() > 128)
                name.resize(128);
            // The connection type first: the main field is the field of the
            // selected connection type.
            prefs()->set_item_value(GJI_PORT, PORT_DEVICE);
            prefs()->set_item_strval(GJI_PORTNAME, name.c_str());
        } else {
            prefs()->set_item_value(GJI_PORT, PORT_URI);
        }
    } else if (begins_with(device_uri, "usb://")) {
        prefs()->set_item_strval(GJI_REMOTEURI, device_uri);
    }

    prefs()->set_item_value(GJI_ACCEPTING, accepting ? 1 : 0);
    prefs()->set_item_value(GJI_PRINTER_STATE, started ? 1 : 0);
    prefs()->set_item_value(GJI_JOB_COUNT, 0);
    prefs()->set_item_value(GJI_TEMPORARY, matched ? 0 : 1);
    prefs()->store_config(0);
    if (is_default)
        prefs()->set_default_config(index);
    return 0;
}

int cups_class::missing_backend(int index) {
    const char* device = prefs()->get_config_strval(index, GJI_DEVICENAME);
    const char* backend = node_backend(prefs()->get_config_value(index, GJI_PORT), device);
    if (!backend)
        return 0;
    char path[256];
    support_class::strncpy(path, os_object->get_cupsbackend_path(), sizeof path);
    if (os_class::add_path(path, backend) == 0 && access(path, X_OK) == 0)
        return 0;
    os_object->printerror("cups::write_configs: the CUPS server has no backend %s (%s) for the "
                          "device %s of %s; its queue is not changed",
                          backend, path, device, prefs()->get_config_strval(index, GJI_SHORT));
    const std::string detail = std::string(backend) + " (" + path + ") for " + device;
    prefs()->add_save_failure(index, "nobackend",
                              "The CUPS server has no backend for the Local Printer's device "
                              "(Debian's CUPS has no parallel backend); choose a device the "
                              "list offers, or another connection:",
                              detail.c_str());
    return ERR_NO_BACKEND;
}

int cups_class::internal_write_configs() {
    const int count = prefs()->get_num_configs();
    const int default_index = prefs()->get_default_config();
    // The queues about to be written are pending until each is: a write
    // that fails, or never ends, leaves them to the next save (one cut
    // short rewrites the queues written before it once more).
    std::vector<std::string> changed;
    for (int i = 0; i < count; ++i)
        if (prefs()->get_config_value(i, GJI_CHANGED))
            changed.emplace_back(prefs()->get_config_strval(i, GJI_SHORT));
    begin_pending_writes(changed);

    // Every configuration is tried: one that cannot be written costs the
    // others nothing. The first failure is returned; each is told.
    int result = 0;
    for (int i = 0; i < count; ++i) {
        if (prefs()->select_config(i) != 0) {
            os_object->printerror("cps::config: select config failed");
            prefs()->add_save_failure(i, "noselect",
                                      "The printer description of the configuration could not "
                                      "be read.");
            if (result == 0)
                result = 1;
            continue;
        }
        if (prefs()->get_item_value(GJI_CHANGED)) {
            refusal_.clear();
            // A device that cannot be printed to is refused before its queue
            // is made or changed; it stays pending for the next save.
            if (prefs()->is_admin()) {
                if (int r = missing_backend(i)) {
                    if (result == 0)
                        result = r;
                    continue;
                }
            }
            int r = prefs()->is_admin() ? add_printer() : write_user_options();
            // ERR_DEVICE_CHANGED: the queue was written, the USB printer
            // only answers under another address.
            if (r == 0 || r == ERR_DEVICE_CHANGED)
                end_pending_write(prefs()->get_item_strval(GJI_SHORT));
            if (r != 0) {
                os_object->printerror("cps::config: add printer failed");
                report_write_failure(i, r);
                if (result == 0)
                    result = r;
            }
        }
        if (i == default_index && prefs()->is_admin())
            set_default_printer();
    }
    save_pending_writes();
    return result;
}

void cups_class::report_write_failure(int index, int code) {
    const char* detail = refusal_.empty() ? nullptr : refusal_.c_str();
    if (code == ERR_NO_CUPS)
        prefs()->add_save_failure(index, "nocups",
                                  "The printing system cannot be reached; the change is kept "
                                  "and sent with the next save.");
    else if (code == ERR_DEVICE_CHANGED)
        prefs()->add_save_failure(index, "devicechanged",
                                  "The queue was saved, but the USB printer answers under "
                                  "another address (is it switched on?).");
    else if (code == ERR_CANNOT_OPEN && !prefs()->is_admin())
        prefs()->add_save_failure(index, "nooptions",
                                  "The printing system has no queue of this name for you.");
    else if (detail)
        prefs()->add_save_failure(index, "refused",
                                  "The printing system refused the queue:", detail);
    else if (code == 1)
        prefs()->add_save_failure(index, "noppd", "The PPD file could not be written.");
    else
        prefs()->add_save_failure(index, "notsaved", "The queue could not be saved.");
}

void cups_class::internal_close() {
    open_dests_.reset();
    delete ppd_;
    ppd_ = nullptr;
    if (connection_) {
        ipp_disconnect_server(connection_);
        connection_ = nullptr;
    }
    if (libcups_held_) {
        unload_libcups();
        libcups_held_ = 0;
    }
}

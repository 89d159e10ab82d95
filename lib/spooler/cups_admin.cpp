// Queue administration of the CUPS variant: adding and modifying a
// configuration's queue, its state, the default queue, deleting queues and
// the calling user's destination options.
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/ini.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/prefs.h"
#include "spooler/cups.h"
#include "spooler/ipp_request.h"
#include "spooler/ppdfile.h"

namespace {

// The CUPS job states from "canceled" on: the job is over.
const int job_state_finished_after = 6;
// printer-state of a stopped queue, and of one that is printing.
const int printer_state_processing = 4;
const int printer_state_stopped = 5;

std::string fold_queue_name(const char* name) {
    std::string folded = name ? name : "";
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// The started value of GJI_PRINTER_STATE for a printer-state.
int started_value(int state) {
    return state == printer_state_stopped ? 0 : state == printer_state_processing ? 2 : 1;
}

// An option array of the library, freed unless handed on.
struct option_array {
    cups_option* options = nullptr;
    int count = 0;
    ~option_array() {
        if (options)
            libcups::cupsFreeOptions(count, options);
    }
    void release() {
        options = nullptr;
        count = 0;
    }
};

// A private directory for one temporary file: its name is unpredictable
// (mkdtemp) and only the caller can enter it, so no other user can plant a
// file or a link under the name the file will get. The file is created
// exclusively by its writer; both go on every path.
struct private_temp_file {
    char dir[256] = "";
    char path[256] = "";
    bool make(const char* file_name) {
        char base[256];
        os_object->copy_temp_path(base);
        std::string pattern = std::string(base[0] ? base : "/tmp") + "/gjppdXXXXXX";
        if (pattern.size() + 1 + std::strlen(file_name) >= sizeof path)
            return false;
        support_class::strncpy(dir, pattern.c_str(), sizeof dir);
        if (!mkdtemp(dir)) {
            dir[0] = 0;
            return false;
        }
        support_class::strncpy(path, (std::string(dir) + "/" + file_name).c_str(), sizeof path);
        return true;
    }
    ~private_temp_file() {
        if (path[0])
            unlink(path);
        if (dir[0])
            rmdir(dir);
    }
};

// Sends one request that names a queue and nothing else.
ipp_response send_queue_request(cups_http* http, int operation, const char* queue,
                                const char* resource) {
    ipp_request request(operation);
    request.add_string(IPP_VALUE_URI, "printer-uri", cups_class::printer_uri(queue).c_str());
    return request.send(http, resource);
}

// Walks option text: items " -o name=value" and " -r name" separated by
// single blanks; each item's letter and argument go to the callback.
template <typename F> void walk_option_text(const char* text, F&& item) {
    const char* p = text ? text : "";
    while (*p == ' ')
        ++p;
    while (*p == '-') {
        char letter = p[1];
        p += letter ? 2 : 1;
        while (*p == ' ')
            ++p;
        const char* end = std::strchr(p, ' ');
        if (!end)
            end = p + std::strlen(p);
        item(letter, std::string(p, end));
        p = *end ? end + 1 : end;
    }
}

// True when the caller's own options file (the one cupsSetDests writes:
// $CUPS_SERVERROOT/lpoptions for the administrator, ~/.cups/lpoptions for
// anyone else) names a default destination, that is, when he chose one.
bool own_default_chosen() {
    std::string path;
    if (getuid() == 0) {
        const char* root = std::getenv("CUPS_SERVERROOT");
        path = std::string(root && *root ? root : "/etc/cups") + "/lpoptions";
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home)
            return false;
        path = std::string(home) + "/.cups/lpoptions";
    }
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return false;
    char line[512];
    bool chosen = false;
    bool line_start = true;
    while (!chosen && std::fgets(line, sizeof line, f)) {
        if (line_start && support_class::strnicmp(line, "default", 7) == 0 &&
            (line[7] == ' ' || line[7] == '\t'))
            chosen = true;
        line_start = std::strchr(line, '\n') != nullptr;
    }
    std::fclose(f);
    return chosen;
}

const char* const image_y_words[] = {"top", "center", "bottom"};
const char* const image_x_words[] = {"left", "center", "right"};

} // namespace

cups_dest_list::cups_dest_list(cups_http* http) {
    if (!http) {
        count = libcups::cupsGetDests2(nullptr, &dests);
        return;
    }
    if (!ipp_wait_begin(http)) {
        timed_out = true;
        return;
    }
    count = libcups::cupsGetDests2(http, &dests);
    if (ipp_wait_end(http)) {
        timed_out = true;
        if (dests)
            libcups::cupsFreeDests(count, dests);
        dests = nullptr;
        count = 0;
    }
}

namespace {

// A value of an attribute as the library's destination list gives it:
// a single text as it is; numbers, switches ("true"/"false"), ranges
// ("lower-upper") and several values joined by commas, with a backslash
// before each quote and backslash of a text (at most 2047 characters).
std::string option_value(const ipp_attribute& a) {
    const bool text = a.value_tag != IPP_VALUE_INTEGER && a.value_tag != IPP_VALUE_ENUM &&
                      a.value_tag != IPP_VALUE_BOOLEAN && a.value_tag != IPP_VALUE_RANGE;
    if (text && a.texts.size() == 1)
        return a.texts[0];
    std::string out;
    size_t values = a.numbers.size();
    if (text)
        values = a.texts.size();
    else if (a.value_tag == IPP_VALUE_RANGE)
        values /= 2;
    for (size_t i = 0; i < values; ++i) {
        if (i)
            out += ',';
        if (a.value_tag == IPP_VALUE_BOOLEAN) {
            out += a.numbers[i] ? "true" : "false";
        } else if (a.value_tag == IPP_VALUE_RANGE) {
            out += std::to_string(a.numbers[2 * i]) + "-" + std::to_string(a.numbers[2 * i + 1]);
        } else if (!text) {
            out += std::to_string(a.numbers[i]);
        } else {
            for (char c : a.texts[i]) {
                if (c == '"' || c == '\\' || c == '\'')
                    out += '\\';
                out += c;
            }
        }
    }
    if (out.size() > 2047)
        out.resize(2047);
    return out;
}

// The option a printer attribute gives in the library's destination list,
// when it is a default: "NAME-default" of a number, switch, keyword, name
// or range becomes NAME (not for the notify- and print-quality- values).
bool default_option(const ipp_attribute& a, std::string* name) {
    const int tag = a.value_tag;
    if (tag != IPP_VALUE_BOOLEAN && tag != IPP_VALUE_ENUM && tag != IPP_VALUE_INTEGER &&
        tag != IPP_VALUE_KEYWORD && tag != IPP_VALUE_NAME && tag != IPP_VALUE_RANGE)
        return false;
    if (a.name.compare(0, 7, "notify-") == 0 || a.name.compare(0, 14, "print-quality-") == 0)
        return false;
    const size_t at = a.name.find("-default");
    if (at == std::string::npos)
        return false;
    *name = a.name.substr(0, at);
    return true;
}

// Lays the "Dest" and "Default" lines of one options file over the
// destinations: each line that names a listed queue (without an instance)
// adds its options to it, a later one over an earlier one.
void apply_options_file(const std::string& path, int count, cups_dest* dests) {
    cups_file* file = libcups::cupsFileOpen(path.c_str(), "r");
    if (!file)
        return;
    char line[8192];
    char* value = nullptr;
    int number = 0;
    while (libcups::cupsFileGetConf(file, line, sizeof line, &value, &number)) {
        if ((support_class::stricmp(line, "dest") != 0 &&
             support_class::stricmp(line, "default") != 0) ||
            !value)
            continue;
        char* p = value;
        while (*p && *p != '/' && !std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (*p == '/')
            continue; // an instance of the queue, not the queue
        if (*p)
            *p++ = 0;
        if (cups_dest* dest = libcups::cupsGetDest(value, nullptr, count, dests))
            dest->num_options = libcups::cupsParseOptions(p, dest->num_options, &dest->options);
    }
    libcups::cupsFileClose(file);
}

} // namespace

cups_dest_list::cups_dest_list(cups_http* http, options_only) {
    static const char* const wanted[] = {"printer-name", "printer-defaults"};
    ipp_request request(CUPS_GET_PRINTERS);
    request.add_strings(IPP_VALUE_KEYWORD, "requested-attributes", wanted, 2);
    // The server lists the queues this user may use, as for the full list.
    request.add_string(IPP_VALUE_NAME, "requesting-user-name", libcups::cupsUser());
    ipp_response response = request.send_large(http, "/");
    if (response.timed_out()) {
        timed_out = true;
        return;
    }
    if (!response.succeeded())
        return;
    for (const ipp_record& rec : response.records(IPP_GROUP_PRINTER)) {
        const char* name = nullptr;
        cups_option* options = nullptr;
        int num_options = 0;
        for (const ipp_attribute& a : rec.attributes) {
            std::string option;
            if (a.name == "printer-name" && a.value_tag == IPP_VALUE_NAME && !a.texts.empty()) {
                name = a.texts[0].c_str();
            } else if (default_option(a, &option) &&
                       (support_class::stricmp(option.c_str(), "media") != 0 ||
                        !libcups::cupsGetOption("media", num_options, options))) {
                num_options = libcups::cupsAddOption(option.c_str(), option_value(a).c_str(),
                                                     num_options, &options);
            }
        }
        cups_dest* dest = nullptr;
        if (name) {
            count = libcups::cupsAddDest(name, nullptr, count, &dests);
            dest = libcups::cupsGetDest(name, nullptr, count, dests);
        }
        if (dest && dest->num_options == 0) {
            dest->num_options = num_options;
            dest->options = options;
        } else {
            libcups::cupsFreeOptions(num_options, options);
        }
    }
    // The library's order: the administrator's file, then the user's own.
    const char* root = std::getenv("CUPS_SERVERROOT");
    apply_options_file(std::string(root && *root ? root : "/etc/cups") + "/lpoptions", count,
                       dests);
    std::string home;
    if (const char* h = std::getenv("HOME"))
        home = h;
    else if (const passwd* pw = getpwuid(getuid()))
        home = pw->pw_dir;
    if (!home.empty())
        apply_options_file(home + "/.cups/lpoptions", count, dests);
}

int cups_class::build_device_uri(char* buffer) {
    device_uri_of(*prefs()->current_config(), buffer);
    return 0;
}

int cups_class::add_printer() {
    private_temp_file ppd_file;
    if (!ppd_file.make("queue.ppd")) {
        os_object->printerror("cps::add_printer: could not make a private temporary directory");
        return 1;
    }
    if (ppd_->write_config_ppd(prefs(), ppd_file.path, 0) != 0) {
        os_object->printerror("cps::add_printer: write_ppd_file failed");
        return 1;
    }
    char uri[CUPS_URI_SIZE] = "";
    build_device_uri(uri);
    char queue[CONFIG_TEXT_SIZE];
    char info[CONFIG_TEXT_SIZE];
    support_class::strncpy(queue, prefs()->get_item_strval(GJI_SHORT), sizeof queue);
    support_class::strncpy(info, prefs()->get_item_strval(GJI_NAME), sizeof info);
    // The text and image settings become the queue's own defaults on the
    // server, which every user gets (the administrator's destination
    // options are his alone).
    int r = add_or_modify_printer(queue, info, uri, ppd_file.path, build_user_options());
    if (r != 0) {
        os_object->printerror("lpadmin returned %d", r);
        return r;
    }
    return 0;
}

int cups_class::set_queue_defaults(const char* name, const char* text) {
    if (!libcups_loaded)
        return 0;
    if (!connection_) {
        os_object->printerror("cups::set_queue_defaults: can't connect to CUPS server");
        return ERR_NO_CUPS;
    }
    ipp_request request(CUPS_ADD_PRINTER);
    request.add_string(IPP_VALUE_URI, "printer-uri", printer_uri(name).c_str());
    int count = 0;
    walk_option_text(text, [&](char letter, const std::string& argument) {
        if (letter == 'o') {
            // "name=value", or a bare name for a switched-on option.
            size_t eq = argument.find('=');
            std::string option = argument.substr(0, eq) + "-default";
            std::string value = eq == std::string::npos ? "true" : argument.substr(eq + 1);
            request.add_string(IPP_GROUP_PRINTER, IPP_VALUE_KEYWORD, option.c_str(), value.c_str());
            ++count;
        } else if (letter == 'r') {
            request.add_delete(IPP_GROUP_PRINTER, (argument + "-default").c_str());
            ++count;
        }
    });
    if (count == 0)
        return 0;
    ipp_response response = request.send(connection_, "/admin/");
    if (!response.present()) {
        os_object->printerror("cups::set_queue_defaults: no response of CUPS_ADD_PRINTER request");
        return response.failure_code();
    }
    if (!response.succeeded()) {
        os_object->printerror("cups::set_queue_defaults: CUPS_ADD_PRINTER for %s refused (0x%04x)",
                              name, static_cast<unsigned>(response.status()));
        return ERR_INVALID;
    }
    return 0;
}

namespace {

// What a queue is before it is written, to put it back when a step fails.
struct queue_before {
    bool answered = false;  // the server answered
    bool timed_out = false; // it did not answer in time
    bool exists = false;
    bool missing = false; // the server said there is no such queue
    std::string error;    // its message when it answered with another error
    std::string device_uri;
    std::string info;
    int accepting = 1;
    int started = 1;
    std::string message; // printer-state-message: the reason a queue was stopped
};

queue_before read_queue(cups_http* http, const std::string& printer) {
    static const char* const wanted[] = {"device-uri", "printer-info", "printer-state",
                                         "printer-is-accepting-jobs", "printer-state-message"};
    ipp_request request(IPP_GET_PRINTER_ATTRIBUTES);
    request.add_string(IPP_VALUE_URI, "printer-uri", printer.c_str());
    request.add_strings(IPP_VALUE_KEYWORD, "requested-attributes", wanted, 5);
    ipp_response response = request.send(http, "/");
    queue_before q;
    q.answered = response.present();
    q.timed_out = response.timed_out();
    if (!response.succeeded()) {
        q.missing = response.status() == IPP_STATUS_NOT_FOUND;
        q.error = response.error_text();
        return q;
    }
    q.exists = true;
    for (const ipp_record& rec : response.records(IPP_GROUP_PRINTER)) {
        if (const char* uri = rec.text("device-uri", IPP_VALUE_URI, nullptr))
            q.device_uri = uri;
        if (const char* info = rec.text("printer-info", IPP_VALUE_TEXT, nullptr))
            q.info = info;
        q.accepting = rec.number("printer-is-accepting-jobs", IPP_VALUE_BOOLEAN, q.accepting);
        q.started = rec.number("printer-state", IPP_VALUE_ENUM, 3) != printer_state_stopped;
        if (const char* message = rec.text("printer-state-message", IPP_VALUE_TEXT, nullptr))
            q.message = message;
    }
    return q;
}

} // namespace

int cups_class::add_or_modify_printer(const char* queue, const char* info, const char* device_uri,
                                      const char* ppd_path, const char* defaults) {
    if (!libcups_loaded)
        return ERR_NO_CUPS;
    if (!connection_) {
        os_object->printerror("cups::add_or_modify_printer: can't connect to CUPS server");
        return ERR_NO_CUPS;
    }
    refusal_.clear();
    const std::string printer = printer_uri(queue);
    const queue_before before = read_queue(connection_, printer);
    if (!before.answered) {
        os_object->printerror("cups::add_or_modify_printer: no response of "
                              "IPP_GET_PRINTER_ATTRIBUTES request");
        return before.timed_out ? ERR_TIMEOUT : ERR_NO_CUPS;
    }
    if (!before.exists && !before.missing) {
        // Whether the queue is there is not known: it is neither made nor
        // (after a refusal) removed.
        refusal_ = before.error;
        os_object->printerror("cups::add_or_modify_printer: IPP_GET_PRINTER_ATTRIBUTES for %s "
                              "refused: %s",
                              queue, before.error.c_str());
        return ERR_INVALID;
    }

    // One Add-Modify request; every one must be answered with a success.
    // The server's text of a refusal is kept for the user (unless it quotes
    // the password of a device URI).
    auto send = [&](ipp_request& request, const char* what, const char* body) -> int {
        ipp_response response = request.send(connection_, "/admin/", body);
        if (!response.present()) {
            os_object->printerror("cups::add_or_modify_printer: no response of CUPS_ADD_PRINTER "
                                  "request (%s)",
                                  what);
            return response.failure_code();
        }
        if (!response.succeeded()) {
            // The server's text may quote the URI, which can hold a password.
            if (text_quotes_credentials(response.error_text(), device_uri) ||
                text_quotes_credentials(response.error_text(), before.device_uri.c_str())) {
                os_object->printerror("cups::add_or_modify_printer: CUPS_ADD_PRINTER (%s) for %s "
                                      "refused (0x%04x)",
                                      what, queue, static_cast<unsigned>(response.status()));
            } else {
                refusal_ = response.error_text();
                os_object->printerror("cups::add_or_modify_printer: CUPS_ADD_PRINTER (%s) for %s "
                                      "refused (0x%04x): %s",
                                      what, queue, static_cast<unsigned>(response.status()),
                                      response.error_text());
            }
            return ERR_INVALID;
        }
        return 0;
    };
    auto set_device = [&](const char* uri, const char* ppd) {
        ipp_request request(CUPS_ADD_PRINTER);
        request.add_string(IPP_VALUE_URI, "printer-uri", printer.c_str());
        request.add_string(IPP_VALUE_URI, "device-uri", uri);
        return send(request, "device-uri", ppd);
    };
    auto set_info = [&](const char* text) {
        ipp_request request(CUPS_ADD_PRINTER);
        request.add_string(IPP_VALUE_URI, "printer-uri", printer.c_str());
        request.add_string(IPP_VALUE_TEXT, "printer-info", text);
        // No printer-location: the package does not manage it, and what
        // the administrator set on the server (lpadmin -L) stays.
        return send(request, "printer-info", nullptr);
    };
    // A step failed: a queue made here is removed again, a queue that was
    // there gets back what was changed of it, so that no half-made queue
    // is left (the next open would take its device for the user's).
    auto undo = [&](bool device_set, bool info_set) {
        if (!before.exists) {
            ipp_response response =
                send_queue_request(connection_, CUPS_DELETE_PRINTER, queue, "/admin/");
            if (!response.succeeded() && response.status() != IPP_STATUS_NOT_FOUND)
                os_object->printerror("cups::add_or_modify_printer: the refused queue %s could "
                                      "not be removed again",
                                      queue);
            return;
        }
        std::string kept = refusal_;
        if (device_set && set_device(before.device_uri.c_str(), nullptr) != 0)
            os_object->printerror("cups::add_or_modify_printer: the device of %s could not be "
                                  "set back",
                                  queue);
        if (info_set && set_info(before.info.c_str()) != 0)
            os_object->printerror("cups::add_or_modify_printer: the description of %s could not "
                                  "be set back",
                                  queue);
        refusal_ = kept;
    };

    // The device first: it is what the server refuses most (an unknown
    // scheme, a missing backend), and for a new queue this request makes
    // it, with its PPD: a queue made without one on an ipp: device of
    // another server's /printers/ is a remote queue for the server, which
    // the next open leaves out. The device goes out unless the queue
    // already has exactly this one: a new, cloned or renamed queue always
    // gets its own.
    const bool device_set = !before.exists || before.device_uri != device_uri;
    int r = device_set ? set_device(device_uri, before.exists ? nullptr : ppd_path) : 0;
    if (r != 0) {
        undo(false, false);
        return r;
    }
    const bool info_set = !before.exists || before.info != info;
    r = info_set ? set_info(info) : 0;
    if (r != 0) {
        undo(device_set, false);
        return r;
    }
    {
        ipp_request request(CUPS_ADD_PRINTER);
        request.add_string(IPP_VALUE_URI, "printer-uri", printer.c_str());
        r = send(request, "PPD", ppd_path);
    }
    if (r != 0) {
        undo(device_set, info_set);
        return r;
    }
    // The queue's option defaults (their result is not looked at: the
    // queue is written).
    if (defaults)
        set_queue_defaults(queue, defaults);
    // A new queue is started and accepts jobs; a queue that was there keeps
    // its state (stopped, rejecting, and the reason given for it): that is
    // changed by the queue actions only. The server puts a message of its
    // own on a queue whose PPD it reads: a stopped queue gets its reason
    // back.
    if (before.exists && !before.started && !before.message.empty()) {
        ipp_request request(IPP_PAUSE_PRINTER);
        request.add_string(IPP_VALUE_URI, "printer-uri", printer.c_str());
        request.add_string(IPP_VALUE_TEXT, "printer-state-message", before.message.c_str());
        if (!request.send(connection_, "/admin/").succeeded())
            os_object->printerror("cups::add_or_modify_printer: the reason why %s was stopped "
                                  "could not be set back",
                                  queue);
    }
    int accepting = before.exists ? before.accepting : 1;
    int started = before.exists ? before.started : 1;
    int purge = 0;
    return get_or_set_printer_status(queue, device_uri, 1, -1, &accepting, &started, &purge);
}

int cups_class::get_or_set_printer_status(const char* queue, const char* expected_uri, int set,
                                          int job_id, int* accepting, int* started, int* third) {
    if (!libcups_loaded)
        return ERR_NO_CUPS;
    int state = 3;
    int queue_accepting = 1;
    bool device_changed = false;
    if (!connection_) {
        os_object->printerror("cups::get_or_set_printer_status: can't connect to CUPS server");
        return ERR_NO_CUPS;
    }
    std::string printer = printer_uri(queue);
    if (queue && *queue) {
        static const char* const wanted[] = {"device-uri", "printer-state", "printer-state-message",
                                             "printer-is-accepting-jobs"};
        ipp_request request(IPP_GET_PRINTER_ATTRIBUTES);
        request.add_string(IPP_VALUE_URI, "printer-uri", printer.c_str());
        request.add_strings(IPP_VALUE_KEYWORD, "requested-attributes", wanted, 4);
        ipp_response response = request.send(connection_, "/");
        if (response.timed_out()) {
            // The server hangs: nothing more is asked of it in this call.
            os_object->printerror("cups::get_or_set_printer_status: the CUPS server did not "
                                  "answer");
            return ERR_TIMEOUT;
        }
        if (!response.present()) {
            os_object->printlogfile("cups::get_or_set_printer_status: IPP_GET_PRINTER_ATTRIBUTES "
                                    "get 'device-uri' failed");
        } else if (!response.succeeded()) {
            // A configuration not written yet has no queue: its status is
            // asked for every few seconds, so that is no error; a change
            // asked for a queue that is not there is one.
            if (!set && response.status() == IPP_STATUS_NOT_FOUND) {
                if (missing_logged_.insert(queue).second)
                    os_object->printlogfile("cups::get_or_set_printer_status: no queue %s",
                                            queue);
            } else
                os_object->printerror("cups::get_or_set_printer_status: no queue %s (0x%04x)",
                                      queue, static_cast<unsigned>(response.status()));
            return ERR_NOT_FOUND;
        } else {
            missing_logged_.erase(queue);
            for (const ipp_record& rec : response.records(IPP_GROUP_PRINTER)) {
                const char* uri = rec.text("device-uri", IPP_VALUE_URI, nullptr);
                if (uri && expected_uri && std::strncmp(expected_uri, "usb", 3) == 0 &&
                    std::strcmp(uri, expected_uri) != 0)
                    device_changed = true;
                state = rec.number("printer-state", IPP_VALUE_ENUM, state);
                queue_accepting =
                    rec.number("printer-is-accepting-jobs", IPP_VALUE_BOOLEAN, queue_accepting);
                if (const char* message =
                        rec.text("printer-state-message", IPP_VALUE_TEXT, nullptr))
                    prefs()->set_item_strval(GJI_STATUS_MESSAGE, message);
            }
        }
    }

    if (set) {
        int result = 0;
        // Every change is checked: a refused request is a failed change.
        auto check = [&](const ipp_response& response, const char* message) {
            if (response.succeeded())
                return;
            os_object->printerror("%s", message);
            if (result == 0)
                result =
                    response.present() ? static_cast<int>(ERR_INVALID) : response.failure_code();
        };
        char message[128];
        if (*third)
            check(send_queue_request(connection_, IPP_PURGE_JOBS, queue, "/admin/"),
                  "cups::get_or_set_printer_status: IPP_PURGE_JOBS failed");
        if ((*accepting != 0) != (queue_accepting != 0)) {
            std::snprintf(message, sizeof message,
                          "cups::get_or_set_printer_status: CUPS_ACCEPT_JOBS=%d failed",
                          *accepting);
            check(send_queue_request(connection_, *accepting ? CUPS_ACCEPT_JOBS : CUPS_REJECT_JOBS,
                                     queue, "/admin/"),
                  message);
        }
        int queue_started = state != printer_state_stopped ? 1 : 0;
        if ((*started != 0) != (queue_started != 0)) {
            std::snprintf(message, sizeof message,
                          "cups::get_or_set_printer_status: CUPS_START_PRINTER=%d failed",
                          *started);
            check(send_queue_request(connection_, *started ? IPP_RESUME_PRINTER : IPP_PAUSE_PRINTER,
                                     queue, "/admin/"),
                  message);
        }
        if (result != 0)
            return result;
    } else {
        *accepting = queue_accepting;
        *started = started_value(state);
        static const char* const wanted[] = {"job-id", "job-state"};
        ipp_request request(IPP_GET_JOBS);
        request.add_strings(IPP_VALUE_KEYWORD, "requested-attributes", wanted, 2);
        request.add_string(IPP_VALUE_URI, "printer-uri", printer.c_str());
        // The state of one job is looked for among all the server still
        // knows, so a job that has ended is reported as ended, not missing.
        if (job_id >= 0)
            request.add_string(IPP_VALUE_KEYWORD, "which-jobs", "all");
        ipp_response response = request.send(connection_, "/");
        if (!response.present()) {
            os_object->printerror("cups::get_or_set_printer_status: IPP_GET_JOBS failed");
            return response.failure_code();
        }
        if (!response.succeeded() && response.status() != IPP_STATUS_NOT_FOUND) {
            os_object->printerror("cups::get_or_set_printer_status: IPP_GET_JOBS refused (0x%04x)",
                                  static_cast<unsigned>(response.status()));
            return ERR_INVALID;
        }
        int jobs = 0;
        for (const ipp_record& rec : response.records(IPP_GROUP_JOB)) {
            int id = -1;
            int job_state = -1;
            for (const ipp_attribute& a : rec.attributes) {
                if (a.name == "job-id" && !a.numbers.empty()) {
                    ++jobs;
                    id = a.numbers[0];
                } else if (a.name == "job-state" && !a.numbers.empty()) {
                    job_state = a.numbers[0];
                }
            }
            if (job_id >= 0 && id == job_id && job_state >= 0)
                *third = job_state;
        }
        if (job_id < 0)
            *third = jobs;
    }
    return device_changed ? ERR_DEVICE_CHANGED : 0;
}

int cups_class::internal_begin_status_batch() {
    batch_.clear();
    batch_active_ = true;
    batch_result_ = 0;
    if (!libcups_loaded) {
        batch_result_ = ERR_NO_CUPS;
        return batch_result_;
    }
    if (!connection_) {
        os_object->printerror("cups::read_status: can't connect to CUPS server");
        batch_result_ = ERR_NO_CUPS;
        return batch_result_;
    }
    // One list of every queue with just what the refresh shows.
    static const char* const wanted[] = {"printer-name",
                                         "printer-state",
                                         "printer-state-reasons",
                                         "printer-state-message",
                                         "printer-is-accepting-jobs",
                                         "queued-job-count"};
    ipp_request request(CUPS_GET_PRINTERS);
    request.add_strings(IPP_VALUE_KEYWORD, "requested-attributes", wanted,
                        static_cast<int>(sizeof wanted / sizeof wanted[0]));
    ipp_response response = request.send_status(connection_, "/");
    if (!response.present()) {
        // Logged once as a message when the server stops answering: it is
        // asked every few seconds, and the list shows it.
        if (!status_unread_)
            os_object->printlogfile("cups::read_status: CUPS_GET_PRINTERS failed: %s",
                                    response.error_text());
        status_unread_ = true;
        batch_result_ = response.failure_code();
        return batch_result_;
    }
    status_unread_ = false;
    if (!response.succeeded() && response.status() != IPP_STATUS_NOT_FOUND) {
        os_object->printerror("cups::read_status: CUPS_GET_PRINTERS refused (0x%04x)",
                              static_cast<unsigned>(response.status()));
        batch_result_ = ERR_INVALID;
        return batch_result_;
    }
    for (const ipp_record& rec : response.records(IPP_GROUP_PRINTER)) {
        const char* name = rec.text("printer-name", IPP_VALUE_NAME, nullptr);
        if (!name)
            continue;
        queue_status& q = batch_[fold_queue_name(name)];
        q.state = rec.number("printer-state", IPP_VALUE_ENUM, q.state);
        q.accepting = rec.number("printer-is-accepting-jobs", IPP_VALUE_BOOLEAN, q.accepting);
        q.jobs = rec.number("queued-job-count", IPP_VALUE_INTEGER, q.jobs);
        if (const char* message = rec.text("printer-state-message", IPP_VALUE_TEXT, nullptr)) {
            q.has_message = true;
            q.message = message;
        }
    }
    return 0;
}

void cups_class::internal_end_status_batch() {
    batch_active_ = false;
    batch_.clear();
}

int cups_class::internal_get_printer_status() {
    int accepting = 1, started = 1, jobs = 0;
    char queue[CONFIG_TEXT_SIZE];
    support_class::strncpy(queue, prefs()->get_item_strval(GJI_SHORT), sizeof queue);
    if (batch_active_) {
        // Answered from the refresh's list; a status that could not be read
        // leaves the items as they were.
        if (batch_result_ != 0)
            return 0;
        auto found = batch_.find(fold_queue_name(queue));
        if (found == batch_.end()) {
            // Not written yet: logged once until the queue appears.
            if (missing_logged_.insert(queue).second)
                os_object->printlogfile("cups::get_or_set_printer_status: no queue %s", queue);
            return 0;
        }
        missing_logged_.erase(queue);
        const queue_status& q = found->second;
        if (q.has_message)
            prefs()->set_item_strval(GJI_STATUS_MESSAGE, q.message.c_str());
        prefs()->set_item_value(GJI_ACCEPTING, q.accepting);
        prefs()->set_item_value(GJI_PRINTER_STATE, started_value(q.state));
        prefs()->set_item_value(GJI_JOB_COUNT, q.jobs);
        return 0;
    }
    if (get_or_set_printer_status(queue, "", 0, -1, &accepting, &started, &jobs) != 0)
        return 0;
    prefs()->set_item_value(GJI_ACCEPTING, accepting);
    prefs()->set_item_value(GJI_PRINTER_STATE, started);
    prefs()->set_item_value(GJI_JOB_COUNT, jobs);
    return 0;
}

int cups_class::internal_set_printer_status() {
    char queue[CONFIG_TEXT_SIZE];
    support_class::strncpy(queue, prefs()->get_item_strval(GJI_SHORT), sizeof queue);
    int accepting = prefs()->get_item_value(GJI_ACCEPTING);
    int started = prefs()->get_item_value(GJI_PRINTER_STATE);
    int purge = prefs()->get_item_value(GJI_PURGE_JOBS);
    // A change the server refused or never received is a failure: the
    // caller tells the user, and shows the queue as it is.
    return get_or_set_printer_status(queue, "", 1, -1, &accepting, &started, &purge);
}

int cups_class::internal_get_job_state(int job_id) {
    int accepting = 1, started = 1, state = -1;
    if (get_or_set_printer_status("", "", 0, job_id, &accepting, &started, &state) != 0)
        return 1;
    if (state == -1)
        return ERR_CANNOT_OPEN;
    if (state > job_state_finished_after)
        return -1;
    return 0;
}

int cups_class::delete_printer(const char* name) {
    if (!prefs()->is_admin()) {
        os_object->printerror("cps::delete_printer: must be root");
        return ERR_INVALID;
    }
    if (!libcups_loaded)
        return 0;
    if (!connection_) {
        os_object->printerror("cups::delete_printer: can't connect to CUPS server");
        return ERR_NO_CUPS;
    }
    ipp_response response = send_queue_request(connection_, CUPS_DELETE_PRINTER, name, "/admin/");
    if (!response.present()) {
        os_object->printerror("cups::delete_printer: no response of CUPS_DELETE_PRINTER request");
        return response.failure_code();
    }
    if (response.status() == IPP_STATUS_NOT_FOUND) {
        // Already gone: what was asked for holds.
        os_object->printlogfile("cups::delete_printer: no queue %s", name);
        return 0;
    }
    if (!response.succeeded()) {
        os_object->printerror("cups::delete_printer: CUPS_DELETE_PRINTER for %s refused (0x%04x)",
                              name, static_cast<unsigned>(response.status()));
        return ERR_INVALID;
    }
    return 0;
}

int cups_class::set_default_printer() {
    if (!libcups_loaded)
        return 0;
    if (!connection_) {
        os_object->printerror("cups::set_default_printer: can't connect to CUPS server");
        return ERR_NO_CUPS;
    }
    ipp_response response = send_queue_request(connection_, CUPS_SET_DEFAULT,
                                               prefs()->get_item_strval(GJI_SHORT), "/admin/");
    if (!response.present()) {
        os_object->printerror("cups::set_default_printer: no response of CUPS_SET_DEFAULT request");
        return response.failure_code();
    }
    if (!response.succeeded()) {
        os_object->printerror("cups::set_default_printer: CUPS_SET_DEFAULT refused (0x%04x)",
                              static_cast<unsigned>(response.status()));
        return ERR_INVALID;
    }
    return 0;
}

int cups_class::get_printer_options(const char* name) {
    if (!libcups_loaded)
        return 0;
    // While the queues are read at open, the list fetched once for all of
    // them; otherwise a fresh one.
    std::unique_ptr<cups_dest_list> own;
    cups_dest_list* list = open_dests_.get();
    if (!list) {
        own.reset(new (std::nothrow) cups_dest_list(connection_));
        list = own.get();
    }
    if (list && list->timed_out) {
        os_object->printerror("cups::get_printer_options: the CUPS server did not answer");
        return ERR_TIMEOUT;
    }
    cups_dest* dest = list ? list->find(name) : nullptr;
    if (!dest) {
        os_object->printerror("cups::get_printer_options: printer not found");
        return ERR_CANNOT_OPEN;
    }
    std::unique_ptr<ini_class> ini(cups_new<ini_class>());
    if (!ini || ini->create() != 0 || ini->add_section("Defaults") != 0) {
        os_object->printerror("cups::get_printer_options: out of memory");
        return ERR_NO_MEMORY;
    }
    for (int i = 0; i < dest->num_options; ++i) {
        const char* option = dest->options[i].name;
        if (std::strncmp(option, "orva", 4) == 0)
            option += 4;
        if (ini->add_item(option) != 0 ||
            ini->add_param_string(dest->options[i].value ? dest->options[i].value : "") != 0) {
            os_object->printerror("cups::get_printer_options: out of memory");
            return ERR_NO_MEMORY;
        }
    }
    ppd_->read_defaults(prefs(), ini.get());
    apply_text_options(dest->num_options, dest->options);
    return 0;
}

void cups_class::apply_text_options(int count, const cups_option* options) {
    // The options that build_user_options writes, read back: a number
    // (with the switch item that enables it), a switch, or the position.
    enum kind { number, switched, position };
    static const struct {
        const char* name;
        kind how;
        prefs_item item;
        prefs_item enable; // set to 1 with a number; GJI_CHANGED for none
    } table[] = {
        {"scaling", number, GJI_IMAGE_SCALING, GJI_USE_IMAGE_SCALING},
        {"ppi", number, GJI_IMAGE_DPI, GJI_USE_IMAGE_DPI},
        {"position", position, GJI_IMAGE_X, GJI_CHANGED},
        {"cpi", number, GJI_TEXT_CPI, GJI_CHANGED},
        {"lpi", number, GJI_TEXT_LPI, GJI_CHANGED},
        {"columns", number, GJI_A2PS_COLUMNS, GJI_CHANGED},
        {"prettyprint", switched, GJI_PRETTY_PRINT, GJI_CHANGED},
        {"number-up", number, GJI_NUMBER_UP, GJI_CHANGED},
        {"landscape", switched, GJI_LANDSCAPE, GJI_CHANGED},
    };
    for (const auto& row : table) {
        const char* value = nullptr;
        for (int i = 0; i < count && !value; ++i)
            if (std::strcmp(options[i].name, row.name) == 0)
                value = options[i].value ? options[i].value : "";
        if (!value)
            continue; // not set: the configuration's own value stays
        if (row.how == number) {
            char* end = nullptr;
            long n = std::strtol(value, &end, 10);
            if (end == value || *end)
                continue;
            prefs()->set_item_value(row.item, static_cast<int>(n));
            if (row.enable != GJI_CHANGED)
                prefs()->set_item_value(row.enable, 1);
        } else if (row.how == switched) {
            bool off = !support_class::stricmp(value, "false") ||
                       !support_class::stricmp(value, "no") ||
                       !support_class::stricmp(value, "off");
            prefs()->set_item_value(row.item, off ? 0 : 1);
        } else {
            // "top", "bottom-right", "center", ...: vertical part, then horizontal.
            int x = 1, y = 1;
            std::string text = value;
            for (size_t start = 0; start <= text.size();) {
                size_t dash = text.find('-', start);
                std::string word = text.substr(start, dash == std::string::npos ? std::string::npos
                                                                                : dash - start);
                for (int k = 0; k < 3; k += 2) {
                    if (word == image_y_words[k])
                        y = k;
                    if (word == image_x_words[k])
                        x = k;
                }
                if (dash == std::string::npos)
                    break;
                start = dash + 1;
            }
            prefs()->set_item_value(GJI_IMAGE_X, x);
            prefs()->set_item_value(GJI_IMAGE_Y, y);
        }
    }
}

int cups_class::set_printer_options(const char* name, const char* text) {
    if (!libcups_loaded)
        return 0;
    cups_dest_list list(connection_);
    if (list.timed_out) {
        os_object->printerror("cups::set_printer_options: the CUPS server did not answer");
        return ERR_TIMEOUT;
    }
    cups_dest* dest = list.find(name);
    if (!dest) {
        os_object->printerror("cups::set_printer_options: printer not found");
        return ERR_CANNOT_OPEN;
    }
    option_array options;
    for (int i = 0; i < dest->num_options; ++i)
        options.count = libcups::cupsAddOption(dest->options[i].name, dest->options[i].value,
                                               options.count, &options.options);

    walk_option_text(text, [&](char letter, const std::string& argument) {
        if (letter == 'o') {
            options.count =
                libcups::cupsParseOptions(argument.c_str(), options.count, &options.options);
        } else if (letter == 'r') {
            // The first option of this name (without regard to case) goes; the
            // array is rebuilt so the library frees what it allocated.
            option_array kept;
            bool removed = false;
            for (int i = 0; i < options.count; ++i) {
                if (!removed &&
                    support_class::stricmp(options.options[i].name, argument.c_str()) == 0) {
                    removed = true;
                    continue;
                }
                kept.count = libcups::cupsAddOption(
                    options.options[i].name, options.options[i].value, kept.count, &kept.options);
            }
            std::swap(options.options, kept.options);
            std::swap(options.count, kept.count);
        }
    });

    libcups::cupsFreeOptions(dest->num_options, dest->options);
    dest->options = options.options;
    dest->num_options = options.count;
    options.release();
    // The list marks the server's default (or $LPDEST, $PRINTER) as the
    // default; written back, that would become the caller's own choice and
    // a later change of the system default would never reach him.
    if (!own_default_chosen())
        for (int i = 0; i < list.count; ++i)
            list.dests[i].is_default = 0;
    if (!connection_) {
        libcups::cupsSetDests(list.count, list.dests);
        return 0;
    }
    if (!ipp_wait_begin(connection_)) {
        os_object->printerror("cups::set_printer_options: the CUPS server did not answer");
        return ERR_TIMEOUT;
    }
    libcups::cupsSetDests2(connection_, list.count, list.dests);
    if (ipp_wait_end(connection_)) {
        os_object->printerror("cups::set_printer_options: the CUPS server did not answer");
        return ERR_TIMEOUT;
    }
    return 0;
}

const char* cups_class::build_user_options() {
    prefs_class* p = prefs();
    char item[64];
    options_[0] = 0;
    auto append = [&](const char* text) {
        support_class::strncat(options_, text, sizeof options_);
    };

    if (p->get_item_value(GJI_USE_IMAGE_SCALING)) {
        std::snprintf(item, sizeof item, " -o scaling=%d", p->get_item_value(GJI_IMAGE_SCALING));
        append(item);
    } else {
        append(" -r scaling");
    }
    if (!p->get_item_value(GJI_USE_IMAGE_DPI) || p->get_item_value(GJI_USE_IMAGE_SCALING)) {
        append(" -r ppi");
    } else {
        std::snprintf(item, sizeof item, " -o ppi=%d", p->get_item_value(GJI_IMAGE_DPI));
        append(item);
    }
    int x = p->get_item_value(GJI_IMAGE_X);
    int y = p->get_item_value(GJI_IMAGE_Y);
    if (x == 1 && y == 1) {
        append(" -r position");
    } else {
        append(" -o position=");
        if (y != 1 && y >= 0 && y <= 2)
            append(image_y_words[y]);
        if (x != 1 && y != 1)
            append("-");
        if (x != 1 && x >= 0 && x <= 2)
            append(image_x_words[x]);
    }
    std::snprintf(item, sizeof item, " -o cpi=%d", p->get_item_value(GJI_TEXT_CPI));
    append(item);
    std::snprintf(item, sizeof item, " -o lpi=%d", p->get_item_value(GJI_TEXT_LPI));
    append(item);
    int columns = p->get_item_value(GJI_A2PS_COLUMNS);
    if (columns == 1) {
        append(" -r columns");
    } else {
        std::snprintf(item, sizeof item, " -o columns=%d", columns);
        append(item);
    }
    append(p->get_item_value(GJI_PRETTY_PRINT) ? " -o prettyprint" : " -r prettyprint");
    int number_up = p->get_item_value(GJI_NUMBER_UP);
    if (number_up == 1) {
        append(" -r number-up");
    } else {
        std::snprintf(item, sizeof item, " -o number-up=%d", number_up);
        append(item);
    }
    append(p->get_item_value(GJI_LANDSCAPE) ? " -o landscape" : " -r landscape");
    append(" -r glimmerjet");
    return options_;
}

int cups_class::write_user_options() {
    char text[CUPS_OPTION_SIZE];
    const char* driver_options = ppd_->get_option_string(prefs());
    support_class::strncpy(text, driver_options ? driver_options : "", sizeof text);
    support_class::strncat(text, build_user_options(), sizeof text);
    char queue[CONFIG_TEXT_SIZE];
    support_class::strncpy(queue, prefs()->get_item_strval(GJI_SHORT), sizeof queue);
    return set_printer_options(queue, text);
}

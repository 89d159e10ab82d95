// The CUPS variant of the spooler interface. Under CUPS the spooler is the
// master of the printer list: opening connects to the local CUPS server,
// lists its local queues and makes the configuration list agree with them
// (a queue named like a stored configuration is that configuration, a queue
// with one of the package's PPD files becomes a configuration of its model,
// any other local queue a temporary configuration, and a stored
// configuration without a queue is dropped). Writing adds every changed
// configuration to CUPS again (administrator) or stores its options as the
// calling user's destination options. The variant also reads and changes
// queue states, sets the default queue, deletes queues and finds connected
// devices through the CUPS backends.
//
// Everything reaches CUPS through the run-time binding (cupslib.h) and the
// request helper (ipp_request.h); without the client library every
// operation reports ERR_NO_CUPS or does nothing.
#pragma once
#include <sys/types.h>

#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "spooler/cupslib.h"
#include "spooler/spoolsystem.h"

class config_class;
class ppdfile_class;

// Size of the option buffer of build_user_options.
#define CUPS_OPTION_SIZE 2048
// Size of a device URI buffer (255 characters and the terminator).
#define CUPS_URI_SIZE 256
// Longest device line read from a backend (without the terminator).
#define CUPS_BACKEND_LINE 1023
// Most backend names gathered from the backend directory.
#define CUPS_MAX_BACKENDS 64
// Longest backend name.
#define CUPS_BACKEND_NAME 31

// The calling user's destination list, read over the connection (its
// time-out holds) and freed on every path. A server that does not answer
// in time gives an empty list with timed_out set.
struct cups_dest_list {
    cups_dest* dests = nullptr;
    int count = 0;
    bool timed_out = false;
    explicit cups_dest_list(cups_http* http);
    // The options of every queue as the full list gives them, less the
    // queues' description (printer-info, printer-state, marker-levels, ...,
    // which no option read of this spooler takes): the queues' defaults
    // ("NAME-default" as NAME) and the options files of the administrator
    // and of the user on top. Its answer is a fraction of the full list's.
    struct options_only {};
    cups_dest_list(cups_http* http, options_only);
    ~cups_dest_list() {
        if (dests)
            libcups::cupsFreeDests(count, dests);
    }
    cups_dest_list(const cups_dest_list&) = delete;
    cups_dest_list& operator=(const cups_dest_list&) = delete;
    cups_dest* find(const char* name) {
        return dests ? libcups::cupsGetDest(name, nullptr, count, dests) : nullptr;
    }
};

class cups_class : public spoolsystem_class {
  public:
    cups_class();
    ~cups_class() override;

    // The server connection (null when not connected).
    cups_http* get_connection() const { return connection_; }

    // Queues and queue settings -------------------------------------------
    // Reads the server's local queues into the configuration list; 0 or
    // ERR_NO_CUPS (no connection, or the queue list could not be read: then
    // nothing must be dropped).
    int enum_printers();
    // Makes the configuration of one queue current and fills it from the
    // queue's PPD defaults and state; 0, ERR_NO_MEMORY or ERR_INVALID.
    int read_printer_settings(const char* queue, const char* info, const char* device_uri,
                              int is_default, const char* ppd_path, int accepting, int started,
                              int local);

    // Queue administration --------------------------------------------------
    // The device URI of the current configuration into a 256-byte buffer.
    int build_device_uri(char* buffer);
    // The same for any configuration record (left unchanged for an unknown
    // connection type). User and password of an SMB URI are percent-encoded.
    static void device_uri_of(const config_class& config, char* buffer);
    // True when a device URI carries credentials and must not be logged.
    static bool uri_has_credentials(const char* uri);
    // The backend that a Local Printer's device node is printed through
    // ("parallel" for /dev/lp*, "usb" for /dev/usb*, "serial" for any other
    // path); null for a device URI and any other connection.
    static const char* node_backend(int port, const char* device);
    // True when text (a server's message) quotes the user and password, or
    // the password, of uri.
    static bool text_quotes_credentials(const char* text, const char* uri);

    // ERR_NO_BACKEND (logged, and told as the configuration's save failure)
    // when configuration index's device node needs a backend that the
    // backend directory does not hold; else 0.
    int missing_backend(int index);
    int add_printer();
    // Writes the queue whole or not at all: a refused step removes a queue
    // made here and sets back what was changed of one that was there. A
    // queue that was there keeps its state (started, accepting, the reason
    // it was stopped); a new one is started and accepting. defaults, when
    // given, is option text for the queue's own defaults.
    int add_or_modify_printer(const char* queue, const char* info, const char* device_uri,
                              const char* ppd_path, const char* defaults = nullptr);
    // In set mode third is the purge request; in get mode it receives the
    // job count (job_id -1) or the state of the job.
    int get_or_set_printer_status(const char* queue, const char* expected_uri, int set, int job_id,
                                  int* accepting, int* started, int* third);
    int delete_printer(const char* name) override;
    int set_default_printer();
    int get_printer_options(const char* name);
    int set_printer_options(const char* name, const char* options);
    // The option text as the queue's own defaults on the server
    // ("NAME-default" printer attributes), which every user gets.
    int set_queue_defaults(const char* name, const char* options);
    const char* build_user_options();
    // The text and image options of a destination applied to the current
    // configuration; options that are not set leave their items alone.
    void apply_text_options(int count, const cups_option* options);
    int write_user_options();

    // Device discovery ------------------------------------------------------
    int scan_devices();
    // Starts the backend at path without arguments (argument 0 is its path).
    int run_backend(const char* path, int* fd, pid_t* pid);
    // Starts the program at path with the arguments after argv[0] (argument
    // 0 is the path itself): 0 with the read end of the child's output in
    // fd and the child in pid (to be reaped), or the code of the failed
    // start (ERR_SYSCALL, ERR_NOT_FOUND when there is no such program).
    int start_backend(const char* path, char* const argv[], int* fd, pid_t* pid);
    // One line of at most max characters; its length with the terminator,
    // 0 at end of input, -1 on a read error or when the deadline passed
    // (deadline_ms <= 0: none; the deadline is a CLOCK_MONOTONIC time in ms).
    static int read_line(int fd, char* buffer, int max, long long deadline_ms = 0);
    // How long one backend may run before it is killed (ms).
    void set_backend_timeout(int ms) { backend_timeout_ms_ = ms; }

    // Name percent-encoded for a printer URI ("ipp://localhost/printers/").
    static std::string printer_uri(const char* queue);

  protected:
    int internal_open() override;
    int internal_reserved() override;
    int internal_enum_devices() override;
    int internal_update_spooler() override;
    int internal_write_configs() override;
    void internal_close() override;
    int internal_get_printer_status() override;
    int internal_set_printer_status() override;
    int internal_get_job_state(int job_id) override;
    int internal_begin_status_batch() override;
    void internal_end_status_batch() override;

    // Asks the server for a queue's PPD: the name of a temporary copy (the
    // caller removes it), "" when it could not be had.
    virtual std::string fetch_ppd(const char* queue);

  private:
    // Tells the settings object why configuration index was not written.
    void report_write_failure(int index, int code);
    // Finds the queue's stored configuration; -1 when there is none.
    int find_config(const char* queue) const;
    // A queue that could not be read (reason: what was missing): its
    // stored configuration (if any) counts as found and stays as it was.
    void keep_unread_queue(const char* queue, const char* reason);
    void parse_device_line(const char* line, const char* backend, int* count);
    void finish_backend(int fd, pid_t pid);

    ppdfile_class* ppd_;
    char options_[CUPS_OPTION_SIZE];
    cups_http* connection_;
    int backend_timeout_ms_;
    int libcups_held_;
    // The server's message of the last refused request of a queue write
    // ("" when none, or when it may quote credentials).
    std::string refusal_;
    // The destination list while the queues are read at open.
    std::unique_ptr<cups_dest_list> open_dests_;
    // Queues whose absence was logged: a configuration not written yet is
    // asked for on every status tick, and is logged once until it appears.
    std::set<std::string> missing_logged_;

    // The status of every queue during a refresh, by queue name folded to
    // lower case (CUPS compares queue names without regard to case).
    struct queue_status {
        int state = 3;
        int accepting = 1;
        int jobs = 0;
        bool has_message = false;
        std::string message;
    };
    bool batch_active_ = false;
    // The last refresh found the server silent or gone.
    bool status_unread_ = false;
    int batch_result_ = 0;
    std::map<std::string, queue_status> batch_;
};

// A new object of the library's heap classes, or null when memory ran out.
template <typename T> T* cups_new() {
    try {
        return new T();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

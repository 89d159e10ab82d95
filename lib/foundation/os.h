// The process-wide system object: system settings (system.cfg), installation
// paths, the user's directories, the log, time-outs and help launching.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "errors.h"
#include "newmem.h"

#define GJ_SYSTEM_CFG "/etc/glimmerjet/system.cfg"

class os_class : public newmem_class {
  public:
    os_class();
    ~os_class();

    // Settings ------------------------------------------------------------
    // Reads system.cfg (path, or GJ_SYSTEM_CFG when null); built-in defaults
    // when it cannot be opened. Always 0.
    int init(const char* path);
    // Writes the settings through the safe writer; with a null path the
    // system file itself (the one init read), including the four extra
    // keys. 0, or ERR_CANNOT_OPEN / ERR_SYSCALL when it could not be written
    // whole.
    int write(const char* path);
    // The system file: the path init was given, GJ_SYSTEM_CFG by default.
    const char* get_system_file() const { return system_file_.c_str(); }

    int get_cups() const { return gj_cups_; }
    void set_cups(int v) { gj_cups_ = v; }
    int get_installation_state() const { return installation_state_; }
    void set_installation_state(int v) { installation_state_ = v; }
    const char* get_language() const;
    const char* get_charset() const;
    // The setters of values that system.cfg holds refuse (ERR_INVALID, with
    // a log line) a text with blanks, tabs or line breaks: it could not be
    // read back as it was set. 0 otherwise.
    int set_language(const char* text);
    int set_charset(const char* text);
    void set_use_locale(int on) { use_locale_ = on; }
    const char* get_browser() const { return browser_; }
    int set_browser(const char* text);

    // Paths (setters copy at most 255 characters; copy_* fill a 256-byte
    // buffer) ----------------------------------------------------------------
    int set_share_path(const char* p);
    void copy_share_path(char* out) const;
    void copy_profiles_path(char* out) const;
    int set_printcap_file(const char* p);
    void copy_printcap_file(char* out) const;
    const char* get_printcap_file() const { return printcap_file_; }
    void copy_config_path(char* out) const;
    void copy_user_path(char* out) const;
    void copy_home_path(char* out) const;
    // Takes another home directory (and its per-user directory) than the
    // password database gave: for staged installation roots and tests.
    void set_home_path(const char* home);
    int set_spool_path(const char* p);
    void copy_spool_path(char* out) const;
    int set_bin_path(const char* p);
    void copy_bin_path(char* out) const;
    void copy_filters_path(char* out) const;
    int set_temp_path(const char* p);
    void copy_temp_path(char* out) const;
    int set_log_path(const char* p);
    void copy_log_path(char* out) const;
    // The log file's path (the log directory and "glimmerjet.log"), as the
    // messages that point the user to it name it.
    std::string log_file() const;
    int set_doc_path(const char* p);
    const char* get_doc_path() const { return doc_path_; }
    int set_man_path(const char* p);
    const char* get_man_path() const { return man_path_; }
    int set_cupsdriver_path(const char* p);
    const char* get_cupsdriver_path() const { return cupsdriver_path_; }
    int set_cupssettings_path(const char* p);
    const char* get_cupssettings_path() const { return cupssettings_path_; }
    // Stores the filter directory and derives the backend directory from it.
    int set_cupsfilter_path(const char* p);
    const char* get_cupsfilter_path() const { return cupsfilter_path_; }
    const char* get_cupsbackend_path() const { return cupsbackend_path_; }
    const char* get_cupsfilter64_path() const { return cupsfilter64_path_; }
    void get_spooldir_owner(char* owner, int* mode) const;
    void get_spoolfile_owner(char* owner, int* mode) const;

    // Files and processes -------------------------------------------------
    // Appends "/" when needed, then name. 0, or ERR_INVALID when the result
    // would not fit in 255 characters: the buffer is then emptied, never
    // left holding a cut path that names another file.
    static int add_path(char* buffer, const char* name);
    int remove_file(const char* path);
    int set_file_mode(const char* path, int mode);
    int make_user_dir();
    int is_admin();
    int is_cups_installed();
    void make_temp_name(char* buffer);
    // Starts the help browser on a page of the documentation directory. 0;
    // ERR_NOT_FOUND when the page is not installed (*where: the file looked
    // for); ERR_CANNOT_OPEN when no browser is set or its program is not
    // found (*where: the program).
    int show_help(const char* page, std::string* where = nullptr);
    // The words of a command line as its argument vector: split at blanks,
    // quotes group words, a backslash takes the next character as it is.
    // Nothing else (no variables, no other commands) has any meaning.
    static std::vector<std::string> command_words(const char* command);
    // Blocks for ms milliseconds on a one-shot real-time timer.
    void sleep_ms(int ms);
    // Arms (ms != 0) or disarms (ms == 0) the one-shot SIGALRM timer; a
    // blocked read or write is interrupted with EINTR when it fires.
    void set_alarm(int ms);
    int read_input_line(char* buffer, int size);

    // Date and time texts -------------------------------------------------
    // "05-Mar-2007 14:03:09" (out: 256 bytes); the empty text for a date
    // that is none (month outside 1-12, day 0, year 0).
    static void format_date(int year, int month, int day, int hour, int minute, int second,
                            char* out);
    void format_now(char* out);
    void format_time(time_t t, char* out);
    void get_date_parts(int* day, int* month, int* year, int* hour, int* minute);
    void get_cpu_time(int* seconds, int* milliseconds);
    static void build_nested_path(char* buffer, const char* a, const char* b, const char* c);

    // Log -------------------------------------------------------------------
    void printfatal(const char* format, ...) GJ_PRINTF(2, 3);
    int printerror(const char* format, ...) GJ_PRINTF(2, 3);
    void printlogfile(const char* format, ...) GJ_PRINTF(2, 3);
    void printlog(const char* format, ...) GJ_PRINTF(2, 3);
    void enable_fatal(int on) { fatal_on_ = on; }
    void enable_error(int on) { error_on_ = on; }
    void enable_log(int on) { message_on_ = on; }
    void set_logstream(FILE* stream);
    void open_log();
    void close_log();

  private:
    // log state
    FILE* log_stream_;
    int fatal_on_, error_on_, message_on_;
    int log_opened_here_, log_stream_open_;

    char printcap_file_[256];
    char browser_[256];
    char config_path_[256];
    char home_path_[256];
    char user_path_[256];
    char share_path_[256];
    char spool_path_[256];
    char temp_path_[256];
    char log_path_[256];
    char log_file_path_[256];
    char bin_path_[256];
    char filters_path_[256];
    char doc_path_[256];
    char man_path_[256];
    char cupsdriver_path_[256];
    char cupssettings_path_[256];
    char cupsfilter_path_[256];
    char cupsbackend_path_[256];
    char cupsfilter64_path_[256];
    char spooldir_owner_[256];
    int spooldir_mode_;
    char spoolfile_owner_[256];
    int spoolfile_mode_;
    int gj_cups_;
    char language_[256];
    char charset_[256];
    int use_locale_;
    int installation_state_;
    std::string system_file_;

    void write_message(const char* header, bool newline, const char* format, va_list ap)
        __attribute__((format(printf, 4, 0)));
};

// The one system object of the process.
extern os_class* os_object;
// Numbers the temporary file names of this process.
extern int temp_file_counter;

// utility_class: the one object through which both programs reach printer
// maintenance. It lists the maintenance entries of the current printer
// (three generic test pages, the description's maintenance functions, six
// utility pages of the print tool) and runs one entry at a time, either on
// the printer's local port or through a temporary file handed to the
// spooler.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "drivers/controlstatus.h"
#include "foundation/newmem.h"
#include "settings/gjfile_records.h"

class prefs_class;
class pdrivecontrol_class;

#define UTILITY_GENERIC_PAGES 3
#define UTILITY_UTILITY_PAGES 6
#define UTILITY_COLOR_LOG_DEFAULT "/var/log/marigold.log"

// Control types of the utility pages (the print tool's pages).
enum utility_control_type {
    CONTROL_INKLEVELTEST = 100,
    CONTROL_INKLIMITTEST = 101,
    CONTROL_LINEARTEST = 102,
    CONTROL_PROFILECHART = 103,
    CONTROL_TESTPROFILE = 104,
    CONTROL_HQPROFILECHART = 106,
};

class utility_class : public newmem_class {
  public:
    utility_class();
    ~utility_class();

    int open(prefs_class* prefs);
    void close();
    int is_admin();
    int get_num_configs();
    int get_default_config();
    int select_config(int index);
    int probe_port();
    int is_port_accessible() const { return port_accessible_; }
    // Five texts: configuration name, model, queue, connection type and
    // connection (a password in a URI is left out).
    const char* const* get_printer_info();
    int get_num_controls();
    const control_entry* get_control(int index);
    int printer_control(int index, controlstatus* status);
    int hpdclc_autolinearize(const char* file, controlstatus* status, int printer);

    // The generic status page.
    void moveto(int x, int y);
    void show_text(const char* text);
    int write_status_page(FILE* stream);

    // File that receives the calibration tool's output.
    void set_color_log(const char* path);
    const char* get_color_log() const { return color_log_; }

    // The command lines built for the print tool, the calibration pipeline
    // and the spooler (tests and logging).
    std::vector<std::string> print_tool_args(const char* page, const controlstatus* status);
    std::vector<std::string> submit_args(int generic, const char* file);

  private:
    int run_entry(int index, const control_entry& entry, controlstatus* status);
    int open_local_port(FILE** stream);
    int submit(int generic, const char* file);
    static bool nothing_to_print(const char* file);
    void fill_status_texts(controlstatus* status);
    // Starts a column of the status page at x, y whose texts take at most
    // width points.
    void start_column(int x, int y, int width);

    const char* info_[5];
    prefs_class* prefs_;
    pdrivecontrol_class* drive_;
    FILE* page_;
    int text_x_, text_y_;
    int text_width_; // room of the current column in points; 0: not bounded
    int generic_pages_;
    int utility_pages_;
    int port_accessible_;
    int page_error_;
    char color_log_[256];
    char port_text_[256];
};

// A URI with the password of its user part left out ("smb://u:pw@h/q" ->
// "smb://u@h/q"); other texts unchanged.
std::string uri_without_password(const char* text);

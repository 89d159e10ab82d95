// The LPR variant of the spooler interface, for the LPR and LPRng spoolers.
// The package owns one marked block of the printcap file and rewrites it
// whole from the configurations; every foreign line stays, except that the
// "lp" alias moves to the default configuration. Each configuration gets a
// main queue (input filter gjfilter) and a raw queue (gjfilterraw) or, for a
// remote printer, a queue that forwards to the remote LPD server; each queue
// has its spool directory, and the main one the filter configuration file
// gjprinter.cfg. Foreign printcap entries become temporary configurations
// when the settings open.
#pragma once
#include <string>
#include <vector>

#include "spooler/spoolsystem.h"

class printcap_class : public spoolsystem_class {
  public:
    printcap_class();
    ~printcap_class() override;

    // Reads the printcap; in read mode (0) turns the foreign entries into
    // temporary configurations, in write mode (1) rewrites the file through
    // the safe writer after keeping the old one as ".gjold". 0, 1 (no
    // memory), ERR_CANNOT_OPEN, or the result of the block writer.
    int update_printcap(int write);
    // One foreign entry starting at start into a new temporary
    // configuration; *position receives where the entry ended.
    int parse_printcap_entry(const char* start, const char* end, const char** position);
    // Appends the whole block of the stored configurations to out. A
    // configuration that cannot be selected or holds a value that the
    // printcap syntax cannot carry keeps its entries of the old block in
    // old_text (if any); the first such failure is returned (the failing
    // select's result or ERR_INVALID), the block is complete all the same.
    int insert_gj_printcap(std::string& out, const char* old_text = nullptr,
                           size_t old_length = 0);
    // Appends one entry of the current configuration (main entry when both
    // kind flags are 0).
    int write_printcap_entry(std::string& out, int lp_alias, int remote, int raw);

    // Spool directories -------------------------------------------------------
    int create_spooldirs();
    int create_spooldir(int remote, int raw);
    // 0; -6 when the directory exists (nothing done); 1 on failure.
    int create_dir(const char* path);
    // 0 (also when the file exists, which is left alone); 1 on failure.
    int create_file(const char* path);
    // Removes the spool directories of a removed configuration; 0.
    int delete_printer(const char* name) override;
    // Removes a directory with everything in it, following no link; 0.
    int remove_dir(const char* path);

    // Filter configuration file of the current configuration; 0 or 1.
    int write_configfile();

    // Runs the spooler's own tools after the printcap was rewritten
    // ("checkpc -f", "lpc reread all"). The default runs them through the
    // spawn helper with their output discarded; tests install their own.
    typedef int (*tool_runner)(const std::vector<std::string>& argv);
    static tool_runner set_tool_runner(tool_runner runner);

  protected:
    int internal_open() override;
    int internal_reserved() override;
    int internal_enum_devices() override;
    int internal_update_spooler() override;
    int internal_write_configs() override;
    void internal_close() override;
    int internal_get_printer_status() override;
    int internal_set_printer_status() override;

  private:
    // Why the current configuration's entries cannot be written (its key
    // in the language file and English text for the user, after a log
    // line), or null.
    struct refusal {
        const char* key;
        const char* text;
    };
    const refusal* refused_value(prefs_class* settings);

    char backup_path_[256];
    char printcap_path_[256];
    char spool_path_[256];
    char filter_path_[256];
};

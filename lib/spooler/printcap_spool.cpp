// printcap_class: the spool directories of the configurations and their
// filter configuration files.
#include <sys/stat.h>

#include <memory>
#include <string>

#include "foundation/os.h"
#include "foundation/safe_file.h"
#include "foundation/support.h"
#include "settings/prefs.h"
#include "spooler/filtercfg.h"
#include "spooler/printcap.h"
#include "spooler/printcap_text.h"
#include "spooler/spooldir.h"

namespace {

// The settings of the current configuration as the filter file reads them.
class prefs_filtercfg_source : public filtercfg_source {
  public:
    // The pointer is borrowed, so this object must not outlive the settings object. Nothing is
    // cached: every getter asks for the configuration selected at that moment, so select_config
    // must have run before and must not run again while a file is being formatted.
    explicit prefs_filtercfg_source(prefs_class* prefs) : prefs_(prefs) {}
    const char* connection() override { return prefs_->get_item_info(GJI_PORT); }
    // The filtercfg_source interface passes items as plain int; the numbers must be prefs_item
    // values for the cast to be meaningful.
    const char* text(int item) override {
        return prefs_->get_item_strval(static_cast<prefs_item>(item));
    }
    const char* driver_text() override { return prefs_->get_item_text(GJI_DRIVER); }
    int id(int item) override { return prefs_->get_item_id(static_cast<prefs_item>(item)); }
    int value(int item) override { return prefs_->get_item_value(static_cast<prefs_item>(item)); }

  private:
    prefs_class* prefs_;
};

// The keyword is compared without regard to case, so "Remote" counts too. A null keyword is read
// as empty and therefore as not remote.
bool is_remote(prefs_class* prefs) {
    const char* keyword = prefs->get_item_info(GJI_PORT);
    return support_class::stricmp(keyword ? keyword : "", "remote") == 0;
}

// The section name as one component of a spool path.
const char* checked_section(prefs_class* prefs, const char* operation) {
    // The pointer is handed on as received, not copied. A null return means the name was refused
    // and the error already printed, so callers just give up.
    const char* section = prefs->get_item_strval(GJI_SECTION);
    if (!spooldir_name_ok(section)) {
        os_object->printerror("printcap::%s: section name unusable as a directory name", operation);
        return nullptr;
    }
    return section;
}

} // namespace

// Needs administrator rights. The result is 0 or the first error of select_config; trouble inside
// create_spooldir is told through printerror and does not change it. With no configurations the
// loop does not run and 0 is returned.
int printcap_class::create_spooldirs() {
    prefs_class* settings = prefs();
    if (!settings->is_admin())
        return ERR_INVALID;
    const int count = settings->get_num_configs();
    if (count == 0)
        os_object->printerror("printcap::create_spooldirs: no configurations available");
    // Every configuration gets its directories, also when one before it
    // cannot be selected (the block writer tells that one).
    int result = 0;
    for (int i = 0; i < count; i++) {
        // Selecting must come first: create_spooldir and is_remote take no index and read
        // whichever configuration is current.
        int r = settings->select_config(i);
        if (r != 0) {
            os_object->printerror("printcap::create_spooldirs: could not select config");
            if (result == 0)
                result = r;
            continue;
        }
        // The main directory is made for every selected configuration, then one more depending on
        // the connection. Section glimm3 gets glimm3 and glimm3remote when it is remote, otherwise
        // glimm3 and glimm3raw.
        create_spooldir(0, 0);
        if (is_remote(settings))
            create_spooldir(1, 0);
        else
            create_spooldir(0, 1);
    }
    return result;
}

// With both flags set, remote wins; with neither, the main directory is meant. Returns 1 once a
// name, path or file fails.
int printcap_class::create_spooldir(int remote, int raw) {
    const char* section = checked_section(prefs(), "create_spooldir");
    if (!section)
        return 1;
    os_object->copy_spool_path(spool_path_);
    char path[256];
    // The path may have at most 255 characters plus its terminator, which is what the buffer
    // holds. A longer one is refused rather than cut.
    if (!printcap_spool_dir(path, spool_path_, section,
                            remote ? PRINTCAP_REMOTE
                            : raw  ? PRINTCAP_RAW
                                   : PRINTCAP_MAIN)) {
        os_object->printerror("printcap::create_spooldir: spool directory path too long");
        return 1;
    }
    // A directory that already exists also gives a non-zero result, so the result does not end the
    // function and the files below are still attempted.
    create_dir(path);
    static const char* const files[] = {"acct", "lock", "log", "status"};
    for (const char* name : files) {
        char file[256];
        // spooldir_add_name extends the buffer in place, so each name starts from a fresh copy;
        // otherwise "lock" would be appended behind "acct".
        support_class::strncpy(file, path, 256);
        if (!spooldir_add_name(file, name)) {
            os_object->printerror("printcap::create_spooldir: spool directory path too long");
            return 1;
        }
        if (create_file(file) != 0)
            return 1;
    }
    return 0;
}

// Returns 0 for a new directory, SPOOLDIR_EXISTS without a message for one already there, and 1
// after printing an error.
int printcap_class::create_dir(const char* path) {
    char owner[256];
    int mode = 0;
    os_object->get_spooldir_owner(owner, &mode);
    int error = 0;
    switch (spooldir_make_dir(path, owner, mode, &error)) {
    case SPOOLDIR_OK:
        return 0;
    case SPOOLDIR_EXISTS:
        return SPOOLDIR_EXISTS;
    case SPOOLDIR_NO_OWNER:
        os_object->printerror("printcap::create_dir: password entry for lp not found");
        return 1;
    case SPOOLDIR_CHOWN:
        os_object->printerror("printcap::create_dir: chown returned %d", error);
        return 1;
    default:
        os_object->printerror("printcap::create_dir: mkdir returned %d", error);
        return 1;
    }
}

// Unlike create_dir, this has no separate result for something that already exists: SPOOLDIR_OK
// gives 0 and every other outcome is printed and gives 1.
int printcap_class::create_file(const char* path) {
    char owner[256];
    int mode = 0;
    os_object->get_spoolfile_owner(owner, &mode);
    int error = 0;
    switch (spooldir_make_file(path, owner, mode, &error)) {
    case SPOOLDIR_OK:
        return 0;
    case SPOOLDIR_CHMOD:
        os_object->printerror("printcap::create_file: chmod returned %d", error);
        return 1;
    case SPOOLDIR_NO_OWNER:
        os_object->printerror("printcap::create_file: password entry for lp not found");
        return 1;
    case SPOOLDIR_CHOWN:
        os_object->printerror("printcap::create_file: chown returned %d", error);
        return 1;
    default:
        os_object->printerror("printcap::create_file: fopen failed");
        return 1;
    }
}

// Returns 0 on every path, so a refused name or an overlong path shows only in the printed errors.
int printcap_class::delete_printer(const char* name) {
    // The name is a remembered section name; anything that is not one path
    // component would reach outside the spool directory.
    if (!spooldir_name_ok(name)) {
        os_object->printerror("printcap::delete_printer: name unusable as a directory name");
        return 0;
    }
    os_object->copy_spool_path(spool_path_);
    // The directories as create_spooldir makes them. One whose path does not
    // fit is left alone: the cut path would be another configuration's
    // directory or the spool directory itself.
    static const printcap_entry_kind kinds[] = {PRINTCAP_MAIN, PRINTCAP_REMOTE, PRINTCAP_RAW};
    // The name alone does not tell how the queue was connected, so all three directories are
    // tried, for glimm3 also glimm3raw and glimm3remote.
    for (printcap_entry_kind kind : kinds) {
        char path[256];
        if (!printcap_spool_dir(path, spool_path_, name, kind)) {
            os_object->printerror("printcap::delete_printer: spool directory path too long");
            continue;
        }
        remove_dir(path);
        if (kind == PRINTCAP_MAIN)
            os_object->printlog("Deleted old spool dir: %s\n", path);
    }
    return 0;
}

int printcap_class::remove_dir(const char* path) {
    spooldir_remove_tree(path);
    return 0;
}

int printcap_class::internal_write_configs() {
    prefs_class* settings = prefs();
    const int count = settings->get_num_configs();
    if (count == 0)
        os_object->printerror("spoolsystem::write_configs: no configurations available");
    // Every configuration is tried; the first failure is returned and each
    // is told to the settings object.
    int result = 0;
    for (int i = 0; i < count; i++) {
        // r carries the error of either step, since write_configfile assigns it only after a
        // successful selection. If configuration 1 cannot be selected and 2 cannot be written,
        // both are recorded and the error of 1 is returned.
        int r = settings->select_config(i);
        if (r != 0) {
            os_object->printerror("spoolsystem::write_configs: could not select config");
            settings->add_save_failure(i, "noselect",
                                       "The printer description of the configuration could not "
                                       "be read.");
        } else if ((r = write_configfile()) != 0) {
            // write_configfile returns ERR_INVALID for a line break in a value, which the user can
            // correct, and 1 for its other failures.
            if (r == ERR_INVALID)
                settings->add_save_failure(i, "filtercfglinebreak",
                                           "A setting holds a line break, which the filter "
                                           "configuration file cannot carry.");
            else
                settings->add_save_failure(i, "nofiltercfg",
                                           "The filter configuration file could not be written.");
        }
        if (r != 0 && result == 0)
            result = r;
    }
    return result;
}

// Writes the file of the selected configuration: gjprinter.cfg in the main spool directory for an
// administrator, otherwise a file named after the section under the user path.
int printcap_class::write_configfile() {
    prefs_class* settings = prefs();
    const bool admin = settings->is_admin() != 0;
    // An ordinary user's unchanged configuration counts as success, and no file is touched.
    if (!admin && !settings->get_item_value(GJI_USER_CHANGED))
        return 0;
    const char* section = checked_section(settings, "write_configfile");
    if (!section)
        return 1;

    char path[256];
    mode_t mode;
    uid_t uid = 0;
    gid_t gid = 0;
    bool owned = false;
    // Declared outside the branch so that the directory stays held until the file is committed;
    // inside it, the hold would end before path is opened.
    std::unique_ptr<spooldir_pinned> dir;
    if (admin) {
        // Inside the spool directory of the queue, which belongs to the
        // spooler's user: the directory must be a directory itself (held
        // open, so a link put in its place later is not followed either),
        // and the file (it may hold a password) is readable by the filter's
        // user only.
        os_object->copy_spool_path(spool_path_);
        char owner[256];
        int file_mode = 0;
        os_object->get_spoolfile_owner(owner, &file_mode);
        char dir_path[256];
        if (printcap_spool_dir(dir_path, spool_path_, section, PRINTCAP_MAIN))
            dir.reset(new spooldir_pinned(dir_path));
        // An overlong path leaves dir null, which must be tested before file_path is called. The
        // owner is looked up here too, so an unknown one stops the work before a file is opened.
        if (!dir || !dir->file_path("gjprinter.cfg", path) ||
            !spooldir_lookup_owner(owner, &uid, &gid)) {
            os_object->printerror("printcap::write_configfile: can't write config file");
            return 1;
        }
        mode = 0600;
        owned = true;
    } else {
        os_object->copy_user_path(path);
        const std::string file = std::string(section) + ".cfg";
        if (!spooldir_add_name(path, file.c_str())) {
            os_object->printerror("printcap::write_configfile: can't write config file");
            return 1;
        }
        mode = 0644;
    }

    prefs_filtercfg_source source(settings);
    // This runs before the writer opens anything, so a refused value leaves the existing file as
    // it was. Pass the same admin flag here and to filtercfg_format, so that both work on the same
    // kind of file.
    if (const char* key = filtercfg_find_line_break(source, admin)) {
        os_object->printerror("printcap::write_configfile: the value of %s of %s holds a line "
                              "break, which gjprinter.cfg cannot carry; file not changed",
                              key, section);
        return ERR_INVALID;
    }
    const std::string text = filtercfg_format(source, admin);
    safe_file_writer out;
    int r = out.open(path, mode);
    // The owner is set before the text is written, so the contents, possibly with a password, are
    // not first placed in a file of another owner. Each step runs only if those before it
    // succeeded, and commit comes last.
    if (r == 0 && owned)
        r = out.set_owner(uid, gid);
    if (r == 0)
        r = out.write(text.data(), text.size());
    if (r == 0)
        r = out.commit();
    if (r != 0) {
        out.discard();
        os_object->printerror("printcap::write_configfile: can't write config file");
        return 1;
    }
    return 0;
}

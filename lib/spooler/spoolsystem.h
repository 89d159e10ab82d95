// The spooler interface: the one object through which the settings object
// talks to the print spooler. The CUPS variant (cups_class) and the LPR
// variant (printcap_class) derive from it; everything spooler-specific lies
// behind the virtual operations, which callers reach only through the
// non-virtual operations below.
#pragma once

#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/newmem.h"

class prefs_class;

// Room of the remember buffer and the found flags: one entry per
// configuration, as many as the configuration file can hold.
#define SPOOL_MAX_CONFIGS 2000
// Size of one remembered queue name (127 characters and the terminator).
#define SPOOL_NAME_SIZE 128

class spoolsystem_class : public newmem_class {
  public:
    spoolsystem_class();
    // Frees the remember buffer and the found flags when close was not called.
    virtual ~spoolsystem_class();

    // Stores the settings object and the spooler choice, allocates the
    // remember buffer and the found flags, then runs internal_open.
    // ERR_NO_MEMORY ("spoolsystem::open: out of memory") without calling it.
    int open(prefs_class* prefs);
    // Remembers the queue name of every stored configuration (short name
    // under CUPS, section name under LPR) as the spooler knows it now. Names
    // whose queue could not be deleted stay remembered, so the next
    // update_spooler tries again.
    int remember_printers();
    // Deletes the queue of every remembered name that no configuration has
    // any more (under CUPS compared without regard to case, as CUPS names
    // queues). Every queue is tried; the first failure is returned.
    int delete_removed_printers();
    // delete_removed_printers, then the variant's update. The first failure
    // of the two is returned; the variant's update runs in any case.
    int update_spooler();
    // The variant's write of the changed configurations.
    int write_configs();
    // Sets the settings object's device count to 0, then runs the variant's
    // device discovery. Always 0.
    int enum_devices();
    // Status of the current configuration's queue (into GJI_ACCEPTING,
    // GJI_PRINTER_STATE, GJI_JOB_COUNT) and back (GJI_ACCEPTING,
    // GJI_PRINTER_STATE, GJI_PURGE_JOBS).
    int get_printer_status();
    int set_printer_status();
    int get_job_state(int job_id);
    // A refresh of every queue's status: begin reads the status of all
    // queues at once and keeps it, so that get_printer_status answers from
    // it without asking the spooler again until end (one request for the
    // whole refresh instead of some per queue). Its result is that of the
    // read; when it failed, get_printer_status leaves the status items as
    // they were (unknown).
    int begin_status_batch();
    void end_status_batch();
    // internal_close, then frees the remember buffer and the found flags.
    void close();

    // Deletes one queue from the spooler (slot 7; called by
    // delete_removed_printers and by the setup program's delete action).
    virtual int delete_printer(const char* name);

    // Read access for the variants and for tests.
    prefs_class* prefs() const { return prefs_; }
    int cups_mode() const { return cups_mode_; }
    int remembered_count() const { return remembered_count_; }
    // Remembered name i, "" outside 0 .. remembered count - 1.
    const char* remembered_name(int i) const;
    // True when name is a queue whose deletion is still pending (it failed
    // before, in this run or an earlier one).
    bool is_pending_deletion(const char* name) const;
    // Queue writes still pending: a configuration added or changed while
    // the spooler could not take it (server down, queue refused) keeps its
    // queue name in a file beside the configuration file (the user's own
    // for another user) until its queue is written. The next open then
    // neither drops the configuration for having no queue nor lets the
    // queue's older settings replace the user's, and the next write tries
    // again. Used by the CUPS variant (the LPR variant writes every
    // configuration on every save).
    bool is_pending_write(const char* name) const;
    // Before a write: names (the configurations about to be written) become
    // pending together with the pending ones that still name a stored
    // configuration, and those are marked changed so that this write tries
    // them; the file is written at once, so a write cut short still leaves
    // them pending.
    void begin_pending_writes(const std::vector<std::string>& names);
    // The queue of name was written: no longer pending.
    void end_pending_write(const char* name);
    // Writes the file (removes it when nothing is pending).
    void save_pending_writes();
    // Found flag of configuration index i (0 outside the table).
    int is_found(int i) const;
    void set_found(int i, int found);

  protected:
    // The variant's operations; each base version does nothing and returns 0.
    virtual int internal_open();
    virtual int internal_reserved();
    virtual int internal_enum_devices();
    virtual int internal_update_spooler();
    virtual int internal_write_configs();
    virtual void internal_close();
    virtual int internal_get_printer_status();
    virtual int internal_set_printer_status();
    virtual int internal_get_job_state(int job_id);
    // After the eleven: the status refresh (base: nothing kept, 0).
    virtual int internal_begin_status_batch();
    virtual void internal_end_status_batch();

  private:
    // The item that names a configuration's queue: GJI_SHORT under CUPS,
    // GJI_SECTION under LPR.
    int queue_name_item() const;
    void release_buffers();
    // The pending deletions are kept in a file beside the configuration
    // file, so that a queue that could not be deleted (server down) is not
    // made into a configuration again by the next run, and that run deletes
    // it. Only the administrator keeps the file.
    std::string pending_path() const;
    std::string pending_writes_path() const;
    void load_pending();
    void save_pending();
    // The pending deletions of the file added to this program's own.
    void reload_pending();

    prefs_class* prefs_;
    int remembered_count_;
    char (*remember_buffer_)[SPOOL_NAME_SIZE];
    unsigned char* found_flags_;
    int cups_mode_;
    // Names among the remembered ones whose queue deletion failed; kept
    // for the next remember_printers (no name is removed from the spooler's
    // view before its queue is gone).
    int failed_count_;
    char (*failed_buffer_)[SPOOL_NAME_SIZE];
    std::vector<std::string> pending_writes_;
};

// The place where the settings object gets its spooler. prefs_class::open
// calls create_spooler(os_class::get_cups()): by default that runs
// default_spooler_factory (lib/spooler/spooler_factory.cpp, where the CUPS
// and LPR variants are chosen); tests install a factory of their own.
typedef spoolsystem_class* (*spooler_factory)(int cups);

// Installs factory (null restores the default); returns the previous one.
spooler_factory set_spooler_factory(spooler_factory factory);
// A new spooler object for the given choice (1 = CUPS, 0 = LPR), or null.
spoolsystem_class* create_spooler(int cups);
// The package's own choice of variant.
spoolsystem_class* default_spooler_factory(int cups);

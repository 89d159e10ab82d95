// The spooler interface's shared part: remembered queue names, found flags,
// and the calls into the variant.
#include "spooler/spoolsystem.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/os.h"
#include "foundation/safe_file.h"
#include "foundation/support.h"
#include "settings/prefs.h"

namespace {
// Size of each of the two name tables: one fixed-length row for each possible configuration.
const int remember_bytes = SPOOL_MAX_CONFIGS * SPOOL_NAME_SIZE;

// Null stands for default_spooler_factory.
spooler_factory current_factory = nullptr;
} // namespace

spoolsystem_class::spoolsystem_class()
    : prefs_(nullptr), remembered_count_(0), remember_buffer_(nullptr), found_flags_(nullptr),
      cups_mode_(0), failed_count_(0), failed_buffer_(nullptr) {}

// Frees only the shared buffers. The variant's part is already destroyed at this point, so its
// internal_close can be reached only through close().
spoolsystem_class::~spoolsystem_class() {
    release_buffers();
}

// May run repeatedly, as open, close and the destructor all call it: the pointers are nulled after
// freeing, and the counts go to 0 so that no loop walks a freed table.
void spoolsystem_class::release_buffers() {
    if (remember_buffer_) {
        support_object->memfree(remember_buffer_);
        remember_buffer_ = nullptr;
    }
    if (failed_buffer_) {
        support_object->memfree(failed_buffer_);
        failed_buffer_ = nullptr;
    }
    if (found_flags_) {
        support_object->memfree(found_flags_);
        found_flags_ = nullptr;
    }
    remembered_count_ = 0;
    failed_count_ = 0;
    pending_writes_.clear();
}

// Can be called again on an open object, since the old buffers are released first. cups_mode_ has
// to be set before load_pending, because it selects the pending file and whether queue writes are
// read at all. The variant's internal_open comes last and finds the tables ready; its result is
// the result of open.
int spoolsystem_class::open(prefs_class* prefs) {
    prefs_ = prefs;
    cups_mode_ = os_object->get_cups() ? 1 : 0;
    release_buffers();
    remember_buffer_ = static_cast<char(*)[SPOOL_NAME_SIZE]>(
        support_object->memalloc(remember_bytes, "spoolsystem::open: remember_buffer"));
    failed_buffer_ = static_cast<char(*)[SPOOL_NAME_SIZE]>(
        support_object->memalloc(remember_bytes, "spoolsystem::open: failed_buffer"));
    found_flags_ = static_cast<unsigned char*>(
        support_object->memalloc(SPOOL_MAX_CONFIGS, "spoolsystem::open: found_flags"));
    // One failed allocation gives up the others too, so the tables exist either all together or
    // not at all.
    if (!remember_buffer_ || !failed_buffer_ || !found_flags_) {
        release_buffers();
        os_object->printerror("spoolsystem::open: out of memory");
        return ERR_NO_MEMORY;
    }
    std::memset(remember_buffer_, 0, remember_bytes);
    std::memset(failed_buffer_, 0, remember_bytes);
    std::memset(found_flags_, 0, SPOOL_MAX_CONFIGS);
    load_pending();
    return internal_open();
}

// Each variant has a file of its own, because the names in it differ in kind: short names for
// CUPS, section names for LPR (see queue_name_item). An empty result makes read_name_file return
// no names and write_name_file report an error.
std::string spoolsystem_class::pending_path() const {
    char path[256];
    os_object->copy_config_path(path);
    // Empty when the configuration path leaves no room for the name.
    if (os_class::add_path(path, cups_mode_ ? "glimmerjet.cups-delete" : "glimmerjet.lpr-delete"))
        return "";
    return path;
}

namespace {

// A file of queue names, one a line; names longer than a queue name can be
// are not ours and are skipped.
std::vector<std::string> read_name_file(const std::string& path) {
    std::vector<std::string> names;
    FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
    if (!f)
        return names;
    char line[SPOOL_NAME_SIZE + 2];
    // The cap on the number of names is what lets load_pending fill failed_buffer_ without
    // checking the index.
    while (names.size() < SPOOL_MAX_CONFIGS && std::fgets(line, sizeof line, f)) {
        size_t n = std::strlen(line);
        // A full buffer without a newline is the front of a longer line. Its rest is read away, or
        // the tail would be taken for a name on the next round. A last line that merely lacks its
        // newline has reached the end of the file and is kept.
        if (n && line[n - 1] != '\n' && !std::feof(f)) {
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
            continue;
        }
        while (n && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = 0;
        if (n)
            names.emplace_back(line);
    }
    std::fclose(f);
    return names;
}

// Writes the names (0600), or removes the file when there are none.
void write_name_file(const std::string& path, const std::vector<std::string>& names,
                     const char* operation) {
    if (path.empty()) {
        os_object->printerror("spoolsystem::%s: configuration path too long", operation);
        return;
    }
    if (names.empty()) {
        // A file that is already gone is the wanted state, so ENOENT is not reported.
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            os_object->printerror("spoolsystem::%s: could not remove %s", operation, path.c_str());
        return;
    }
    std::string text;
    for (const std::string& name : names)
        (text += name) += "\n";
    if (safe_write_file(path.c_str(), 0600, text) != 0)
        os_object->printerror("spoolsystem::%s: could not write %s", operation, path.c_str());
}

} // namespace

// Replaces both lists in memory with what the files hold; reload_pending therefore copies its own
// names first. Pending writes are read for every user in CUPS mode, pending deletions only for an
// administrator.
void spoolsystem_class::load_pending() {
    failed_count_ = 0;
    pending_writes_.clear();
    if (!prefs_)
        return;
    if (cups_mode_) {
        pending_writes_ = read_name_file(pending_writes_path());
        if (!pending_writes_.empty())
            os_object->printlogfile("spoolsystem::open: %d queue writes are still pending",
                                    static_cast<int>(pending_writes_.size()));
    }
    if (!prefs_->is_admin())
        return;
    for (const std::string& name : read_name_file(pending_path()))
        support_class::strncpy(failed_buffer_[failed_count_++], name.c_str(), SPOOL_NAME_SIZE);
    if (failed_count_)
        os_object->printlogfile("spoolsystem::open: %d queue deletions are still pending",
                                failed_count_);
}

// For anyone but an administrator the failed deletions stay in memory only.
void spoolsystem_class::save_pending() {
    if (!prefs_ || !prefs_->is_admin())
        return;
    std::vector<std::string> names;
    for (int k = 0; k < failed_count_; k++)
        names.emplace_back(failed_buffer_[k]);
    write_name_file(pending_path(), names, "save_pending");
}

// Administrators share one list beside the system configuration, while other users each have
// theirs under the user path.
std::string spoolsystem_class::pending_writes_path() const {
    char path[256];
    if (prefs_ && prefs_->is_admin())
        os_object->copy_config_path(path);
    else
        os_object->copy_user_path(path);
    if (os_class::add_path(path, "glimmerjet.cups-pending"))
        return "";
    return path;
}

// Ignores case, as CUPS does for queue names. A null name is compared as an empty one.
bool spoolsystem_class::is_pending_write(const char* name) const {
    for (const std::string& pending : pending_writes_)
        if (support_class::stricmp(pending.c_str(), name ? name : "") == 0)
            return true;
    return false;
}

// Sets the list of queues that this save is about to write and stores it in the file. Names are
// taken off again by end_pending_write, so whatever is not taken off remains pending for a later
// save.
void spoolsystem_class::begin_pending_writes(const std::vector<std::string>& names) {
    if (!prefs_)
        return;
    std::vector<std::string> pending;
    // Keeps the first spelling of a name: "Lab" followed by "LAB" leaves just "Lab".
    auto add = [&](const std::string& name) {
        if (name.empty())
            return;
        for (const std::string& known : pending)
            if (support_class::stricmp(known.c_str(), name.c_str()) == 0)
                return;
        pending.push_back(name);
    };
    for (const std::string& name : names)
        add(name);
    // The save lock is held: writes that another program's save left
    // pending since this one read the file stay pending with this
    // program's own, while a configuration still names them, and this
    // save tries them too (the merge took their configurations unmarked).
    std::vector<std::string> known = pending_writes_;
    if (cups_mode_)
        for (const std::string& name : read_name_file(pending_writes_path()))
            known.push_back(name);
    const int configs = prefs_->get_num_configs();
    // A known name that no configuration carries any more is dropped here, since there is nothing
    // left to write for it. For the others, mark_changed makes the configuration part of this
    // save.
    for (const std::string& name : known)
        for (int i = 0; i < configs; i++)
            if (support_class::stricmp(prefs_->get_config_strval(i, GJI_SHORT), name.c_str()) ==
                0) {
                add(name);
                prefs_->mark_changed(i);
            }
    pending_writes_ = pending;
    save_pending_writes();
}

// Changes the list in memory only; save_pending_writes has to follow for the file to match.
void spoolsystem_class::end_pending_write(const char* name) {
    // After an erase the next element moves into slot k, so k steps back to meet it. At k = 0 the
    // unsigned value wraps around and the loop's increment brings it back to 0.
    for (size_t k = 0; k < pending_writes_.size(); k++)
        if (support_class::stricmp(pending_writes_[k].c_str(), name ? name : "") == 0)
            pending_writes_.erase(pending_writes_.begin() + static_cast<long>(k--));
}

void spoolsystem_class::save_pending_writes() {
    if (cups_mode_)
        write_name_file(pending_writes_path(), pending_writes_, "save_pending_writes");
}

// Merges the files into the lists in memory. With "a" and "b" in the deletion file and "b" and "c"
// in memory, the result is "a", "b", "c". Names beyond SPOOL_MAX_CONFIGS no longer fit the table
// and are left out.
void spoolsystem_class::reload_pending() {
    // Another program's save may have left deletions pending since this one
    // read the file (the save lock is held now): they are tried too, and
    // kept when they fail again, with this program's own.
    std::vector<std::string> own;
    for (int k = 0; k < failed_count_; k++)
        own.emplace_back(failed_buffer_[k]);
    const std::vector<std::string> own_writes = pending_writes_;
    load_pending();
    for (const std::string& name : own_writes)
        if (!is_pending_write(name.c_str()))
            pending_writes_.push_back(name);
    for (const std::string& name : own)
        if (!is_pending_deletion(name.c_str()) && failed_count_ < SPOOL_MAX_CONFIGS)
            support_class::strncpy(failed_buffer_[failed_count_++], name.c_str(), SPOOL_NAME_SIZE);
}

// Compares by the variant's rule: without regard to case for CUPS, exactly for the section names
// of LPR.
bool spoolsystem_class::is_pending_deletion(const char* name) const {
    for (int k = 0; k < failed_count_; k++) {
        bool same = cups_mode_ ? support_class::stricmp(failed_buffer_[k], name) == 0
                               : std::strcmp(failed_buffer_[k], name) == 0;
        if (same)
            return true;
    }
    return false;
}

// The setting that identifies a queue to the variant. remember_printers and
// delete_removed_printers must both use it, or remembered names would be compared with a different
// setting and queues still in use would look removed.
int spoolsystem_class::queue_name_item() const {
    return cups_mode_ ? GJI_SHORT : GJI_SECTION;
}

// Takes the snapshot that delete_removed_printers later compares with the configurations. It has
// to be taken while the settings still match the queues that exist; a configuration removed before
// the snapshot is not noticed.
int spoolsystem_class::remember_printers() {
    if (!remember_buffer_ || !prefs_)
        return 0;
    int count = prefs_->get_num_configs();
    if (count > SPOOL_MAX_CONFIGS)
        count = SPOOL_MAX_CONFIGS;
    if (count < 0)
        count = 0;
    for (int i = 0; i < count; i++)
        support_class::strncpy(
            remember_buffer_[i],
            prefs_->get_config_strval(i, static_cast<prefs_item>(queue_name_item())),
            SPOOL_NAME_SIZE);
    remembered_count_ = count;
    return 0;
}

// Gives an empty string rather than null for an index out of range or before open, so callers can
// compare the result directly.
const char* spoolsystem_class::remembered_name(int i) const {
    if (!remember_buffer_ || i < 0 || i >= remembered_count_)
        return "";
    return remember_buffer_[i];
}

// The bound is the size of the table, not the number of remembered names, so flags can also be
// used for configurations added since the snapshot.
int spoolsystem_class::is_found(int i) const {
    if (!found_flags_ || i < 0 || i >= SPOOL_MAX_CONFIGS)
        return 0;
    return found_flags_[i];
}

void spoolsystem_class::set_found(int i, int found) {
    if (!found_flags_ || i < 0 || i >= SPOOL_MAX_CONFIGS)
        return;
    found_flags_[i] = found ? 1 : 0;
}

// Deletes each queue that was remembered or is still pending and that no configuration names now.
// With "a", "b", "c" remembered, "b" and "d" pending and "a" and "c" still configured, it tries
// "b" once and then "d".
int spoolsystem_class::delete_removed_printers() {
    if (!remember_buffer_ || !prefs_)
        return 0;
    const prefs_item item = static_cast<prefs_item>(queue_name_item());
    const int configs = prefs_->get_num_configs();
    // Must come before the candidates are gathered, as they are read from the failed_buffer_ that
    // this refills.
    reload_pending();

    // The candidates: the names remembered at the last write, then the names
    // whose deletion failed before. Each distinct name is tried once.
    std::vector<std::string> candidates;
    for (int k = 0; k < remembered_count_; k++)
        candidates.emplace_back(remember_buffer_[k]);
    for (int k = 0; k < failed_count_; k++)
        candidates.emplace_back(failed_buffer_[k]);

    // CUPS knows queue names without regard to case: a short name whose case
    // changed still names the same queue, which must not be deleted.
    auto same = [this](const char* a, const char* b) {
        return cups_mode_ ? support_class::stricmp(a, b) == 0 : std::strcmp(a, b) == 0;
    };
    std::vector<std::string> failed;
    int result = 0;
    for (size_t k = 0; k < candidates.size(); k++) {
        const std::string& name = candidates[k];
        if (name.empty())
            continue;
        bool present = false;
        for (int i = 0; i < configs && !present; i++)
            present = same(name.c_str(), prefs_->get_config_strval(i, item));
        // An earlier equal candidate was either tried already or found in a configuration, so this
        // one needs no attempt of its own.
        for (size_t j = 0; j < k && !present; j++)
            present = same(candidates[j].c_str(), name.c_str());
        if (present)
            continue;
        int r = delete_printer(name.c_str());
        if (r != 0) {
            os_object->printerror(
                "spoolsystem::delete_removed_printers: could not delete queue '%s'", name.c_str());
            // The first error is the one returned; the remaining candidates are still tried.
            if (result == 0)
                result = r;
            failed.push_back(name);
        }
    }
    // Rebuilt from this round's failures alone, so names that were deleted, or that a
    // configuration uses again, leave the list. When none is left, save_pending removes the file.
    failed_count_ = 0;
    for (const std::string& name : failed) {
        if (failed_count_ >= SPOOL_MAX_CONFIGS)
            break;
        support_class::strncpy(failed_buffer_[failed_count_++], name.c_str(), SPOOL_NAME_SIZE);
    }
    save_pending();
    return result;
}

// Deletions come first, and the update runs even when one of them failed. A deletion error takes
// precedence in the result.
int spoolsystem_class::update_spooler() {
    int removed = delete_removed_printers();
    int updated = internal_update_spooler();
    return removed != 0 ? removed : updated;
}

int spoolsystem_class::write_configs() {
    return internal_write_configs();
}

// The device count is reset first so that the variant's findings do not add to an earlier list.
// The variant's result is not passed on.
int spoolsystem_class::enum_devices() {
    if (prefs_)
        prefs_->set_num_devices(0);
    internal_enum_devices();
    return 0;
}

int spoolsystem_class::get_printer_status() {
    return internal_get_printer_status();
}
int spoolsystem_class::set_printer_status() {
    return internal_set_printer_status();
}
int spoolsystem_class::get_job_state(int job_id) {
    return internal_get_job_state(job_id);
}

int spoolsystem_class::begin_status_batch() {
    return internal_begin_status_batch();
}
void spoolsystem_class::end_status_batch() {
    internal_end_status_batch();
}

// The variant closes first, while the remembered names and found flags still exist.
void spoolsystem_class::close() {
    internal_close();
    release_buffers();
}

// The defaults from here on do nothing and report success, so a variant overrides only what it
// supports. For this one, 0 also means that delete_removed_printers counts the queue as deleted
// and does not keep its name pending.
int spoolsystem_class::delete_printer(const char*) {
    return 0;
}
int spoolsystem_class::internal_open() {
    return 0;
}
int spoolsystem_class::internal_reserved() {
    return 0;
}
int spoolsystem_class::internal_enum_devices() {
    return 0;
}
int spoolsystem_class::internal_update_spooler() {
    return 0;
}
int spoolsystem_class::internal_write_configs() {
    return 0;
}
void spoolsystem_class::internal_close() {}
int spoolsystem_class::internal_get_printer_status() {
    return 0;
}
int spoolsystem_class::internal_set_printer_status() {
    return 0;
}
int spoolsystem_class::internal_get_job_state(int) {
    return 0;
}
int spoolsystem_class::internal_begin_status_batch() {
    return 0;
}
void spoolsystem_class::internal_end_status_batch() {}

// Returns the default factory, never null, when none was set, so the result can be called directly
// or passed back later to restore the earlier choice. Passing null returns to the default.
spooler_factory set_spooler_factory(spooler_factory factory) {
    spooler_factory previous = current_factory ? current_factory : default_spooler_factory;
    current_factory = factory;
    return previous;
}

spoolsystem_class* create_spooler(int cups) {
    return current_factory ? current_factory(cups) : default_spooler_factory(cups);
}

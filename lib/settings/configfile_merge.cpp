// The configuration list and the saves of other programs: what the file
// holds of each configuration, whether the files changed since they were
// read, and the merge that lays this program's changes over another
// program's save.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>

#include "foundation/errors.h"
#include "foundation/ini.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/configfile.h"

namespace {

// Section names compare without regard to case.
std::string folded(const char* name) {
    std::string s = name ? name : "";
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Two configurations that the spooler or the lists could not tell apart.
bool names_clash(const config_class* a, const config_class* b) {
    auto same = [](const char* x, const char* y) {
        return x[0] && support_class::stricmp(x, y) == 0;
    };
    return same(a->short_name, b->short_name) || same(a->name, b->name) ||
           same(a->short_name, b->name) || same(a->name, b->short_name);
}

} // namespace

std::string configfile_class::section_text(const config_class* record) {
    // A user's file holds only the user parts he changed.
    if (!admin_ && !record->user_changed)
        return "-";
    ini_class ini;
    std::string text;
    if (ini.create() != 0 || write_section(&ini, record) != 0 || !ini.get_file() ||
        ini.get_file()->format(text, 0) != 0)
        return std::string("\x01") + record->section;
    // The password lives in its own file, but it is part of what was saved.
    if (admin_) {
        text += '\n';
        text += record->remotepassword;
    }
    return text;
}

configfile_class::section_texts configfile_class::texts() {
    section_texts out;
    for (int i = 0; i < count_; i++)
        if (!records_[i]->temporary)
            out[folded(records_[i]->section)] = section_text(records_[i]);
    return out;
}

void configfile_class::remember_read() {
    read_records_.clear();
    for (int i = 0; i < count_; i++)
        if (!records_[i]->temporary)
            read_records_[folded(records_[i]->section)] = *records_[i];
    read_texts_ = texts();
}

const config_class* configfile_class::record_to_write(int i) {
    const config_class* record = records_[i];
    if (record->temporary)
        return record;
    const std::string key = folded(record->section);
    const auto read = read_records_.find(key);
    const auto base = base_texts_.find(key);
    if (read == read_records_.end() || base == base_texts_.end() ||
        base->second != section_text(record))
        return record;
    return &read->second;
}

bool configfile_class::files_changed() const {
    char path[256];
    system_path(path, CONFIGFILE_NAME);
    if (!system_stamp_.same_as(file_stamp::of(path)))
        return true;
    if (admin_) {
        system_path(path, CONFIGFILE_PASSWORD_NAME);
        return !password_stamp_.same_as(file_stamp::of(path));
    }
    user_path(path);
    return !user_stamp_.same_as(file_stamp::of(path));
}

configfile_class* configfile_class::read_fresh() const {
    configfile_class* fresh = nullptr;
    try {
        fresh = new configfile_class();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // A user's save holds the lock of his own file; the system copy is read
    // under its shared lock as at open.
    file_lock system_lock;
    if (!admin_) {
        char path[256];
        system_path(path, CONFIGFILE_NAME);
        system_lock.lock_if_possible(path, false);
    }
    if (fresh->read_files(admin_) == ERR_NO_MEMORY) {
        delete fresh;
        return nullptr;
    }
    return fresh;
}

void configfile_class::stamp_written_files() {
    // The files read back as the merge of a later save will read them, so
    // that only what another program changes after this write counts as
    // its change.
    std::unique_ptr<configfile_class> fresh(read_fresh());
    if (fresh) {
        fresh->remember_read();
        read_texts_ = fresh->read_texts_;
        read_records_ = fresh->read_records_;
        system_stamp_ = fresh->system_stamp_;
        password_stamp_ = fresh->password_stamp_;
        user_stamp_ = fresh->user_stamp_;
    } else {
        remember_read();
    }
    base_texts_ = texts();
}

bool configfile_class::taken_from_other_save(const char* section) const {
    return taken_.count(folded(section)) != 0;
}

std::string configfile_class::section_after_write(const char* section) const {
    auto it = renamed_.find(section ? section : "");
    return it == renamed_.end() ? std::string(section ? section : "") : it->second;
}

int configfile_class::merge_with_files() {
    std::unique_ptr<configfile_class> fresh(read_fresh());
    if (!fresh) {
        os_object->printerror("configfile_class::write: out of memory");
        return ERR_NO_MEMORY;
    }
    os_object->printlogfile("configfile_class::write: another program saved the configurations "
                            "since they were read; only this program's changes are written "
                            "over its save");
    fresh->remember_read();
    const section_texts disk = fresh->read_texts_;
    const section_texts mine = texts();
    std::map<std::string, config_class*> on_disk;
    for (int i = 0; i < fresh->count_; i++)
        if (!fresh->records_[i]->temporary)
            on_disk[folded(fresh->records_[i]->section)] = fresh->records_[i];
    std::set<std::string> unread;
    for (const kept_section& s : fresh->unread_system_)
        unread.insert(folded(s.name.c_str()));

    enum origin { KEPT, MINE, THEIRS };
    struct entry {
        config_class* record;
        origin from;
        bool dropped;
    };
    std::vector<entry> out;
    std::vector<config_class*> renumbered;
    std::vector<std::string> conflicts;
    std::set<std::string> my_keys;
    std::set<std::string> deleted_there;

    const int stored = count_ - temp_count_;
    for (int i = 0; i < stored; i++) {
        config_class* record = records_[i];
        const std::string key = folded(record->section);
        const auto base = base_texts_.find(key);
        const auto read = read_texts_.find(key);
        const auto now = disk.find(key);
        const bool on_file = now != disk.end();
        if (base == base_texts_.end() && read == read_texts_.end() &&
            (on_file || unread.count(key))) {
            // New here, and another program's new configuration took the
            // same number: this one gets the next free number.
            renumbered.push_back(record);
            out.push_back({record, MINE, false});
            continue;
        }
        my_keys.insert(key);
        const bool mine_changed = base == base_texts_.end() || base->second != mine.at(key);
        const bool theirs_changed = unread.count(key) || (read == read_texts_.end()) == on_file ||
                                    (on_file && read->second != now->second);
        if (!theirs_changed) {
            out.push_back({record, mine_changed ? MINE : KEPT, false});
        } else if (!mine_changed) {
            if (on_file)
                out.push_back({on_disk[key], THEIRS, false});
            else
                deleted_there.insert(key);
        } else if (on_file && now->second == mine.at(key)) {
            out.push_back({record, MINE, false});
        } else {
            conflicts.push_back(record->name);
        }
    }
    for (int i = 0; i < fresh->count_; i++) {
        config_class* record = fresh->records_[i];
        const std::string key = folded(record->section);
        if (record->temporary || my_keys.count(key))
            continue;
        const auto read = read_texts_.find(key);
        if (read != read_texts_.end() && read->second == disk.at(key))
            continue; // deleted here (or dropped at open), unchanged there
        if (base_texts_.count(key))
            conflicts.push_back(record->name); // deleted here, changed there
        else
            out.push_back({record, THEIRS, false});
    }

    // Two configurations of one queue name: a new or renamed one of this
    // program against one of the other's is a conflict; one this program
    // only carried along gives way.
    for (entry& a : out) {
        if (a.from == THEIRS)
            continue;
        for (const entry& b : out) {
            if (b.from != THEIRS || !names_clash(a.record, b.record))
                continue;
            if (a.from == MINE)
                conflicts.push_back(a.record->name);
            else if (!disk.count(folded(a.record->section)))
                a.dropped = true;
            break;
        }
    }
    // One default printer: this program's choice against the other's.
    int defaults = 0;
    bool my_default = false;
    for (const entry& e : out)
        if (!e.dropped && e.record->is_default) {
            defaults++;
            my_default = my_default || e.from == MINE;
        }
    if (defaults > 1 && my_default)
        conflicts.push_back("(default printer)");

    if (!conflicts.empty()) {
        std::string names;
        for (const std::string& n : conflicts)
            names += (names.empty() ? "" : ", ") + n;
        os_object->printerror("configfile_class::write: another program saved the "
                              "configurations meanwhile and changed these too: %s; nothing was "
                              "saved, open the program again to see its changes",
                              names.c_str());
        return ERR_SAVED_MEANWHILE;
    }

    // The list becomes the merged one: this program's records where they
    // stand, the other's changes in place of them or after them, the
    // temporary records last.
    config_class** merged = new (std::nothrow) config_class*[CONFIGFILE_MAX_CONFIGS];
    if (!merged) {
        os_object->printerror("configfile_class::write: out of memory");
        return ERR_NO_MEMORY;
    }
    if (fresh->highest_ > highest_)
        highest_ = fresh->highest_;
    int n = 0;
    std::set<config_class*> used;
    bool full = false;
    for (const entry& e : out) {
        if (e.dropped)
            continue;
        if (n >= CONFIGFILE_MAX_CONFIGS - temp_count_) {
            full = true;
            break;
        }
        if (e.from != THEIRS) {
            used.insert(e.record);
            merged[n++] = e.record;
            continue;
        }
        config_class* copy = nullptr;
        try {
            copy = new config_class(*e.record);
        } catch (const std::bad_alloc&) {
            copy = nullptr;
        }
        if (!copy) {
            full = true;
            break;
        }
        // The other program has written its spooler side already.
        copy->changed = 0;
        merged[n++] = copy;
    }
    if (full) {
        for (int i = 0; i < n; i++)
            if (!used.count(merged[i]))
                delete merged[i];
        delete[] merged;
        os_object->printerror("configfile_class::write: the merged list does not fit");
        return ERR_NO_MEMORY;
    }
    for (config_class* record : renumbered) {
        const std::string old_name = record->section;
        record->number = ++highest_;
        std::snprintf(record->section, sizeof(record->section), "glimm%d", record->number);
        renamed_[old_name] = record->section;
        os_object->printlogfile("configfile_class::write: the new configuration %s is saved as %s: "
                                "another program's new configuration has its number",
                                old_name.c_str(), record->section);
    }
    for (int i = 0; i < stored; i++)
        if (!used.count(records_[i]))
            delete records_[i];
    for (int i = stored; i < count_; i++)
        merged[n++] = records_[i];
    delete[] records_;
    records_ = merged;
    count_ = n;

    // The other program's sections that could not be read, its flags and
    // the stamps of the files as read now.
    unread_system_ = fresh->unread_system_;
    unread_user_ = fresh->unread_user_;
    unread_passwords_ = fresh->unread_passwords_;
    system_unreadable_ = fresh->system_unreadable_;
    passwords_unreadable_ = fresh->passwords_unreadable_;
    user_parts_unread_ = fresh->user_parts_unread_;
    system_stamp_ = fresh->system_stamp_;
    password_stamp_ = fresh->password_stamp_;
    user_stamp_ = fresh->user_stamp_;
    // What the other program saved is this program's starting point now:
    // a write that fails after the merge is merged the same way again.
    for (const entry& e : out)
        if (e.from == THEIRS) {
            base_texts_[folded(e.record->section)] = disk.at(folded(e.record->section));
            taken_.insert(folded(e.record->section));
        }
    for (const std::string& key : deleted_there)
        base_texts_.erase(key);
    read_texts_ = disk;
    read_records_ = fresh->read_records_;
    return 0;
}

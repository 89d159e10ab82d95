// The configuration list and its files: the system copy, the user copy and
// the administrator-only password file.
#include "settings/configfile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/errors.h"
#include "foundation/ini.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/prefs.h"

namespace {

// Mode of the administrator-only password file.
const int password_mode = 0600;

// The number after the first five characters of a section name ("glimm%d");
// false when there is none.
bool section_number(const char* name, int* number) {
    if (!name || std::strlen(name) <= 5)
        return false;
    const char* p = name + 5;
    if (!((*p >= '0' && *p <= '9') || ((*p == '-' || *p == '+') && p[1] >= '0' && p[1] <= '9')))
        return false;
    long v = std::strtol(p, nullptr, 10);
    if (v > 1000000000L)
        v = 1000000000L;
    if (v < -1000000000L)
        v = -1000000000L;
    *number = static_cast<int>(v);
    return true;
}

// True when text is exactly what add_param_int writes for some number.
bool is_plain_number(const char* text, long* value) {
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != 0)
        return false;
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%ld", v);
    if (std::strcmp(buf, text) != 0)
        return false;
    *value = v;
    return true;
}

bool file_missing(const char* path) {
    return access(path, F_OK) != 0 && errno == ENOENT;
}

} // namespace

configfile_class::configfile_class()
    : count_(0), temp_count_(0), admin_(0), highest_(0), records_(nullptr), system_unreadable_(0),
      passwords_unreadable_(0), user_parts_unread_(0), save_depth_(0) {
    path_[0] = 0;
}

configfile_class::~configfile_class() {
    clear();
}

void configfile_class::clear() {
    if (records_) {
        for (int i = 0; i < count_; i++)
            delete records_[i];
        delete[] records_;
        records_ = nullptr;
    }
    count_ = 0;
    temp_count_ = 0;
}

void configfile_class::system_path(char* out, const char* name) const {
    os_object->copy_config_path(out);
    if (os_class::add_path(out, name) != 0)
        os_object->printerror("configfile_class: configuration path too long");
}

void configfile_class::user_path(char* out) const {
    os_object->copy_user_path(out);
    if (os_class::add_path(out, CONFIGFILE_NAME) != 0)
        os_object->printerror("configfile_class: user configuration path too long");
}

void configfile_class::note_number(const char* section_name) {
    int n = 0;
    if (section_number(section_name, &n) && n > highest_)
        highest_ = n;
}

int configfile_class::open(int admin) {
    // Read under the shared locks: a save that another program makes
    // meanwhile is then seen whole or not at all (the password file and the
    // system copy of one save together). A lock that cannot be had is no
    // reason not to read.
    char path[256];
    file_lock system_lock, user_lock;
    system_path(path, CONFIGFILE_NAME);
    system_lock.lock_if_possible(path, false);
    if (!admin) {
        user_path(path);
        user_lock.lock_if_possible(path, false);
    }
    int r = read_files(admin);
    remember_read();
    base_texts_ = read_texts_;
    return r;
}

int configfile_class::read_files(int admin) {
    admin_ = admin;
    highest_ = 0;
    clear();
    unread_system_.clear();
    unread_user_.clear();
    unread_passwords_.clear();
    system_unreadable_ = 0;
    user_parts_unread_ = 0;
    records_ = new (std::nothrow) config_class*[CONFIGFILE_MAX_CONFIGS];
    if (!records_)
        return ERR_NO_MEMORY;

    char path[256];
    system_path(path, CONFIGFILE_NAME);
    // Each stamp is taken before its file is read: a save between the two
    // makes the next write merge, never the reverse.
    system_stamp_ = file_stamp::of(path);
    int r = open_config_file(path, 1);
    if (r == ERR_NO_MEMORY)
        return r;
    const bool shared_missing = file_missing(path);
    std::vector<bool> duplicate = find_duplicate_sections();
    char pw[256];
    system_path(pw, CONFIGFILE_PASSWORD_NAME);
    password_stamp_ = file_stamp::of(pw);
    read_passwords(pw, duplicate);
    rename_duplicate_sections(duplicate);
    // A user's own file holds only the parts of configurations of the shared
    // copy: without them (the shared copy unreadable, or missing) his write
    // would drop every part it holds.
    user_parts_unread_ = !admin_ && (r != 0 || system_unreadable_ || shared_missing);
    if (r != 0 || admin_)
        return 0;

    os_object->make_user_dir();
    user_path(path);
    user_stamp_ = file_stamp::of(path);
    r = open_config_file(path, 0);
    return r == ERR_NO_MEMORY ? r : 0;
}

int configfile_class::open_config_file(const char* path, int whole) {
    if (path != path_)
        support_class::strncpy(path_, path, sizeof(path_));
    std::unique_ptr<ini_class> ini;
    try {
        ini.reset(new ini_class());
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    }
    int r = ini->open(path);
    if (r != 0) {
        os_object->printlogfile("configfile_class::open_config_file: could not open file");
        // A system copy that exists but cannot be parsed is never replaced
        // by the few configurations a write would hold.
        if (whole && !file_missing(path))
            system_unreadable_ = 1;
        return r == ERR_NO_MEMORY ? r : 0;
    }
    if (ini->select_section(CONFIGFILE_HEADER) != 0) {
        os_object->printerror("configfile_class::open_config_file: wrong file contents");
        // Not a configuration file: kept unless it is empty.
        if (whole && ini->first_section())
            system_unreadable_ = 1;
        return ERR_NOT_FOUND;
    }

    if (whole) {
        long last = 0;
        if (ini->select_item("Lastnumber") == 0 && ini->first_param_int(&last) == 0 &&
            last > highest_ && last < 1000000000L)
            highest_ = static_cast<int>(last);
        int number = 0;
        int read = 0;
        for (;;) {
            config_class* record = nullptr;
            try {
                record = new config_class();
            } catch (const std::bad_alloc&) {
                return ERR_NO_MEMORY;
            }
            r = read_next_config(ini.get(), record);
            if (r != 0) {
                delete record;
                break;
            }
            record->changed = 0;
            record->user_changed = 0;
            section_number(record->section, &number);
            record->number = number;
            if (number > highest_)
                highest_ = number;
            records_[count_++] = record;
            read++;
        }
        // ERR_INVALID is the normal end; anything else stopped the reading
        // early, and what follows is kept for the next write.
        if (r != ERR_INVALID) {
            collect_sections(ini.get(), read, &unread_system_, nullptr);
            for (size_t k = 0; k < unread_system_.size(); k++) {
                const kept_section& s = unread_system_[k];
                note_number(s.name.c_str());
                // The parser has turned a scrambled password back; it must
                // not be carried into the shared copy in the clear.
                for (const auto& item : s.items)
                    if (support_class::stricmp(item.first.c_str(), "Remotepassword") == 0 &&
                        !item.second.empty() && !item.second[0].first.empty())
                        unread_passwords_.emplace_back(k, item.second[0].first);
            }
        }
    } else {
        for (int i = 0; i < count_; i++) {
            config_class* record = records_[i];
            if (ini->select_section(record->section) != 0)
                continue;
            record->read_user_part(ini.get());
            record->user_changed = 1;
        }
        if (!unread_system_.empty())
            collect_sections(ini.get(), 0, &unread_user_, &unread_system_);
    }
    ini->close();
    return 0;
}

int configfile_class::read_next_config(ini_class* ini, config_class* record) {
    if (count_ >= CONFIGFILE_MAX_CONFIGS) {
        os_object->printerror("configfile_class::read_next_config: max number of configs reached");
        return 1;
    }
    const char* name = ini->next_section();
    if (!name)
        return ERR_INVALID;
    support_class::strncpy(record->section, name, CONFIG_TEXT_SIZE);
    int r = record->read_admin_part(ini);
    if (r != 0)
        return r;
    return record->read_user_part(ini);
}

void configfile_class::collect_sections(ini_class* ini, int skip, std::vector<kept_section>* out,
                                        const std::vector<kept_section>* only_named) {
    inifile* file = ini->get_file();
    if (!file)
        return;
    inisection* s = file->get_first_section();
    while (s && support_class::stricmp(s->get_name(), CONFIGFILE_HEADER) != 0)
        s = s->get_next();
    if (!s)
        return;
    s = s->get_next();
    for (int i = 0; s && i < skip; i++)
        s = s->get_next();
    for (; s; s = s->get_next()) {
        if (only_named) {
            bool named = false;
            for (const kept_section& k : *only_named)
                if (support_class::stricmp(k.name.c_str(), s->get_name()) == 0)
                    named = true;
            if (!named)
                continue;
        }
        kept_section kept;
        kept.name = s->get_name();
        for (iniitem* it = s->get_first_item(); it; it = it->get_next()) {
            kept_params params;
            for (iniparam* p = it->get_first_param(); p; p = p->get_next())
                params.emplace_back(p->get_text() ? p->get_text() : "", p->is_quoted());
            kept.items.emplace_back(it->get_name(), params);
        }
        out->push_back(kept);
    }
}

int configfile_class::write_kept(ini_class* ini, const std::vector<kept_section>& kept) {
    int r;
    for (const kept_section& s : kept) {
        if ((r = ini->add_section(s.name.c_str())))
            return r;
        for (const auto& item : s.items) {
            if ((r = ini->add_item(item.first.c_str())))
                return r;
            bool password = support_class::stricmp(item.first.c_str(), "Remotepassword") == 0;
            for (const auto& param : item.second) {
                long v = 0;
                if (password)
                    r = ini->add_param_string("");
                else if (!param.second && is_plain_number(param.first.c_str(), &v))
                    r = ini->add_param_int(v);
                else
                    r = ini->add_param_string(param.first.c_str());
                if (r)
                    return r;
            }
        }
    }
    return 0;
}

std::vector<bool> configfile_class::find_duplicate_sections() const {
    // Loaded sections first, then the unread ones, in file order.
    std::vector<const char*> names;
    for (int i = 0; i < count_; i++)
        names.push_back(records_[i]->section);
    for (const kept_section& s : unread_system_)
        names.push_back(s.name.c_str());
    std::vector<bool> duplicate(names.size(), false);
    for (size_t i = 0; i < names.size(); i++)
        for (size_t j = 0; j < i && !duplicate[i]; j++)
            duplicate[i] = support_class::stricmp(names[i], names[j]) == 0;
    return duplicate;
}

void configfile_class::rename_duplicate_sections(const std::vector<bool>& duplicate) {
    // Every number of the file and of the password file is known by now, so
    // the new ones are free.
    for (size_t i = 0; i < duplicate.size(); i++) {
        if (!duplicate[i])
            continue;
        char name[CONFIG_TEXT_SIZE];
        std::snprintf(name, sizeof(name), "glimm%d", ++highest_);
        const char* old_name = i < static_cast<size_t>(count_)
                                   ? records_[i]->section
                                   : unread_system_[i - count_].name.c_str();
        os_object->printerror("configfile_class::open: section %s appears twice; the later one is "
                              "named %s",
                              old_name, name);
        if (i < static_cast<size_t>(count_)) {
            support_class::strncpy(records_[i]->section, name, CONFIG_TEXT_SIZE);
            records_[i]->number = highest_;
            // Its new name has to reach the file.
            records_[i]->changed = 1;
        } else {
            unread_system_[i - count_].name = name;
        }
    }
}

void configfile_class::read_passwords(const char* path, const std::vector<bool>& duplicate) {
    // Only the administrator can read it; anyone else goes on without. An
    // administrator who cannot read it, or cannot understand it, must not
    // replace it.
    passwords_unreadable_ = 0;
    if (access(path, R_OK) != 0) {
        if (!file_missing(path))
            passwords_unreadable_ = 1;
        return;
    }
    ini_class ini;
    if (ini.open(path) != 0) {
        os_object->printerror("configfile_class::read_passwords: the password file cannot be "
                              "parsed and is not overwritten");
        passwords_unreadable_ = 1;
        return;
    }
    if (ini.select_section(CONFIGFILE_PASSWORD_HEADER) != 0) {
        // An empty file holds nothing to keep.
        if (ini.first_section()) {
            os_object->printerror("configfile_class::read_passwords: wrong file contents; the "
                                  "password file is not overwritten");
            passwords_unreadable_ = 1;
        }
        return;
    }
    for (int i = 0; i < count_; i++) {
        config_class* record = records_[i];
        // A second section of the same name gets no password by that name:
        // it belongs to the first.
        if (duplicate[i] || ini.select_section(record->section) != 0)
            continue;
        if (ini.select_item("Remotepassword") != 0)
            continue;
        const char* pw = ini.first_param();
        if (pw)
            support_class::strncpy(record->remotepassword, pw, CONFIG_TEXT_SIZE);
    }
    for (size_t k = 0; k < unread_system_.size(); k++) {
        const kept_section& s = unread_system_[k];
        if (duplicate[count_ + k] || ini.select_section(s.name.c_str()) != 0 ||
            ini.select_item("Remotepassword") != 0)
            continue;
        const char* pw = ini.first_param();
        if (!pw)
            continue;
        bool replaced = false;
        for (auto& entry : unread_passwords_)
            if (entry.first == k) {
                entry.second = pw;
                replaced = true;
            }
        if (!replaced)
            unread_passwords_.emplace_back(k, pw);
    }
    // Numbers that still have a password are never handed out again.
    for (const char* name = ini.first_section(); name; name = ini.next_section())
        note_number(name);
}

int configfile_class::write_passwords(const char* path) {
    ini_class ini;
    int r = ini.create();
    if (r == 0)
        r = ini.add_section(CONFIGFILE_PASSWORD_HEADER);
    for (int i = 0; r == 0 && i < count_; i++) {
        const config_class* record = record_to_write(i);
        if (record->temporary || !record->remotepassword[0])
            continue;
        if ((r = ini.add_section(record->section)) == 0 &&
            (r = ini.add_item("Remotepassword")) == 0)
            r = ini.add_param_crypt(record->remotepassword);
    }
    for (size_t i = 0; r == 0 && i < unread_passwords_.size(); i++) {
        if ((r = ini.add_section(unread_system_[unread_passwords_[i].first].name.c_str())) == 0 &&
            (r = ini.add_item("Remotepassword")) == 0)
            r = ini.add_param_crypt(unread_passwords_[i].second.c_str());
    }
    if (r == 0)
        r = ini.write(path, password_mode);
    if (r != 0)
        os_object->printerror(
            "configfile_class::write_passwords: could not write the password file");
    return r;
}

void configfile_class::written_path(char* out) const {
    if (admin_)
        system_path(out, CONFIGFILE_NAME);
    else
        user_path(out);
}

int configfile_class::begin_save() {
    if (save_depth_ > 0) {
        save_depth_++;
        return 0;
    }
    char path[256];
    written_path(path);
    // Where no lock file can be made the file cannot be written either, and
    // the write says why.
    int r = save_lock_.lock_if_possible(path, true);
    if (r != 0) {
        os_object->printerror("configfile_class::begin_save: the configuration file is not "
                              "saved: another program is saving it");
        return r;
    }
    save_depth_ = 1;
    return 0;
}

void configfile_class::end_save() {
    if (save_depth_ > 0 && --save_depth_ == 0)
        save_lock_.unlock();
}

void configfile_class::remember_baseline() {
    base_texts_ = texts();
}

int configfile_class::write() {
    int r = begin_save();
    if (r != 0)
        return r;
    renamed_.clear();
    taken_.clear();
    if (files_changed())
        r = merge_with_files();
    if (r == 0) {
        char path[256];
        written_path(path);
        r = write_config_file(path);
    }
    if (r == 0)
        stamp_written_files();
    end_save();
    return r;
}

int configfile_class::write_config_file(const char* path) {
    if (path != path_)
        support_class::strncpy(path_, path, sizeof(path_));
    if (admin_ && system_unreadable_) {
        os_object->printerror(
            "configfile_class::write_config_file: the configuration file could not be read and is "
            "not overwritten");
        os_object->printlogfile("%s", path);
        return ERR_INVALID;
    }
    if (!admin_ && user_parts_unread_) {
        os_object->printerror("configfile_class::write_config_file: the shared configuration file "
                              "could not be read; the user's file is not overwritten");
        os_object->printlogfile("%s", path);
        return ERR_INVALID;
    }
    ini_class ini;
    int r = ini.create();
    if (r == 0)
        r = ini.add_section(CONFIGFILE_HEADER);
    // The highest number given out, so that a deleted configuration's number
    // (and any user part or password left under it) is never reused.
    if (r == 0 && admin_ && (r = ini.add_item("Lastnumber")) == 0)
        r = ini.add_param_int(highest_);
    for (int i = 0; r == 0 && i < count_; i++) {
        const config_class* record = record_to_write(i);
        if (record->temporary)
            continue;
        if (!admin_ && !record->user_changed)
            continue;
        r = write_section(&ini, record);
    }
    if (r == 0)
        r = write_kept(&ini, admin_ ? unread_system_ : unread_user_);
    if (r != 0) {
        os_object->printerror("configfile_class::write_config_file: out of memory");
        return r;
    }

    // The passwords first: the shared copy no longer holds them once it is
    // written, so they must be safe before it is.
    if (admin_ && passwords_unreadable_) {
        os_object->printerror(
            "configfile_class::write_config_file: the password file cannot be read and is not "
            "overwritten");
        return ERR_CANNOT_OPEN;
    }
    if (admin_) {
        char pw[256];
        system_path(pw, CONFIGFILE_PASSWORD_NAME);
        r = write_passwords(pw);
        if (r != 0)
            return r;
    }
    r = ini.write(path);
    if (r != 0) {
        os_object->printerror("configfile_class::write_config_file: could not write file");
        os_object->printlogfile("%s", path);
    }
    return r;
}

int configfile_class::write_section(ini_class* ini, const config_class* record) {
    int r = ini->add_section(record->section);
    if (r == 0 && admin_)
        r = record->write_admin_part(ini);
    if (r == 0)
        r = record->write_user_part(ini);
    return r;
}

int configfile_class::get_default_config() const {
    for (int i = 0; i < count_; i++)
        if (records_[i]->is_default)
            return i;
    return 0;
}

int configfile_class::set_default_config(int index) {
    for (int i = 0; i < count_; i++)
        records_[i]->is_default = i == index ? 1 : 0;
    return 0;
}

const char* configfile_class::get_config_strval(int index, int item) const {
    if (index < 0 || index >= count_)
        return "";
    switch (item) {
    case GJI_NAME:
        return records_[index]->name;
    case GJI_SHORT:
        return records_[index]->short_name;
    case GJI_SECTION:
        return records_[index]->section;
    case GJI_DEVICENAME:
        return records_[index]->devicename;
    default:
        return "";
    }
}

const config_class* configfile_class::config_at(int index) const {
    if (index < 0 || index >= count_)
        return nullptr;
    return records_[index];
}

int configfile_class::get_config(int index, config_class* record) const {
    if (index < 0 || index >= count_)
        return ERR_INVALID;
    *record = *records_[index];
    return 0;
}

int configfile_class::store_config(int index, const config_class* record, int changed) {
    if (index < 0 || index >= count_)
        return ERR_INVALID;
    *records_[index] = *record;
    records_[index]->changed = changed;
    // A store that changes nothing (a status read) does not make the
    // configuration the user's own.
    if (!admin_ && changed)
        records_[index]->user_changed = 1;
    return 0;
}

void configfile_class::mark_changed(int index) {
    if (index >= 0 && index < count_)
        records_[index]->changed = 1;
}

int configfile_class::insert_config(int position, const config_class* record, int* index) {
    if (!records_)
        return ERR_NO_MEMORY;
    if (count_ >= CONFIGFILE_MAX_CONFIGS) {
        os_object->printerror("configfile_class::insert_config: max number of configs reached");
        return 1;
    }
    const int stored = count_ - temp_count_;
    if (position > count_)
        position = count_;
    // Stored records come first, temporary ones after all of them.
    if (record->temporary) {
        if (position < stored)
            position = stored;
    } else if (position > stored) {
        position = stored;
    }
    if (position < 0)
        position = 0;

    config_class* slot = nullptr;
    try {
        slot = new config_class();
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    }
    for (int i = count_; i > position; i--)
        records_[i] = records_[i - 1];
    records_[position] = slot;
    *slot = *record;
    if (record->temporary) {
        temp_count_++;
        // A section name that no other configuration has: the record came
        // from whatever was selected before and must not pass for it.
        for (int n = temp_count_;; n++) {
            std::snprintf(slot->section, sizeof(slot->section), "gjtemp%d", n);
            bool taken = false;
            for (int i = 0; i <= count_ && !taken; i++)
                taken = records_[i] != slot &&
                        support_class::stricmp(records_[i]->section, slot->section) == 0;
            for (size_t k = 0; k < unread_system_.size() && !taken; k++)
                taken = support_class::stricmp(unread_system_[k].name.c_str(), slot->section) == 0;
            if (!taken)
                break;
        }
        slot->number = 0;
    } else {
        slot->number = ++highest_;
        std::snprintf(slot->section, sizeof(slot->section), "glimm%d", slot->number);
    }
    count_++;
    if (index)
        *index = position;
    return 0;
}

int configfile_class::delete_config(int index) {
    if (count_ <= 0) {
        os_object->printerror("configfile_class::delete_config: no config to delete");
        return 0;
    }
    if (index < 0 || index >= count_) {
        os_object->printerror("configfile_class::delete_config: config index out of range");
        return ERR_INVALID;
    }
    config_class* gone = records_[index];
    for (int i = index; i < count_ - 1; i++)
        records_[i] = records_[i + 1];
    count_--;
    if (gone->temporary && temp_count_ > 0)
        temp_count_--;
    delete gone;
    return 0;
}

int configfile_class::is_name_unique(const char* text, int index) const {
    for (int i = 0; i < count_; i++) {
        if (i == index)
            continue;
        if (support_class::stricmp(text, records_[i]->name) == 0 ||
            support_class::stricmp(text, records_[i]->short_name) == 0)
            return 0;
    }
    // The sections that could not be read keep their names and queues: the
    // next write carries them over.
    for (const kept_section& s : unread_system_)
        for (const auto& item : s.items)
            if ((support_class::stricmp(item.first.c_str(), "Name") == 0 ||
                 support_class::stricmp(item.first.c_str(), "Short") == 0) &&
                !item.second.empty() &&
                support_class::stricmp(text, item.second[0].first.c_str()) == 0)
                return 0;
    return 1;
}

int configfile_class::driver_in_use(int position) const {
    for (int i = 0; i < count_; i++)
        if (records_[i]->sel.driver == position)
            return 1;
    return 0;
}

// The printer configurations of glimmerjet.cfg, kept in memory as a list of
// config_class records. The system copy (GJPATH_CONFIG) holds every
// configuration with its administrator and user parts; a user who is not the
// administrator lays the user parts of his own copy (~/.glimmerjet) over it
// and, when he saves, writes only his copy with the user parts of the
// configurations he changed. Remote passwords live only in an
// administrator-only file beside the system copy.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/file_lock.h"
#include "foundation/newmem.h"
#include "settings/config.h"

class ini_class;

#define CONFIGFILE_NAME "glimmerjet.cfg"
#define CONFIGFILE_PASSWORD_NAME "glimmerjet.pwd"
#define CONFIGFILE_HEADER "Glimmerjet_Config_File"
#define CONFIGFILE_PASSWORD_HEADER "Glimmerjet_Password_File"
#define CONFIGFILE_MAX_CONFIGS 2000

class configfile_class : public newmem_class {
  public:
    configfile_class();
    ~configfile_class();

    // Reads the system copy and, for a non-administrator, the user copy.
    // 0 or ERR_NO_MEMORY: a missing or broken file leaves the list as far as
    // it could be read.
    int open(int admin);
    // Reads one file: the whole configurations (whole = 1) or the user parts
    // over the list (whole = 0). 0, ERR_NO_MEMORY, or ERR_NOT_FOUND for a
    // file without the header section.
    int open_config_file(const char* path, int whole);
    // One section of the cursor's file into record. ERR_INVALID at the end.
    int read_next_config(ini_class* ini, config_class* record);

    // Writes the system copy (administrator: first the password file) or
    // the user copy. 0 or the writer's error; nothing is half-written.
    // When another program saved the file since this one read it, only the
    // configurations that this program changed, added or deleted are laid
    // over what that program saved, and the list takes on the rest of its
    // save; a configuration that both changed (or one deleted what the other
    // changed) refuses the whole write with ERR_SAVED_MEANWHILE.
    int write();
    int write_config_file(const char* path);
    int write_section(ini_class* ini, const config_class* record);

    void clear();

    // Saves by several programs at once ---------------------------------------
    // Takes the lock of the file that write() replaces (the system copy and
    // its password file, or the user's copy) for a whole save, so that the
    // spooler's steps after the file follow the same list. write() outside
    // such a save takes it for itself. 0, ERR_BUSY or ERR_CANNOT_OPEN.
    int begin_save();
    void end_save();
    // What the list holds now is this program's starting point: a later
    // write counts as its own changes only what differs from it. Called
    // when the settings have opened (after the spooler made the list agree
    // with its queues) and after every write.
    void remember_baseline();
    // The section name that a configuration named section before the last
    // write has now (the merge renumbers a new configuration whose number
    // another program's new one took).
    std::string section_after_write(const char* section) const;
    // True when the last write's merge took the configuration named section
    // (after the write) as another program saved it, in place of this
    // program's record.
    bool taken_from_other_save(const char* section) const;

    int get_num_configs() const { return count_ - temp_count_; }
    int get_num_temp_configs() const { return temp_count_; }
    int get_count() const { return count_; }
    int get_default_config() const;
    int set_default_config(int index);
    const char* get_config_strval(int index, int item) const;
    int get_config(int index, config_class* record) const;
    // The record at index, or null outside the list.
    const config_class* config_at(int index) const;
    int store_config(int index, const config_class* record, int changed);
    void mark_changed(int index);
    int insert_config(int position, const config_class* record, int* index);
    int delete_config(int index);
    int is_name_unique(const char* text, int index) const;
    // 1 when some configuration's model selection is position, else 0.
    int driver_in_use(int position) const;
    int get_highest_number() const { return highest_; }

  private:
    // Section texts by section name (folded to lower case): what the file
    // holds of each configuration, its password included.
    typedef std::map<std::string, std::string> section_texts;
    section_texts texts();
    // The records and their texts as the files hold them now.
    void remember_read();
    // Record i as the write stores it: a configuration that this program
    // did not change since its starting point is written as the file held
    // it, not with what the spooler filled in at open, so that a save
    // changes only the sections this program changed.
    const config_class* record_to_write(int i);
    std::string section_text(const config_class* record);
    // The reading of open, without its locks.
    int read_files(int admin);
    // A new object with the files read as they are now; null without
    // memory.
    configfile_class* read_fresh() const;
    // The stamps of the files this object read, as they were before it read
    // them; true when one of them differs now.
    bool files_changed() const;
    void stamp_written_files();
    // Lays this program's changes over the files as they are now (see write).
    int merge_with_files();
    // The path of the file that write() replaces.
    void written_path(char* out) const;

    // Parameters of one item: (text, quoted flag).
    typedef std::vector<std::pair<std::string, int>> kept_params;
    // One section kept as it stood in a file.
    struct kept_section {
        std::string name;
        std::vector<std::pair<std::string, kept_params>> items;
    };

    // Passwords by section name; sections marked duplicate (loaded ones,
    // then unread ones) take none.
    void read_passwords(const char* path, const std::vector<bool>& duplicate);
    // Per section (loaded, then unread): its name was used by an earlier
    // one. The later ones get numbers of their own, so no password or user
    // part of one configuration ever reaches another.
    std::vector<bool> find_duplicate_sections() const;
    void rename_duplicate_sections(const std::vector<bool>& duplicate);
    int write_passwords(const char* path);
    // Raises the highest number to the number of a section name.
    void note_number(const char* section_name);
    // Copies the sections of the cursor's file, from the skip-th section
    // after the header on (only those named in only_named when given).
    static void collect_sections(ini_class* ini, int skip, std::vector<kept_section>* out,
                                 const std::vector<kept_section>* only_named);
    static int write_kept(ini_class* ini, const std::vector<kept_section>& kept);
    void system_path(char* out, const char* name) const;
    void user_path(char* out) const;

    int count_;
    int temp_count_;
    int admin_;
    int highest_;
    config_class** records_;
    char path_[256];

    // Sections of the system copy from the first one that could not be read
    // on: the administrator's write carries them over unchanged, and the
    // user's write the sections of his copy with the same names.
    std::vector<kept_section> unread_system_;
    std::vector<kept_section> unread_user_;
    // Passwords of the unread sections (position in unread_system_,
    // password).
    std::vector<std::pair<size_t, std::string>> unread_passwords_;
    // The system copy exists but could not be parsed: it is not overwritten.
    int system_unreadable_;
    // The password file exists but cannot be read: it is not overwritten.
    int passwords_unreadable_;
    // A user whose shared copy could not be read: his own file (the user
    // parts of the shared configurations) is not overwritten.
    int user_parts_unread_;

    // The files as read (read_texts_) and the list as this program started
    // from it (base_texts_), for the merge of a write after another
    // program's save.
    section_texts read_texts_;
    section_texts base_texts_;
    std::map<std::string, config_class> read_records_;
    file_stamp system_stamp_;
    file_stamp password_stamp_;
    file_stamp user_stamp_;
    std::map<std::string, std::string> renamed_;
    std::set<std::string> taken_;
    file_lock save_lock_;
    int save_depth_;
};

// ini_class: the one interface through which the library reads and writes ini
// files. It owns a parsed file and keeps three cursors: a section, an item of
// that section and a parameter of that item. Lookups move the cursors;
// additions insert after them. Returned texts point into the tree and stay
// valid until their node is deleted or the file is closed.
//
// A lower cursor never points outside the node above it: whenever the section
// cursor moves to another section the item and parameter cursors are cleared,
// and whenever the item cursor moves to another item the parameter cursor is.
#pragma once
#include <memory>

#include "inifile.h"
#include "newmem.h"

class ini_class : public newmem_class {
  public:
    ini_class();
    virtual ~ini_class();
    ini_class(const ini_class&) = delete;
    ini_class& operator=(const ini_class&) = delete;

    // Parses path. The inifile::open codes, or ERR_NO_MEMORY; on any failure
    // nothing is open. A file open before is closed first.
    int open(const char* path);
    // As open, with the options of inifile::open (INI_OPEN_...).
    int open(const char* path, int options);
    // A new empty tree. 0 or ERR_NO_MEMORY.
    int create();
    // Writes the text form through the safe writer (see inifile::write);
    // ERR_INVALID when no file is open. The second form gives the file
    // exactly this mode (for example 0600 for a file holding secrets).
    int write(const char* path);
    int write(const char* path, int mode);
    void close();
    bool is_open() const { return file_ != nullptr; }

    // Shared trees: a parsed file that more than one cursor reads, kept as
    // long as one of them, or its keeper, holds it. share closes what was
    // open and moves the cursor to nothing (as open does) over the given
    // tree; keep_shared turns the open tree into a shared one and returns
    // it (null when nothing is open), leaving the cursors where they are.
    // A shared tree is read only: the additions, removals and set_param_int
    // refuse it with ERR_INVALID. close lets go of it without freeing it.
    void share(const std::shared_ptr<inifile>& file);
    std::shared_ptr<inifile> keep_shared();
    bool is_shared() const { return shared_ != nullptr; }

    // Sections.
    const char* first_section();
    int select_section(const char* name); // 0 or ERR_NOT_FOUND
    const char* next_section();

    // Items of the current section.
    const char* first_item();
    int select_item(const char* name); // 0 or ERR_NOT_FOUND
    const char* next_item();
    int get_item_ordinal() const;

    // Parameters of the current item.
    const char* first_param();
    const char* next_param();
    int first_param_int(long* value); // 0 or ERR_NOT_FOUND
    int next_param_int(long* value);
    // The current parameter was read or set as a text in double quotes.
    bool param_is_quoted() const { return param_ && param_->is_quoted(); }

    // Additions, inserted after the current node (or first in the list when
    // there is none); the new node becomes current. 0, ERR_NO_MEMORY (tree
    // and cursors unchanged) or ERR_INVALID when there is nothing to add to.
    int add_section(const char* name);
    int add_item(const char* name);
    int add_param();
    int add_param_int(long value);
    int add_param_string(const char* text);
    // Stores the scrambled form of text (not encryption: it only keeps the
    // value from being read at a glance).
    int add_param_crypt(const char* text);
    int set_param_int(long value); // 0 or ERR_INVALID

    // Removals of the current node; the cursor moves to the node before it,
    // or to the new first node. 0 or ERR_INVALID.
    int delete_section();
    int delete_item();
    int delete_param();

    // Name used as the first field of the two lookup messages, typically the
    // caller's class and operation ("prefs::select_config"). Not copied.
    void set_name(const char* name) { message_name_ = name ? name : ""; }
    // Looks the item up in the current section and reads its first parameter
    // as a number; a missing item or parameter is logged at message level.
    int getitemint(const char* item, long* value);
    // The first parameter's text, or null (logged at error level).
    const char* getitemstring(const char* item);

    // The tree itself (null when nothing is open).
    inifile* get_file() const { return file_; }
    // The node under the section cursor (null when none), for a reader that
    // takes several items of the section in one walk over them.
    const inisection* get_section() const { return section_; }

  private:
    void move_section(inisection* s);
    void move_item(iniitem* i);
    template <class setter> int insert_param(setter set);
    template <class T> static void insert_after(T*& head, T* current, T* node);
    template <class T> static T* unlink(T*& head, T* node);
    template <class T> static void remove_current(T*& head, T*& cursor);

    inifile* file_;
    std::shared_ptr<inifile> shared_; // the owner of file_ when it is shared
    inisection* section_;
    iniitem* item_;
    iniparam* param_;
    const char* message_name_;
    char message_[256];
};

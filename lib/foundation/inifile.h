// The in-memory tree of an ini file, its parser and its writers.
//
// Every text file of the package is an ini file: sections ("[name]"), items
// ("name=param,param,...") and parameters (plain, quoted "text", or packed
// runs of small integers and hex bytes). The reader also accepts a binary
// form (first byte 0xF5: inverted bytes followed by a checksum). Programs do
// not use these classes directly; they go through the cursor ini_class.
#pragma once
#include <sys/types.h>

#include <new>
#include <string>

#include "newmem.h"

class inisection;
class iniitem;
class iniparam;
class ini_class;

// Options of inifile::open and ini_class::open.
enum { INI_OPEN_NO_LINK = 1, INI_OPEN_KEEP_COMMENTS = 2, INI_OPEN_PLAIN_HEAP = 4 };

// One parameter of an item.
class iniparam final : public newmem_recycled {
  public:
    iniparam();
    virtual ~iniparam();
    iniparam(const iniparam&) = delete;
    iniparam& operator=(const iniparam&) = delete;

    const char* get_text() const { return text_; }
    iniparam* get_next() const { return next_; }
    int is_quoted() const { return quoted_; }
    // The text was read from a scrambled value; it is written scrambled.
    int is_scrambled() const { return scrambled_; }

    // Owned copy of text; the parameter is written in double quotes.
    // 0 or ERR_NO_MEMORY.
    int set_text(const char* text);
    // The value in decimal ("%ld"), written without quotes. 0 or ERR_NO_MEMORY.
    int set_int(long value);
    // The number the text holds; -1 when it holds anything but digits and
    // "-", or no number at all.
    long get_int() const;

  private:
    friend class inifile;
    friend class inisection;
    friend class iniitem;
    friend class ini_class;

    const char* text_; // points into the file buffer unless owned_
    iniparam* next_;
    int quoted_;
    int owned_;
    int scrambled_; // read scrambled: the writer scrambles it again
};

// One item (a "name=..." line) of a section.
class iniitem final : public newmem_recycled {
  public:
    iniitem();
    virtual ~iniitem();
    iniitem(const iniitem&) = delete;
    iniitem& operator=(const iniitem&) = delete;

    int get_ordinal() const { return ordinal_; }
    const char* get_name() const { return name_; }
    iniitem* get_next() const { return next_; }
    // The comment lines read before the item (see inifile::open), or null.
    const char* get_comment() const { return comment_; }
    iniparam* get_first_param() const { return first_param_; }
    // Owned copy of the name. 0 or ERR_NO_MEMORY.
    int set_name(const char* text);

  private:
    friend class inifile;
    friend class inisection;
    friend class ini_class;

    int ordinal_; // 256 upward in file order; 0 for items added later
    const char* name_;
    iniitem* next_;
    iniparam* first_param_;
    int owned_;
    char* comment_; // owned; null when none was kept
};

// One section ("[name]") and its items.
class inisection final : public newmem_recycled {
  public:
    inisection();
    virtual ~inisection();
    inisection(const inisection&) = delete;
    inisection& operator=(const inisection&) = delete;

    const char* get_name() const { return name_; }
    inisection* get_next() const { return next_; }
    inisection* get_first_child() const { return children_; }
    // The comment lines read before the section header, or null.
    const char* get_comment() const { return comment_; }
    iniitem* get_first_item() const { return first_item_; }
    // Owned copy of the name. 0 or ERR_NO_MEMORY.
    int set_name(const char* text);
    // First item whose name matches (ASCII case-insensitive), or null.
    iniitem* find_item(const char* name) const;

  private:
    friend class inifile;
    friend class ini_class;

    const char* name_;
    inisection* next_;
    inisection* children_; // freed with the section; the parser never fills it
    iniitem* first_item_;
    int owned_;
    char* comment_; // owned; null when none was kept
};

// A whole ini file: the sections and the buffer their parsed texts point into.
class inifile : public newmem_class {
  public:
    inifile();
    virtual ~inifile();
    inifile(const inifile&) = delete;
    inifile& operator=(const inifile&) = delete;

    // Reads and parses a file in text or binary form. 0; ERR_CANNOT_OPEN when
    // it cannot be read; ERR_NO_MEMORY; ERR_NOT_FOUND when the checksum of a
    // binary file is wrong (nothing parsed); ERR_INVALID for an item before
    // any section or a malformed packed run. Options (INI_OPEN_...):
    // INI_OPEN_NO_LINK refuses a symbolic link at path (ERR_CANNOT_OPEN,
    // errno ELOOP); INI_OPEN_KEEP_COMMENTS keeps the whole-line comments
    // (";" first on the line) with the section or item that follows them,
    // and those after the last one with the file, so that the writers put
    // them back. Without it, comments are dropped as before.
    // INI_OPEN_PLAIN_HEAP takes the text buffer from the C heap rather than
    // the labelled allocator: for a tree kept for the whole process, which
    // is no allocation of whoever happened to read it first.
    int open(const char* path, int options = 0);
    // Writes the tree through the safe writer: text form (packed 0) or the
    // packed form of the binary writer (packed 1). A new file gets mode 0644,
    // an existing one keeps its permission bits; mode >= 0 sets exactly that
    // mode. 0; ERR_CANNOT_OPEN; ERR_SYSCALL when a write, flush or rename
    // fails (the old file is left whole); ERR_INVALID when a name or value
    // holds a line-end character that no escape can carry.
    int write(const char* path, int packed, int mode = -1);
    int write_text(const char* path) { return write(path, 0); }
    // Packed form with every byte inverted and the checksum appended.
    int write_binary(const char* path, int mode = -1);
    // Builds the bytes write() would store. 0, ERR_INVALID or ERR_NO_MEMORY.
    int format(std::string& out, int packed) const;

    // Frees every section and the buffer; the file is empty afterwards.
    void clear();
    // First section whose name matches (ASCII case-insensitive), or null.
    inisection* find_section(const char* name) const;
    inisection* get_first_section() const { return first_section_; }
    // Comment lines after the last section or item kept, or null.
    const char* get_trailing_comment() const { return trailing_comment_; }

  private:
    friend class ini_class;

    int parse();
    bool damaged_binary_start() const;
    int write_bytes(const char* path, const std::string& bytes, int mode);

    inisection* first_section_;
    unsigned char* buffer_;  // memalloc'd (or malloc'd); parsed texts point into it
    int plain_heap_;         // buffer_ came from malloc (INI_OPEN_PLAIN_HEAP)
    int length_;             // content bytes (without a binary checksum)
    char hex_buffer_[256];   // text of one packed hex run
    int keep_comments_;      // the open being parsed keeps comment lines
    char* trailing_comment_; // owned; null when none was kept
};

// Allocates a node, or returns null when memory runs out (the tree then
// stays as it was and the caller reports ERR_NO_MEMORY).
template <class T> T* ini_new_node() {
    try {
        return new T;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

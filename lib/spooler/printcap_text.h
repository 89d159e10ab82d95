// The printcap file as text: the package's marked block, its entries, and the
// walk over the rest of the file that keeps every foreign line and moves the
// "lp" alias. Pure functions over text; printcap_class reads and writes the
// file and the settings around them.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#define GJ_PRINTCAP_BEGIN "### BEGIN glimmerjet"
#define GJ_PRINTCAP_END "### END   glimmerjet"
// Markers are recognised on this many characters, without regard to case.
#define GJ_PRINTCAP_MARKER_LENGTH 18

// The kinds of entry each configuration gets.
enum printcap_entry_kind {
    PRINTCAP_MAIN = 0,   // input filter gjfilter
    PRINTCAP_RAW = 1,    // input filter gjfilterraw
    PRINTCAP_REMOTE = 2, // forwards to the remote LPD queue
};

// What one configuration contributes to the block.
struct printcap_queue {
    const char* short_name;     // GJI_SHORT
    const char* section;        // GJI_SECTION, such as glimm3
    const char* name;           // GJI_NAME
    const char* connection;     // connection keyword ("device", "remote", ...)
    const char* device;         // GJI_DEVICENAME
    const char* remote_server;  // GJI_REMOTESERVER
    const char* remote_printer; // GJI_REMOTEPRINTER
};

// A value may go into a printcap field: it holds no ":" (field separator),
// "\" (escape and continuation) and no line break, any of which would end
// the field and let the rest of the value add capabilities of its own.
bool printcap_value_ok(const char* value);

// A device for "lp=": LPRng runs a value that begins with "|" as a program
// that the jobs are piped into.
bool printcap_device_ok(const char* device);

// Checks every value that the entries of q would carry; returns the label of
// the first unusable one ("device name", "remote server", ...) or null.
const char* printcap_find_bad_value(const printcap_queue& q, const char* spool_path,
                                    const char* filter_path);

// True when the configuration's entries are a remote entry rather than a raw
// one, and when its main entry prints to its device rather than /dev/null.
bool printcap_is_remote(const printcap_queue& q);
bool printcap_is_device(const printcap_queue& q);

// The spool directory of one entry: spool_path "/" section and the suffix of
// the kind ("", "raw", "remote") into out (256 bytes). False, with out
// empty, when that is longer than 255 characters: a cut path would name
// another directory (such as glimm10 for glimm100, or the spool root).
bool printcap_spool_dir(char* out, const char* spool_path, const char* section,
                        printcap_entry_kind kind);

// Appends the three header lines, one entry with its closing "#" line, and
// the two closing lines of the block.
void printcap_append_header(std::string& out);
void printcap_append_entry(std::string& out, const printcap_queue& q, const char* spool_path,
                           const char* filter_path, bool lp_alias, printcap_entry_kind kind);
void printcap_append_footer(std::string& out);

// One entry of the file as the reader (and LPRng) sees it.
struct printcap_parsed_entry {
    std::string names;    // the names, such as "lp|laser|Laser printer" (each trimmed)
    std::string device;   // value of the last "lp" capability
    std::string spooldir; // value of the last "sd" capability
    size_t end = 0;       // offset (from the text start) of the end of its last line
};

// Reads the entry that starts at offset start of text as LPRng reads it: its
// lines joined by continuation backslashes, then the lines that begin with
// ":" or "|" after it. The names are all up to the first ":"; the fields are
// parted by ":" that no backslash comes directly before. A marker of the
// package's block ends the entry.
void printcap_parse_entry(const char* text, size_t length, size_t start,
                          printcap_parsed_entry& out);

// The names of a foreign entry as a configuration gets them.
struct printcap_entry_names {
    std::string short_name;  // the shorter of the first two names
    std::string name;        // the other one
    bool is_default = false; // the entry carries the alias "lp"
};
printcap_entry_names printcap_split_names(const std::string& names);

// Walks the file in read mode: for each line that starts a foreign entry
// calls on_entry with the offset of its first field; on_entry returns the
// offset where the entry ended. The package's block is skipped.
void printcap_walk_entries(const char* text, size_t length,
                           const std::function<size_t(size_t start)>& on_entry);

// The foreign entries of the file, in file order, that name something.
std::vector<printcap_parsed_entry> printcap_foreign_entries(const char* text, size_t length);

// The entries of a block as printcap_append_entry wrote them.
std::vector<printcap_parsed_entry> printcap_block_entries(const std::string& block);

// The names of an entry's names field, split at "|".
std::vector<std::string> printcap_names_of(const std::string& names);

// Checks the names and aliases of the block's entries against each other and
// against every name and alias of the foreign entries of text (the alias
// "lp", which moves to the default configuration, aside): LPRng merges
// entries that share a name, so a foreign queue would print to the
// package's device. With old_text (the file before the rewrite), foreign
// entries are also checked among themselves: a name that they share in
// text but did not share in old_text clashes. Returns true with the
// clashing name and the names fields of both entries (ours: the block's,
// or the later foreign one).
bool printcap_names_clash(const char* text, size_t length, const std::string& block,
                          std::string* name, std::string* ours, std::string* theirs,
                          const char* old_text = nullptr, size_t old_length = 0);

// Builds the new file (write mode): every foreign line is kept byte for byte
// (empty lines and a missing last newline included), except that the "lp" alias moves to the entry
// named default_short or default_name (null or empty: absent), an old entry named "lp" becomes
// "lp-old" (or "lp-old2", ...: the first name no entry has), a continuation left open before the block is closed, lines of fields after an old
// block (LPRng adds them to its last entry) go with it, and block replaces the old block or is
// appended at the end. Only the first line of an entry (as LPRng reads it) is taken for names.
std::string printcap_rewrite(const char* text, size_t length, const char* default_short,
                             const char* default_name, const std::string& block);

// ---------------------------------------------------------------------------
// The line walk shared by both modes.

// A position in the text and the shape of the line there. White space is
// what LPRng trims (blank, tab, carriage return, vertical tab, form feed);
// a backspace is part of the text.
struct printcap_line {
    size_t start; // first character of the line
    size_t q;     // first character after leading white space
    size_t last;  // just after the last character that is not white space
    size_t end;   // the newline or the end of the text
    size_t next;  // first character of the next line
};
printcap_line printcap_line_at(const char* text, size_t length, size_t pos);

// The line ends (before trailing white space) with a backslash: LPRng joins
// the next line that is neither empty nor a comment to it, whatever comes
// before the backslash (two backslashes at the end are one character and
// a continuation).
bool printcap_line_continues(const char* text, const printcap_line& line);
// The line is neither empty (or white space) nor a comment.
bool printcap_line_is_text(const char* text, const printcap_line& line);
// The line begins with ":" or "|": LPRng adds its fields to the entry
// before it (over empty lines and comments) rather than starting one.
bool printcap_line_adds_fields(const char* text, const printcap_line& line);

// Where the package's block that begins on the line before pos ends: the
// first line after it that holds its end marker (the offset of that line),
// or, when the file has no end marker, the first line that the package does
// not write (its header comments, "#" separators and entries named after a
// section such as glimm3, glimm3raw, glimm3remote). end_marker tells which.
size_t printcap_block_end(const char* text, size_t length, size_t pos, bool* end_marker);

bool printcap_is_begin(const char* text, size_t length, const printcap_line& line);
bool printcap_is_end(const char* text, size_t length, const printcap_line& line);

// The entries of the configuration with section name section in the old
// block of text, as they were written (each with its closing "#" line, the
// alias "lp" taken off): what stays of a configuration whose new entries
// cannot be written. "" when the old block has none.
std::string printcap_old_entries(const char* text, size_t length, const char* section);

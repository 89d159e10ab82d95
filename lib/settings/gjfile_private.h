// Helpers shared by the sources of gjfile_class; not for other folders.
#pragma once
#include <cstdint>
#include <new>

class ini_class;

namespace gjfile_detail {

// Allocates a library object; null when out of memory.
template <class T> T* try_new() {
    try {
        return new T();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Reads up to max integer params of an item of the current section into out
// (entries beyond the params given stay as they are). Returns the number of
// params read, or -1 when the item is missing. Logs nothing.
int read_ints(ini_class* ini, const char* item, int32_t* out, int max);
// As read_ints for one required-when-present value: 1 read, 0 the item is
// there without a value, -1 missing.
int read_int(ini_class* ini, const char* item, int32_t* out);
// First param of an item of the current section, or null. Logs nothing.
const char* item_text(ini_class* ini, const char* item);
// Bounded copy that always terminates; null copies as the empty text.
void copy_text(char* dst, const char* src, int size);
// Where a scan stopped because its list is full: logs once when the file
// holds another section of the kind from section on, so that the limit
// never drops entries without a word. Moves the file's section cursor.
void log_full_list(ini_class* file, const char* section, const char* prefix, const char* scan,
                   int limit);

// A name from a file or configuration used as one path component: not
// empty, no "/", not "." or "..", so it cannot leave its directory.
bool is_plain_name(const char* name);
// path (256) = directory + name + extension. False when the whole path does
// not fit: the cut path could name another file.
bool build_path(char* path, const char* directory, const char* name, const char* extension);

// How a list of the profiles directory (profiles.lst, pagesizes.lst) opened.
enum list_state { LIST_OPEN, LIST_MISSING, LIST_LINK, LIST_UNREADABLE, LIST_DAMAGED };
// Opens the list at path, never through a symbolic link, with its comment
// lines kept, and checks its header section. A list that parses but holds
// no section at all (an empty file) counts as missing. On anything but
// LIST_OPEN nothing is open. Logs nothing. options: more INI_OPEN_... for
// the open.
list_state open_list(ini_class* ini, const char* path, const char* header, int options = 0);
// What keeps a list that did not open from being used, for the log
// ("is a symbolic link"); empty for LIST_OPEN and LIST_MISSING.
const char* list_fault(list_state state);

} // namespace gjfile_detail

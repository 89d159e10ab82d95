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

} // namespace gjfile_detail

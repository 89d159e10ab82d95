/*
 * Supplies bounded string helpers, a tracking allocator with guard zones and a stack-extent probe.
 * memalloc surrounds each block with a byte pattern and pushes a node onto a linked list; memfree
 * finds the node by address, has check_guards compare the pattern, then releases block and node.
 * memreport runs the same check over the blocks still on that list. The stack marks keep only
 * extreme addresses until print_stack reports them.
 */
#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "os.h"

support_class* support_object = nullptr;

namespace {
const unsigned char guard_pattern[4] = {0xDE, 0xAD, 0xBE, 0xEF};
constexpr int guard_size = 128;

void fill_guard(unsigned char* p) {
    for (int i = 0; i < guard_size; i++)
        p[i] = guard_pattern[i % 4];
}

// Logs one composed message at error level. The support object goes last at
// exit, after the system object: its own messages then go to standard error
// with the same header.
void log_error_text(const char* text) {
    if (os_object)
        os_object->printerror("%s", text);
    else
        std::fprintf(stderr, "ERROR:\n%s\n", text);
}

// 1 + position of the last byte that differs from the pattern, 0 when intact.
int guard_damage(const unsigned char* p) {
    // Scanning the whole zone gives the reach of the damage, not the number of changed bytes: with
    // only bytes 3 and 10 altered the result is 11.
    int last = 0;
    for (int i = 0; i < guard_size; i++)
        if (p[i] != guard_pattern[i % 4])
            last = i + 1;
    return last;
}
} // namespace

support_class::support_class()
    : alloc_list_(nullptr), scramble_result_(nullptr), stack_low_(nullptr), stack_high_(nullptr),
      low_label_(nullptr), high_label_(nullptr) {}

support_class::~support_class() {
    // Goes back through memfree, so the buffer must come from memalloc. Other blocks still on the
    // list are not released here.
    if (scramble_result_)
        memfree(scramble_result_);
    scramble_result_ = nullptr;
}

char* support_class::put_number(char* dst, const char* text, int number, int size) {
    if (!dst || size <= 0)
        return dst;
    const char* source = text ? text : "";
    const char* mark = std::strstr(source, "%d");
    if (!mark)
        return strncpy(dst, source, size);
    // Room for the longest 32-bit number, "-2147483648", with its terminator.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", number);
    // The text is spliced by hand and never used as a format: "Page %d of %d" with 3 becomes "Page
    // 3 of %d".
    std::string out(source, mark);
    out += digits;
    out += mark + 2;
    return strncpy(dst, out.c_str(), size);
}

int support_class::stricmp(const char* a, const char* b) {
    return strnicmp(a, b, 0);
}

int support_class::strnicmp(const char* a, const char* b, int n) {
    // With n zero or negative only a difference or the common terminator ends the loop, so both
    // texts must be terminated.
    for (int i = 0; n <= 0 || i < n; i++) {
        // Equal bytes are equal in any case; only unlike ones are folded.
        if (a[i] == b[i]) {
            if (a[i] == 0)
                return 0;
            continue;
        }
        int ca = ascii_toupper(static_cast<signed char>(a[i]));
        int cb = ascii_toupper(static_cast<signed char>(b[i]));
        if (ca != cb || ca == 0)
            return ca - cb;
    }
    return 0;
}

char* support_class::strncpy(char* dst, const char* src, int size) {
    if (size <= 0)
        return dst;
    ::strncpy(dst, src, static_cast<size_t>(size));
    // The library copy leaves no terminator when the source fills the buffer.
    dst[size - 1] = 0;
    return dst;
}

char* support_class::strncat(char* dst, const char* src, int size) {
    if (size <= 0)
        return dst;
    // The bounded length keeps an unterminated dst from being read past size; such a text is cut
    // to size - 1 characters.
    size_t used = strnlen(dst, static_cast<size_t>(size));
    if (used >= static_cast<size_t>(size)) {
        dst[size - 1] = 0;
        return dst;
    }
    // With size 8 and "hello" in dst, room is 2, so appending "world" gives "hellowo".
    size_t room = static_cast<size_t>(size) - 1 - used;
    size_t n = strnlen(src, room);
    std::memcpy(dst + used, src, n);
    dst[used + n] = 0;
    return dst;
}

void support_class::read_line(char* buffer, int size, FILE* f) {
    if (size <= 0)
        return;
    int n = 0;
    while (n < size - 1) {
        // Kept as int so that EOF stays distinct from a 0xFF byte.
        int c = fgetc(f);
        if (c == EOF || c == '\r' || c == '\n')
            break;
        buffer[n++] = static_cast<char>(c);
    }
    buffer[n] = 0;
}

void* support_class::memalloc(int size, const char* label) {
    if (size < 0)
        return nullptr;
    memnode* node = new (std::nothrow) memnode;
    if (!node)
        return nullptr;
    unsigned char* block =
        static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size) + 2 * guard_size));
    if (!block) {
        delete node;
        return nullptr;
    }
    // For size 100 the block has 356 bytes: guard at 0, caller's data at 128, second guard at 228.
    // Size 0 still yields a valid address between two guards.
    std::memset(block, 0xFF, static_cast<size_t>(size) + 2 * guard_size);
    fill_guard(block);
    fill_guard(block + guard_size + size);
    node->data = block + guard_size;
    node->size = size;
    strncpy(node->name, label ? label : "", sizeof node->name);
    node->next = alloc_list_;
    alloc_list_ = node;
    return node->data;
}

void support_class::memfree(void* p) {
    if (!p) {
        log_error_text("memfree: free adr of NULL");
        return;
    }
    memnode* prev = nullptr;
    memnode* node = alloc_list_;
    // The address is only compared, never dereferenced, so one that is not on the list is logged
    // and left alone.
    while (node && node->data != p) {
        prev = node;
        node = node->next;
    }
    if (!node) {
        log_error_text("memfree: wrong free adr");
        return;
    }
    // Must come before the free, because both guard zones lie inside the block.
    check_guards(node);
    std::free(static_cast<unsigned char*>(node->data) - guard_size);
    if (prev)
        prev->next = node->next;
    else
        alloc_list_ = node->next;
    delete node;
}

void support_class::check_guards(memnode* node) {
    const unsigned char* data = static_cast<const unsigned char*>(node->data);
    char message[256];
    // Each zone is tested on its own, so one block can log two messages. Damage is not repaired: a
    // block reported by memreport is reported again when freed.
    int n = guard_damage(data - guard_size);
    if (n) {
        std::snprintf(message, sizeof message,
                      "memfree: %d bytes before allocation %s (size %d) hit", n, node->name,
                      node->size);
        log_error_text(message);
    }
    n = guard_damage(data + node->size);
    if (n) {
        std::snprintf(message, sizeof message,
                      "memfree: %d bytes after allocation %s (size %d) hit", n, node->name,
                      node->size);
        log_error_text(message);
    }
}

void support_class::memreport(int verbose) {
    // Wider than int, since many blocks together can exceed its range.
    long long total = 0;
    for (memnode* node = alloc_list_; node; node = node->next) {
        if (verbose) {
            os_object->printlog("%d ", node->size);
            os_object->printlogfile("%s", node->name);
        }
        check_guards(node);
        total += node->size;
    }
    os_object->printlogfile("Total memory usage=%lld", total);
}

int support_class::memcount() const {
    int n = 0;
    for (memnode* node = alloc_list_; node; node = node->next)
        n++;
    return n;
}

void support_class::mark_stack(const char* label) {
    // The address of a local stands for the current stack position. The lowest one is kept
    // together with the label pointer, not a copy, so the label must stay valid until print_stack.
    volatile char probe = 0;
    const void* here = const_cast<const char*>(&probe);
    if (!stack_low_ || here < stack_low_) {
        stack_low_ = here;
        low_label_ = label;
    }
}

void support_class::mark_stack_high(const void* value) {
    volatile char probe = 0;
    const void* here = const_cast<const char*>(&probe);
    if (!stack_high_ || here > stack_high_) {
        stack_high_ = here;
        high_label_ = value;
    }
}

void support_class::print_stack(const char* label) {
    // Addresses are printed in decimal; a mark never set counts as 0.
    auto address = [](const void* p) {
        return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
    };
    // The extent is given in units of 4 bytes: marks 4000 bytes apart print 1000.
    long depth = static_cast<long>(address(stack_high_) - address(stack_low_)) / 4;
    os_object->printlog("support::print_stack size=%ld ", depth);
    os_object->printlogfile("%s", label ? label : "");
    os_object->printlog("high = %lu ", address(stack_high_));
    os_object->printlogfile("%lu", address(high_label_));
    os_object->printlog("low = %lu ", address(stack_low_));
    os_object->printlogfile("%s", low_label_ ? low_label_ : "");
}

// Root of the library's heap-allocated classes.
#pragma once
#include <cstddef>
#include <cstring>

// Objects of derived classes are taken from the C heap and filled with bytes
// 0xFF before their constructor runs, so a field that a constructor forgets
// reads as all ones (-1) rather than whatever the heap held. Build with
// -fno-lifetime-dse: otherwise the compiler may drop the fill as a dead store.
// Code must not rely on the fill for behaviour; constructors set every field
// they need.
class newmem_class {
  public:
    static void* operator new(std::size_t size);
    static void* operator new[](std::size_t size);
    static void operator delete(void* p) noexcept;
    static void operator delete[](void* p) noexcept;
};

#if defined(__SANITIZE_ADDRESS__)
#define GJ_RECYCLE_NODES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GJ_RECYCLE_NODES 0
#endif
#endif
#ifndef GJ_RECYCLE_NODES
#define GJ_RECYCLE_NODES 1
#endif

// The kept blocks of newmem_recycled, per size in steps of 8 bytes. The
// programs are single-threaded; so is every user of the ini tree.
namespace newmem_detail {
const std::size_t recycled_step = 8;
const std::size_t recycled_classes = 32;
// At most this many kept blocks of one size: after a very large file is
// closed, the rest go back to the heap.
const int recycled_limit = 1 << 16;
struct kept_block {
    kept_block* next;
};
extern kept_block* kept[recycled_classes];
extern int kept_count[recycled_classes];
inline std::size_t size_class(std::size_t size) {
    return (size + recycled_step - 1) / recycled_step;
}
// A new block of size bytes (rounded up to its class) filled with 0xFF.
void* fresh_block(std::size_t size);
void free_block(void* p) noexcept;
} // namespace newmem_detail

// For small nodes that are made and deleted by the thousand (the ini tree's
// sections, items and parameters): deleted blocks are kept per size and
// handed out again, filled with 0xFF like new ones, instead of going back
// to the C heap. The classes have virtual destructors, so the sized delete
// gets the size of the object's own class. Under AddressSanitizer every
// block goes to the heap as usual, so use after delete is still caught.
// Both operators are inline: the size is known where a node is made or
// deleted, so the fill is a few stores rather than a string instruction.
class newmem_recycled : public newmem_class {
  public:
    static void* operator new(std::size_t size) {
        using namespace newmem_detail;
        const std::size_t c = size_class(size);
        if (GJ_RECYCLE_NODES && c < recycled_classes && kept[c]) {
            kept_block* b = kept[c];
            kept[c] = b->next;
            kept_count[c]--;
            std::memset(static_cast<void*>(b), 0xFF, c * recycled_step);
            return b;
        }
        return fresh_block(size);
    }
    static void operator delete(void* p, std::size_t size) noexcept {
        using namespace newmem_detail;
        if (!p)
            return;
        const std::size_t c = size_class(size);
        if (GJ_RECYCLE_NODES && c < recycled_classes && kept_count[c] < recycled_limit) {
            kept_block* b = static_cast<kept_block*>(p);
            b->next = kept[c];
            kept[c] = b;
            kept_count[c]++;
            return;
        }
        free_block(p);
    }
};

#include "newmem.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
void* fill_alloc(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    std::memset(p, 0xFF, size ? size : 1);
    return p;
}
} // namespace

void* newmem_class::operator new(std::size_t size) {
    return fill_alloc(size);
}
void* newmem_class::operator new[](std::size_t size) {
    return fill_alloc(size);
}
void newmem_class::operator delete(void* p) noexcept {
    std::free(p);
}
void newmem_class::operator delete[](void* p) noexcept {
    std::free(p);
}

namespace {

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

// Kept blocks of each size up to the largest node, in steps of 8 bytes. The
// programs are single-threaded; so is every user of the ini tree.
const std::size_t recycled_step = 8;
const std::size_t recycled_classes = 32;
// At most this many kept blocks of one size: after a very large file is
// closed, the rest go back to the heap.
const int recycled_limit = 1 << 16;

struct kept_block {
    kept_block* next;
};
kept_block* kept[recycled_classes];
int kept_count[recycled_classes];

inline std::size_t size_class(std::size_t size) {
    return (size + recycled_step - 1) / recycled_step;
}

} // namespace

void* newmem_recycled::operator new(std::size_t size) {
    const std::size_t c = size_class(size);
    if (GJ_RECYCLE_NODES && c < recycled_classes && kept[c]) {
        kept_block* b = kept[c];
        kept[c] = b->next;
        kept_count[c]--;
        std::memset(b, 0xFF, c * recycled_step);
        return b;
    }
    return fill_alloc(c < recycled_classes ? c * recycled_step : size);
}

void newmem_recycled::operator delete(void* p, std::size_t size) noexcept {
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
    std::free(p);
}

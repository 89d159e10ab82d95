/*
 * Supplies the malloc-backed allocation that fills new blocks with 0xFF, for plain objects and for
 * recycled nodes, whose per-size lists it also defines.
 */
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

namespace newmem_detail {

kept_block* kept[recycled_classes];
int kept_count[recycled_classes];

void* fresh_block(std::size_t size) {
    const std::size_t c = size_class(size);
    // Rounded up so that a kept block fits every size of its class: 20 bytes take 24.
    return fill_alloc(c < recycled_classes ? c * recycled_step : size);
}

void free_block(void* p) noexcept {
    std::free(p);
}

} // namespace newmem_detail

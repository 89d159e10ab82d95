/*
 * Keeps each text in its own heap block and only the pointers in a growing array, so growth moves
 * the array but never a text.
 */
#include "stringlist.h"

#include <cstdlib>
#include <cstring>

// A replacement must return memory that std::free accepts, because clear releases with it.
void* (*stringlist_class::reallocate)(void* old, size_t size) = std::realloc;

stringlist_class::stringlist_class() : count_(0), capacity_(0), items_(nullptr) {}

stringlist_class::~stringlist_class() {
    clear();
}

const char* stringlist_class::add(const char* text) {
    if (!text)
        text = "";
    if (count_ == capacity_) {
        // A failed growth keeps the old array: nothing is stored past its end.
        void* grown = reallocate(items_, sizeof(char*) * static_cast<size_t>(capacity_ + growth));
        if (!grown)
            return nullptr;
        items_ = static_cast<char**>(grown);
        capacity_ += growth;
    }
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(reallocate(nullptr, n));
    // count_ is raised only after the copy succeeds; a larger array from the step above is kept
    // for the next add.
    if (!copy)
        return nullptr;
    std::memcpy(copy, text, n);
    items_[count_++] = copy;
    return copy;
}

void stringlist_class::clear() {
    if (!items_)
        return;
    for (int i = 0; i < count_; ++i)
        std::free(items_[i]);
    std::free(items_);
    items_ = nullptr;
    count_ = 0;
    capacity_ = 0;
}

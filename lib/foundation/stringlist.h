// An owning store of text copies: a text added here keeps its address until
// the list is cleared, so pointers to it can be handed out freely.
#pragma once
#include <cstddef>

class stringlist_class {
  public:
    stringlist_class();
    ~stringlist_class();
    stringlist_class(const stringlist_class&) = delete;
    stringlist_class& operator=(const stringlist_class&) = delete;

    // Stores a copy of text and returns it; null when memory runs out (the
    // list is then unchanged and earlier copies stay valid).
    const char* add(const char* text);
    // Frees every copy and the array.
    void clear();

    int get_count() const { return count_; }
    int get_capacity() const { return capacity_; }
    const char* get(int index) const {
        return index >= 0 && index < count_ ? items_[index] : nullptr;
    }

    // The array grows by this many entries at a time.
    static const int growth = 1000;
    // Allocation used for the array and the copies (realloc semantics);
    // replaceable so that running out of memory can be exercised.
    static void* (*reallocate)(void* old, size_t size);

  private:
    int count_;
    int capacity_;
    char** items_;
};

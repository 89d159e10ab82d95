// Root of the library's heap-allocated classes.
#pragma once
#include <cstddef>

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

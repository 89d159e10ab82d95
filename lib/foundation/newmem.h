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

// For small nodes that are made and deleted by the thousand (the ini tree's
// sections, items and parameters): deleted blocks are kept per size and
// handed out again, filled with 0xFF like new ones, instead of going back
// to the C heap. The classes have virtual destructors, so the sized delete
// gets the size of the object's own class. Under AddressSanitizer every
// block goes to the heap as usual, so use after delete is still caught.
class newmem_recycled : public newmem_class {
  public:
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;
};

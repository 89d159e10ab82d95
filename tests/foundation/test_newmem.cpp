// Objects of the library's classes start as bytes 0xFF before their
// constructor runs (the build keeps the fill with -fno-lifetime-dse).
#include <gtest/gtest.h>

#include "foundation/newmem.h"

namespace {

// A constructor that sets one field and leaves the others as allocated.
class probe : public newmem_class {
  public:
    probe() : set(7) {}
    int set;
    unsigned char untouched[32];
    int untouched_int;
};

TEST(Newmem, FieldsTheConstructorLeavesReadAsAllOnes) {
    probe* p = new probe;
    EXPECT_EQ(p->set, 7);
    for (unsigned char b : p->untouched)
        EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(p->untouched_int, -1);
    delete p;

    probe* many = new probe[3];
    EXPECT_EQ(many[2].untouched_int, -1);
    EXPECT_EQ(many[2].set, 7);
    delete[] many;
}

} // namespace

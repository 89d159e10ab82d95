// The string list: stable copies, growth, and running out of memory.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/stringlist.h"

namespace {

// Fails every allocation of at least fail_from bytes (0: none fails).
size_t fail_from = 0;
// Array growth and text copies are told apart by size alone, so a threshold between the two makes
// one fail while the other still succeeds.
void* failing_realloc(void* old, size_t size) {
    if (fail_from && size >= fail_from)
        return nullptr;
    return std::realloc(old, size);
}

class StringList : public ::testing::Test {
  protected:
    void SetUp() override { stringlist_class::reallocate = failing_realloc; }
    // The hook is static and shared by every stringlist_class, so it must be put back or later
    // tests would inherit it.
    void TearDown() override {
        stringlist_class::reallocate = std::realloc;
        fail_from = 0;
    }
    stringlist_class list;
};

TEST_F(StringList, GrowthKeepsEveryCopy) {
    std::vector<const char*> copies;
    for (int i = 0; i < 1000; ++i)
        copies.push_back(list.add(std::to_string(i).c_str()));
    EXPECT_EQ(list.get_capacity(), 1000);
    EXPECT_EQ(list.get_count(), 1000);
    const char* last = list.add("1000");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(list.get_capacity(), 2000);
    for (int i = 0; i < 1000; ++i) {
        // Comparing pointers, not texts, shows that growth moves only the array and never the
        // strings it points to.
        EXPECT_EQ(list.get(i), copies[i]) << "copies keep their addresses";
        EXPECT_STREQ(copies[i], std::to_string(i).c_str());
    }
    EXPECT_EQ(list.get(1000), last);
    // Index 1001 lies within the capacity of 2000 but past the count of 1001, and the count is
    // what decides.
    EXPECT_EQ(list.get(1001), nullptr);
}

TEST_F(StringList, CopiesAreIndependentOfTheSource) {
    char source[] = "text";
    const char* copy = list.add(source);
    source[0] = 'X';
    EXPECT_STREQ(copy, "text");
    const char* empty = list.add("");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
}

TEST_F(StringList, ClearAndStartAgain) {
    list.clear(); // nothing to free
    EXPECT_EQ(list.get_capacity(), 0);
    list.add("a");
    list.clear();
    EXPECT_EQ(list.get_count(), 0);
    EXPECT_EQ(list.get_capacity(), 0);
    list.add("b");
    EXPECT_EQ(list.get_capacity(), 1000);
    EXPECT_STREQ(list.get(0), "b");
}

TEST_F(StringList, OutOfMemoryLeavesTheListWhole) {
    // No first array.
    fail_from = 1000 * sizeof(char*);
    // The first array asks for exactly 1000 pointers and meets the threshold, while the copy of
    // "x" stays far below it.
    EXPECT_EQ(list.add("x"), nullptr);
    EXPECT_EQ(list.get_capacity(), 0);

    // A full array that cannot grow: nothing is stored past its end.
    fail_from = 0;
    for (int i = 0; i < 1000; ++i)
        ASSERT_NE(list.add("old"), nullptr);
    fail_from = 2000 * sizeof(char*);
    EXPECT_EQ(list.add("new"), nullptr);
    EXPECT_EQ(list.get_count(), 1000);
    EXPECT_EQ(list.get_capacity(), 1000);
    EXPECT_STREQ(list.get(999), "old");

    // A copy that cannot be made.
    fail_from = 0;
    // This add grows the array to 2000 slots, so the next failure can only come from the text: 200
    // characters and a terminator exceed the threshold of 100.
    ASSERT_NE(list.add("grows"), nullptr);
    fail_from = 100;
    EXPECT_EQ(list.add(std::string(200, 'y').c_str()), nullptr);
    EXPECT_EQ(list.get_count(), 1001);
    fail_from = 0;
    EXPECT_STREQ(list.add("again"), "again");
}

} // namespace

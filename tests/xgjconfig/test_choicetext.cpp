// The choice-text map without X: lists per item, positions of texts, and
// clearing; texts compare exactly.
#include <gtest/gtest.h>

#include "glimmprefs.h"

TEST(ChoicetextMap, ListsPositionsAndClearing) {
    choicetext_map map;
    EXPECT_EQ(map.index_of("A4"), -1); // no current list
    EXPECT_FALSE(map.append("A4"));
    EXPECT_FALSE(map.dump());

    ASSERT_TRUE(map.select(GJI_PAGESIZE));
    for (const char* t : {"Custom", "A4", "Letter", "A4", "a4 "})
        EXPECT_TRUE(map.append(t));
    EXPECT_EQ(map.index_of("Custom"), 0);
    EXPECT_EQ(map.index_of("A4"), 1); // the first of two equal texts
    EXPECT_EQ(map.index_of("a4 "), 4);
    EXPECT_EQ(map.index_of("a4"), -1); // case and blanks count
    EXPECT_EQ(map.index_of("Legal"), -1);

    ASSERT_TRUE(map.select(GJI_FEED));
    EXPECT_EQ(map.index_of("A4"), -1);
    map.append("Auto");
    ASSERT_TRUE(map.select(GJI_PAGESIZE)); // an existing list comes back
    EXPECT_EQ(map.index_of("Letter"), 2);
    EXPECT_EQ(map.list_count(), 2);

    map.clear();
    EXPECT_EQ(map.index_of("Letter"), -1);
    EXPECT_EQ(map.current_list()->count(), 0);
    map.append("B5");
    EXPECT_EQ(map.index_of("B5"), 0);
    EXPECT_EQ(map.list_count(), 2); // clearing keeps the list

    testing::internal::CaptureStdout();
    EXPECT_TRUE(map.dump());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "B5\n");
}

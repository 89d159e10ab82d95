/*
 * Checks an allocator that puts guard zones around its blocks and keeps track of those still in
 * use, along with a few string helpers. The fixture tests damage blocks or free wrong addresses
 * and then compare the whole log, so the order of the calls fixes the expected text. One test runs
 * without the system object and reads stderr instead. The string helpers are static and need no
 * fixture.
 */
#include <cstring>

#include "common/test_env.h"

namespace {

class Support : public gj_root_fixture {};

TEST_F(Support, GuardZonesReportHits) {
    // A request for no bytes still gives a real address, which must be freed like any other and
    // logs nothing.
    void* zero = support_object->memalloc(0, "zero");
    ASSERT_NE(zero, nullptr);
    support_object->memfree(zero);

    unsigned char* p = static_cast<unsigned char*>(support_object->memalloc(10, "x"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0xFF);
    EXPECT_EQ(p[9], 0xFF);
    p[10] = 0; // one byte after
    p[-1] = 0; // the byte just before: counted from the far end of the zone
    support_object->memfree(p);

    unsigned char* q = static_cast<unsigned char*>(support_object->memalloc(4, "y"));
    q[-128] = 0; // the first byte of the leading zone
    support_object->memfree(q);

    // Hits ahead of a block are numbered from the start of the 128-byte zone: offset -1 is byte
    // 128 and offset -128 is byte 1. The leading zone is reported first, although the trailing
    // byte was overwritten first.
    EXPECT_EQ(log_text(), "ERROR:\nmemfree: 128 bytes before allocation x (size 10) hit\n"
                          "ERROR:\nmemfree: 1 bytes after allocation x (size 10) hit\n"
                          "ERROR:\nmemfree: 1 bytes before allocation y (size 4) hit\n");
    // Damaged blocks are still released, so the count returns to zero.
    EXPECT_EQ(support_object->memcount(), 0);
}

TEST_F(Support, BadFreesAreRefused) {
    void* p = support_object->memalloc(8, "twice");
    support_object->memfree(p);
    support_object->memfree(p);
    support_object->memfree(nullptr);
    int local;
    support_object->memfree(&local);
    EXPECT_EQ(log_text(), "ERROR:\nmemfree: wrong free adr\nERROR:\nmemfree: free adr of NULL\n"
                          "ERROR:\nmemfree: wrong free adr\n");
}

TEST_F(Support, LabelsAreCutAndReported) {
    std::string label(50, 'L');
    void* p = support_object->memalloc(3, label.c_str());
    // The report lists blocks still in use, so it has to run before the free. Of the 50 letters,
    // 39 are kept.
    support_object->memreport(1);
    support_object->memfree(p);
    EXPECT_EQ(log_text(), "3 " + std::string(39, 'L') + "\nTotal memory usage=3\n");
}

TEST(SupportAtExit, GuardHitsAfterTheSystemObjectWentGoToStderr) {
    // The support object is deleted last; what it reports then still arrives.
    ASSERT_EQ(os_object, nullptr);
    support_class support;
    unsigned char* p = static_cast<unsigned char*>(support.memalloc(2, "late"));
    ASSERT_NE(p, nullptr);
    p[2] = 0;
    testing::internal::CaptureStderr();
    support.memfree(p);
    support.memfree(p);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR:\nmemfree: 1 bytes after allocation late (size 2) hit\n"
              "ERROR:\nmemfree: wrong free adr\n");
}

TEST(SupportStrings, CompareAndCopy) {
    EXPECT_EQ(support_class::stricmp("Paper1", "PAPER1"), 0);
    EXPECT_LT(support_class::stricmp("abc", "abd"), 0);
    EXPECT_GT(support_class::stricmp("abc", "ab"), 0);
    EXPECT_EQ(support_class::strnicmp("abcX", "ABCY", 3), 0);
    EXPECT_NE(support_class::strnicmp("abcX", "ABCY", 4), 0);
    // A count of 0 does not mean an empty comparison, as it would with the C library's strncmp:
    // the difference between X and Y is still found.
    EXPECT_NE(support_class::strnicmp("aX", "AY", 0), 0);
    // ASCII-only folding: bytes from 0x80 are compared as they are, as
    // signed characters below every ASCII character.
    EXPECT_NE(support_class::stricmp("\xe4", "\xc4"), 0);
    EXPECT_LT(support_class::stricmp("\xe4", "a"), 0);

    char buf[8];
    // The size includes the terminator, so 4 leaves room for three characters.
    support_class::strncpy(buf, "abcdef", 4);
    EXPECT_STREQ(buf, "abc");
    buf[0] = 'z';
    support_class::strncpy(buf, "abc", 0); // size 0 writes nothing
    EXPECT_EQ(buf[0], 'z');

    char big[256];
    memset(big, 'a', 250);
    big[250] = 0;
    // The size is that of the whole buffer, not the room left: 256 less 250 used and one
    // terminator lets five digits in.
    support_class::strncat(big, "0123456789", sizeof big);
    EXPECT_EQ(strlen(big), 255u);
    EXPECT_EQ(std::string(big + 250), "01234");
}

TEST(SupportStrings, NumberPutIntoATranslatedText) {
    char buf[32];
    EXPECT_STREQ(support_class::put_number(buf, "at most %d s", 12, sizeof buf), "at most 12 s");
    // Only the first "%d"; any other percent sign stays as it is.
    EXPECT_STREQ(support_class::put_number(buf, "%s %d %d %n", 7, sizeof buf), "%s 7 %d %n");
    EXPECT_STREQ(support_class::put_number(buf, "no number", 7, sizeof buf), "no number");
    EXPECT_STREQ(support_class::put_number(buf, "%d", -3, 3), "-3");
    // Twelve bytes hold eleven characters and the terminator, so the cut falls before the number
    // is reached.
    EXPECT_STREQ(support_class::put_number(buf, "a long text with %d", 123, 12), "a long text");
}

} // namespace

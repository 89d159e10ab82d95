// The checksum and the string scrambler.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/test_env.h"
#include "foundation/errors.h"
#include "foundation/scrambler.h"
#include "foundation/support.h"

namespace {

class Scrambler : public gj_root_fixture {};

TEST(Checksum, KnownValues) {
    EXPECT_EQ(support_class::checksum("abc", 3), 0x85898C01u);
    EXPECT_EQ(support_class::checksum("", 0), 0u);
    // Missing bytes of the last word count as zero.
    EXPECT_EQ(support_class::checksum("abc\0", 4), support_class::checksum("abc", 3));
    // Any single changed byte changes the sum.
    std::string data = "\n[glimm1]\nName=Stylus\nPort=/dev/usb/lp0\n";
    uint32_t sum = support_class::checksum(data.data(), data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        std::string d = data;
        d[i] = static_cast<char>(d[i] ^ 0x40);
        EXPECT_NE(support_class::checksum(d.data(), d.size()), sum) << i;
    }
}

bool letters_only(const std::string& s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

TEST_F(Scrambler, RoundTripAndLengths) {
    const char* texts[] = {"", "0123456789", "p@ss,w\"o;rd\\", "\xc3\xa4\xc3\xb6 umlauts",
                           "a longer remote printer password of some sixty characters...."};
    for (const char* plain : texts) {
        std::string s = support_object->cryptstring(plain);
        EXPECT_EQ(s.size(), 2 + 2 * (std::strlen(plain) + 8)) << plain;
        EXPECT_EQ(s.compare(0, 2, "$&"), 0);
        EXPECT_TRUE(letters_only(s.substr(2))) << s;
        std::vector<char> buf(s.begin(), s.end());
        buf.push_back(0);
        EXPECT_EQ(support_object->uncryptstring(buf.data()), 0) << plain;
        EXPECT_STREQ(buf.data(), plain);
    }
    EXPECT_EQ(std::string(support_object->cryptstring("0123456789")).size(), 38u);

    // A new salt each time: other letters, the same text.
    std::string a = support_object->cryptstring("secret");
    std::string b = support_object->cryptstring("secret");
    EXPECT_NE(a, b);
    EXPECT_EQ(log_text(), "");
}

TEST_F(Scrambler, ChangedLetterIsRefused) {
    std::string s = support_object->cryptstring("printer password");
    // Every position, changed to another letter of the same alphabet (one
    // that occurs elsewhere in the text).
    for (size_t pos = 2; pos < s.size(); ++pos) {
        char other = 0;
        for (size_t k = 2; k < s.size() && !other; ++k)
            if (s[k] != s[pos])
                other = s[k];
        ASSERT_NE(other, 0);
        std::string d = s;
        d[pos] = other;
        std::vector<char> buf(d.begin(), d.end());
        buf.push_back(0);
        EXPECT_EQ(support_object->uncryptstring(buf.data()), ERR_NOT_FOUND) << pos;
        EXPECT_STREQ(buf.data(), "") << pos;
    }
    EXPECT_EQ(log_text().find("support::uncryptstring: wrong crc"), 0u);
}

TEST_F(Scrambler, ForeignAndShortTexts) {
    struct bad_case {
        const char* what;
        std::string text;
        int result;
        const char* after;
    };
    const bad_case cases[] = {
        {"no marker: unchanged", "plain text", ERR_NOT_FOUND, "plain text"},
        {"marker alone", "$&", ERR_NOT_FOUND, ""},
        {"one letter short of the shortest record", "$&" + std::string(15, 'A'), ERR_NOT_FOUND, ""},
        {"foreign characters", "$&" + std::string(16, 'a'), ERR_NOT_FOUND, ""},
    };
    for (const bad_case& c : cases) {
        std::vector<char> buf(c.text.begin(), c.text.end());
        buf.push_back(0);
        EXPECT_EQ(support_object->uncryptstring(buf.data()), c.result) << c.what;
        EXPECT_STREQ(buf.data(), c.after) << c.what;
    }
    // Three failed checks, logged at message level, one line each; the
    // unmarked text logs nothing.
    EXPECT_EQ(log_text(), "support::uncryptstring: wrong crc\nsupport::uncryptstring: wrong crc\n"
                          "support::uncryptstring: wrong crc\n");
}

TEST(ScramblerPasses, EachPassIsUndoneByItsInverse) {
    using pass = void (*)(unsigned char*, size_t, uint16_t);
    const struct {
        const char* what;
        pass forward;
        pass undo;
    } passes[] = {
        {"rotation", scrambler::rotate_pass, scrambler::undo_rotate_pass},
        {"exclusive or", scrambler::xor_pass, scrambler::undo_xor_pass},
        {"backward exclusive or", scrambler::backward_xor_pass, scrambler::undo_backward_xor_pass},
    };
    std::vector<unsigned char> data(64);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 37 + 11);
    for (const auto& p : passes) {
        std::vector<unsigned char> d = data;
        p.forward(d.data(), d.size(), 0x1234);
        EXPECT_NE(d, data) << p.what;
        p.undo(d.data(), d.size(), 0x1234);
        EXPECT_EQ(d, data) << p.what;
    }
    // The backward pass really runs from the end: its last byte depends only
    // on the seed.
    std::vector<unsigned char> x(8, 0), y(8, 0);
    y[0] = 1;
    scrambler::backward_xor_pass(x.data(), x.size(), 0x1234);
    scrambler::backward_xor_pass(y.data(), y.size(), 0x1234);
    EXPECT_EQ(x[7], y[7]);
    EXPECT_NE(x[0], y[0]);
}

} // namespace

namespace {

// The passes give the very bytes they gave when the state arithmetic was
// done in int (stored passwords must still read): each pass over the bytes
// 255..0 with three seeds, by the checksum of the result. The largest seed
// drives (state + byte) * multiplier past the range of int.
TEST(ScramblerPasses, SameBytesAsStoredFilesHold) {
    using pass = void (*)(unsigned char*, size_t, uint16_t);
    const struct {
        const char* what;
        pass forward;
        uint32_t sums[3]; // seeds 0x0000, 0xFFFF, 0xA53C
    } passes[] = {
        {"rotation", scrambler::rotate_pass, {0x6410F374u, 0xF70E0253u, 0x381D2D18u}},
        {"exclusive or", scrambler::xor_pass, {0x329D8B64u, 0x3099543Cu, 0x7CDA57AEu}},
        {"backward exclusive or",
         scrambler::backward_xor_pass,
         {0x631EC207u, 0xF4E1664Bu, 0xAF262E63u}},
    };
    const uint16_t seeds[3] = {0x0000, 0xFFFF, 0xA53C};
    for (const auto& p : passes) {
        for (int s = 0; s < 3; ++s) {
            std::vector<unsigned char> d(256);
            for (int i = 0; i < 256; ++i)
                d[static_cast<size_t>(i)] = static_cast<unsigned char>(255 - i);
            p.forward(d.data(), d.size(), seeds[s]);
            EXPECT_EQ(support_class::checksum(d.data(), d.size()), p.sums[s])
                << p.what << " seed " << seeds[s];
        }
    }
}

TEST_F(Scrambler, StoredValueStillReads) {
    // Written by an earlier build with the salt of srand(42).
    std::string stored = "$&H92RKRBBT229FB3R2QKMMWW4BQQXRQ7WKXW2TB7KXFBBTKQT";
    std::vector<char> buf(stored.begin(), stored.end());
    buf.push_back(0);
    EXPECT_EQ(support_object->uncryptstring(buf.data()), 0);
    EXPECT_STREQ(buf.data(), "printer password");
    srand(42);
    EXPECT_EQ(std::string(support_object->cryptstring("printer password")), stored);
}

} // namespace

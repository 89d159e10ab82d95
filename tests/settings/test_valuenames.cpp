// Value-name tables and PPD keywords of display names.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/gjfile.h"

namespace {

using name_fn = const char* (*)(int);

// Each row gives the words for the values 0, 1, 2 and so on, so their order here is the order of
// the numeric values. A value added to a table needs its word at the same place here, or the check
// one past the last word fails.
TEST(valuenames, TablesGiveTheirWordsAndFallbacks) {
    const struct {
        const char* table;
        name_fn fn;
        std::vector<const char*> words;
        const char* fallback;
    } tables[] = {
        {"colormode",
         gjfile_class::colormode_name,
         {"Black", "Gray", "RGB", "RGB64", "CMYKproof", "GrayPhoto", "CMYKproof2"},
         ""},
        {"dithering",
         gjfile_class::dithering_name,
         {"ErrorDiffusion", "OrderedFine", "OrderedCoarse", "ErrorDiffusionOld"},
         ""},
        {"preview", gjfile_class::preview_name, {"preview-off", "preview-on", "preview-pause"}, ""},
        {"duplexmode", gjfile_class::duplexmode_name, {"auto", "manual", "manual-compatible"}, ""},
        {"duplex", gjfile_class::duplex_name, {"None", "DuplexNoTumble", "DuplexTumble"}, ""},
        {"sides",
         gjfile_class::sides_name,
         {"one-sided", "two-sided-long-edge", "two-sided-short-edge"},
         ""},
        {"paperclass",
         gjfile_class::paperclass_name,
         {"plain", "inkjet", "glossy", "transparency", "fineart", "cd", "default"},
         "default"},
        {"intent",
         gjfile_class::intent_name,
         {"none_0", "perception_0", "perception-wide_1", "perception-inksave_1", "saturation_1",
          "colorimetric-absolute_1", "colorimetric-relative_1"},
         ""},
        {"rgbspace",
         gjfile_class::rgbspace_name,
         {"Apple RGB (Bright)", "[CIE RGB]", "[NTSC 1953]", "[PAL-SECAM]", "[SMPTE-C]",
          "sRGB (Default)", "[Wide RGB]"},
         ""},
        {"cmykspace", gjfile_class::cmykspace_name, {"Euro", "USA", "Japan"}, ""},
        {"linearization",
         gjfile_class::linearization_name,
         {"Gamma", "Gamma", "LValues", "Density", "HValues"},
         "Gamma"},
        {"channel",
         gjfile_class::channel_name,
         {"r", "g", "b", "w", "k", "c", "m", "y", "c2", "m2", "y2", "k2", "k3"},
         "x"},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(t.table);
        for (size_t v = 0; v < t.words.size(); ++v)
            EXPECT_STREQ(t.fn(static_cast<int>(v)), t.words[v]) << v;
        // One past the end, a far value and a negative one must all give the fallback, so a lookup
        // needs a lower bound as well as an upper one. For cmykspace, with three words, the first
        // of these asks for 3.
        EXPECT_STREQ(t.fn(static_cast<int>(t.words.size())), t.fallback);
        EXPECT_STREQ(t.fn(99), t.fallback);
        EXPECT_STREQ(t.fn(-1), t.fallback);
    }
}

TEST(valuenames, WordsReadBackToTheirValues) {
    // "Gamma" stands in the table for both 0 and 1, and one word can read back to only one value,
    // so the loop runs over the named modes and not over the whole table.
    for (int mode = LINMODE_GAMMA; mode <= LINMODE_HVALUES; ++mode)
        EXPECT_EQ(gjfile_class::linearization_mode(gjfile_class::linearization_name(mode)), mode);
    EXPECT_EQ(gjfile_class::linearization_mode("hvalues"), LINMODE_HVALUES);
    EXPECT_EQ(gjfile_class::linearization_mode("density"), LINMODE_DENSITY);
    // An unknown word and a null pointer read as gamma, which matches the fallback word of the
    // name table.
    EXPECT_EQ(gjfile_class::linearization_mode("Curves"), LINMODE_GAMMA);
    EXPECT_EQ(gjfile_class::linearization_mode(nullptr), LINMODE_GAMMA);

    for (int ch = CHANNEL_R; ch <= CHANNEL_K3; ++ch)
        EXPECT_EQ(gjfile_class::channel_of(gjfile_class::channel_name(ch)), ch) << ch;
    // Channel words match whole and without regard to case: "K2" is found, while "k22", "r2" and
    // "c3" are not shortened to a word that exists. Anything unknown ends at CHANNEL_W, so a
    // caller gets a channel for any input.
    const struct {
        const char* word;
        int channel;
    } cases[] = {{"K2", CHANNEL_K2}, {"k3", CHANNEL_K3}, {"K3", CHANNEL_K3}, {"C", CHANNEL_C},
                 {"c3", CHANNEL_W},  {"x", CHANNEL_W},   {"", CHANNEL_W},    {"k22", CHANNEL_W},
                 {"r2", CHANNEL_W},  {"?", CHANNEL_W}};
    for (const auto& c : cases)
        EXPECT_EQ(gjfile_class::channel_of(c.word), c.channel) << c.word;
    EXPECT_EQ(gjfile_class::channel_of(nullptr), CHANNEL_W);
}

TEST(valuenames, PpdNameMakesKeywords) {
    // A leading "US-" goes whatever its case, blanks and parentheses are dropped, a double quote
    // becomes "in", and other bytes outside letters and digits become "-". So the two UTF-8 bytes
    // of the accented letter and the tab after it give three dashes. When nothing is left, the
    // keyword is "Unnamed".
    const struct {
        const char* display;
        const char* keyword;
    } cases[] = {
        {"US-Letter (Borderless)", "LetterBorderless"},
        {"8\" x 10\"", "8inx10in"},
        {"A4/Plain", "A4-Plain"},
        {"us-legal", "legal"},
        {"Photo_Paper #2: glossy", "Photo-Paper-2-glossy"},
        {"Caf\xc3\xa9\tX", "Caf---X"},
        {"", "Unnamed"},
        {"( )", "Unnamed"},
        {nullptr, "Unnamed"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(gjfile_class::ppd_name(c.display), c.keyword)
            << (c.display ? c.display : "(null)");

    // Never longer than a PPD keyword may be; a quote that does not fit whole
    // is left out.
    std::string long_name(100, 'a');
    EXPECT_EQ(strlen(gjfile_class::ppd_name(long_name.c_str())),
              size_t(gjfile_class::PPD_KEYWORD_MAX));
    // One place is left in the keyword but "in" needs two, so the result must end with the last b
    // and not with a lone "i".
    std::string quote_at_end(gjfile_class::PPD_KEYWORD_MAX - 1, 'b');
    quote_at_end += "\"";
    EXPECT_EQ(std::string(gjfile_class::ppd_name(quote_at_end.c_str())),
              std::string(gjfile_class::PPD_KEYWORD_MAX - 1, 'b'));
}

// The result is 0 for a match, as with strcmp. The first argument is a keyword, the second a
// display name that has yet to be turned into one. Only digits after "$" or "_" count as a suffix,
// so "A4_x" stays different from "A4".
TEST(valuenames, PpdNameEqualIgnoresNumberSuffixes) {
    EXPECT_EQ(gjfile_class::ppd_name_equal("Letter$2", "US-Letter"), 0);
    EXPECT_EQ(gjfile_class::ppd_name_equal("Photo_3", "Photo"), 0);
    EXPECT_EQ(gjfile_class::ppd_name_equal("letterborderless", "US-Letter (Borderless)"), 0);
    EXPECT_NE(gjfile_class::ppd_name_equal("A4_x", "A4"), 0);
    EXPECT_NE(gjfile_class::ppd_name_equal("A4", "A5"), 0);
    EXPECT_NE(gjfile_class::ppd_name_equal("$2", ""), 0);
}

TEST(valuenames, NamesThatCollapseToOneKeywordAreToldApart) {
    std::vector<std::string> used;
    const char* names[] = {"A4 (Plain)", "A4 Plain", "A4Plain", "a4plain"};
    for (const char* n : names) {
        const char* keyword = gjfile_class::ppd_name_unique(n, used);
        ASSERT_NE(keyword, nullptr) << n;
        for (const std::string& u : used)
            EXPECT_NE(u, keyword) << n;
        // ppd_name_unique does not record what it hands out. The caller must add each keyword to
        // the list before asking for the next, or the same one comes back.
        used.push_back(keyword);
        // Each keyword still reads back as its display name.
        EXPECT_EQ(gjfile_class::ppd_name_equal(keyword, n), 0) << keyword;
    }
    EXPECT_EQ(used[0], "A4Plain");
    EXPECT_EQ(used[1], "A4Plain$2");
    // The fourth name differs from the first in case alone and still gets number 4, so keywords
    // that differ only in case count as taken.
    EXPECT_EQ(used[3], "a4plain$4");

    // Long names that differ only after the keyword limit.
    used.clear();
    std::string a(60, 'x'), b(60, 'x');
    a += "1";
    b += "2";
    used.push_back(gjfile_class::ppd_name_unique(a.c_str(), used));
    used.push_back(gjfile_class::ppd_name_unique(b.c_str(), used));
    EXPECT_NE(used[0], used[1]);
    // The suffix has to fit within the limit too, so a full-length keyword gives up its last
    // characters for it, and ppd_name_equal must still match the shortened form.
    EXPECT_LE(used[1].size(), size_t(gjfile_class::PPD_KEYWORD_MAX));
    EXPECT_EQ(gjfile_class::ppd_name_equal(used[1].c_str(), b.c_str()), 0);

    // Nine variants at most.
    used.clear();
    for (int i = 0; i < 9; ++i)
        used.push_back(gjfile_class::ppd_name_unique("Same", used));
    // The plain keyword and the suffixes 2 to 9 make nine. The tenth request gets a null pointer,
    // which a caller must check before making a string of it.
    EXPECT_EQ(gjfile_class::ppd_name_unique("Same", used), nullptr);
}

} // namespace

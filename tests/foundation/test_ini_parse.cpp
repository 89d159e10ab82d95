// The ini reader: text form, packed runs and the binary form.
#include <string>

#include "common/test_env.h"
#include "foundation/errors.h"
#include "foundation/inifile.h"
#include "test_ini_dump.h"

namespace {

// Feeds exact bytes to inifile::open and compares the result code, the dumped tree and the log.
// The cases are mostly tables: parse_bytes writes each one to a temporary file, opens it, and
// dump_tree turns the tree into text in which quoting and item ordinals are visible. The same open
// call reads the text form, packed runs inside it and the binary form, which it tells apart by
// content. The failure cases check that a refused binary file leaves no section behind.
class IniParse : public gj_root_fixture {};

const std::string data_dir = GJ_TEST_DATA_DIR "/ini/";

TEST_F(IniParse, GoldenFile) {
    inifile f;
    ASSERT_EQ(f.open((data_dir + "golden.ini").c_str()), 0);
    EXPECT_EQ(dump_tree(f), read_file(data_dir + "golden.expected"));
    // The unknown escape \t is reported with the character after the backslash.
    EXPECT_NE(log_text().find("ERROR:\ninifile::un_backslash: unknown sequence \\t\n"),
              std::string::npos);
    // Lookups ignore ASCII case; duplicates are found first-come.
    ASSERT_NE(f.find_section("DRIVER"), nullptr);
    EXPECT_EQ(f.find_section("DRIVER"), f.get_first_section());
    EXPECT_STREQ(f.find_section("driver")->find_item("MODULE")->get_first_param()->get_text(),
                 "Epson");
    EXPECT_EQ(f.find_section("nope"), nullptr);
}

struct parse_case {
    const char* what;
    std::string bytes;
    int result;
    // Null where the open has to fail; the tree is then not compared.
    const char* tree;
};

TEST_F(IniParse, LineEndsCommentsAndFailures) {
    // A length is given where the bytes hold a NUL, which would otherwise end the string: [A],
    // form feed, k=1, NUL and m=2 make 3 + 1 + 3 + 1 + 3 = 11.
    const parse_case cases[] = {
        {"CR LF is a line end and an empty line", "[A]\r\nk=1\r\nm=2\r\n", 0,
         "[A]\nk#256: <1>\nm#257: <2>\n"},
        {"form feed and NUL end lines", std::string("[A]\fk=1\0m=2", 11), 0,
         "[A]\nk#256: <1>\nm#257: <2>\n"},
        {"no final line end", "[A]\nk=v", 0, "[A]\nk#256: <v>\n"},
        {"item before any section", "k=1\n[A]\n", ERR_INVALID, nullptr},
        {"a line without = before any section is ignored", "junk\n[A]\nk=1\n", 0,
         "[A]\nk#256: <1>\n"},
        {"comment inside a header", "[A;x]\nk=1\n", 0, "[]\nk#256: <1>\n"},
        {"quote without its end", "[A]\nk=\"abc\nm=1\n", 0, "[A]\nk#256: <>\nm#257: <1>\n"},
        {"escaped quote, then text up to the comma", "[A]\nk=\"a\\\"b\"junk,2\n", 0,
         "[A]\nk#256: q<a\"b> <2>\n"},
        {"comma and semicolon inside quotes", "[A]\nk=\"1,2;3\" ; c\n", 0,
         "[A]\nk#256: q<1,2;3>\n"},
        {"empty file", "", 0, ""},
    };
    for (const parse_case& c : cases) {
        temp_dir dir;
        inifile f;
        EXPECT_EQ(parse_bytes(dir, c.bytes, f), c.result) << c.what;
        if (c.tree) {
            EXPECT_EQ(dump_tree(f), c.tree) << c.what;
        }
    }
}

TEST_F(IniParse, PackedRuns) {
    // A value that begins with byte 01, 02 or 06 is read as a packed run. After 01 come a one-byte
    // count and one-byte values; after 02 a two-byte count and two-byte values, high byte first,
    // so 01 2c is 256 + 44 = 300; after 06 a one-byte count and bytes that turn into hex digits,
    // 00 ff giving the quoted text 00ff. The explicit lengths set where the content ends: 13 in
    // the cut-short run stops after the count 5, before any value.
    const parse_case cases[] = {
        {"bytes", std::string("\n[A]\nk=\x01\x03\x01\x02\xff\nm=1\n"), 0,
         "[A]\nk#256: <1> <2> <255>\nm#257: <1>\n"},
        {"words", std::string("\n[A]\nk=\x02\x00\x02\x01\x2c\x00\x05\n", 14), 0,
         "[A]\nk#256: <300> <5>\n"},
        {"hex run, then a text", std::string("\n[A]\nk=\x06\x02\x00\xff,z\n", 14), 0,
         "[A]\nk#256: q<00ff> <z>\n"},
        {"empty byte run", std::string("\n[A]\nk=\x01\x00\nm=2\n", 13), 0,
         "[A]\nk#256: <>\nm#257: <2>\n"},
        {"a run cut short by the end of the content ends the parse",
         std::string("\n[A]\nm=1\nk=\x01\x05\x01", 13), 0, "[A]\nm#256: <1>\nk#257: <>\n"},
        {"word count cut short", std::string("\n[A]\nk=\x02\x00", 9), 0, "[A]\nk#256: <>\n"},
    };
    for (const parse_case& c : cases) {
        temp_dir dir;
        inifile f;
        EXPECT_EQ(parse_bytes(dir, c.bytes, f), c.result) << c.what;
        EXPECT_EQ(dump_tree(f), c.tree) << c.what;
    }
}

TEST_F(IniParse, HexRunLongerThanItsTextIsRefused) {
    // 128 bytes would need 256 digits; the text holds 254 and a terminator.
    std::string run = "\n[A]\nk=\x06";
    // The cast stores the count as the byte 80 hex. The reader has to take it as unsigned, and the
    // 128 in its message shows that it does.
    run += static_cast<char>(128);
    run += std::string(128, '\x11');
    run += "\n";
    temp_dir dir;
    inifile f;
    EXPECT_EQ(parse_bytes(dir, run, f), ERR_INVALID);
    EXPECT_NE(log_text().find("inifile::open: packed hex run of 128 bytes is too long"),
              std::string::npos);

    // 127 bytes still fit exactly.
    std::string ok = "\n[A]\nk=\x06";
    ok += static_cast<char>(127);
    ok += std::string(127, '\xab');
    ok += "\n";
    inifile g;
    ASSERT_EQ(parse_bytes(dir, ok, g), 0);
    std::string text = g.get_first_section()->get_first_item()->get_first_param()->get_text();
    std::string expected;
    for (int i = 0; i < 127; ++i)
        expected += "ab";
    EXPECT_EQ(text, expected);
}

TEST_F(IniParse, ScrambledLastParameterIsTurnedBack) {
    std::string scrambled = support_object->cryptstring("secret");
    std::string text = "[A]\n"
                       "last=1," +
                       scrambled +
                       "\n"
                       "quoted=\"" +
                       scrambled +
                       "\" ;note\n"
                       "notlast=" +
                       scrambled +
                       ",2\n"
                       "damaged=" +
                       scrambled.substr(0, scrambled.size() - 2) + "\n";
    temp_dir dir;
    inifile f;
    ASSERT_EQ(parse_bytes(dir, text, f), 0);
    // Only the last parameter of an item is unscrambled, quoted or not: notlast keeps the
    // scrambled text because ,2 follows it. A scrambled text two characters short cannot be turned
    // back and becomes empty, while the open still succeeds.
    EXPECT_EQ(dump_tree(f), "[A]\n"
                            "last#256: <1> <secret>\n"
                            "quoted#257: q<secret>\n"
                            "notlast#258: <" +
                                scrambled +
                                "> <2>\n"
                                "damaged#259: <>\n");
}

TEST_F(IniParse, MissingFile) {
    inifile f;
    EXPECT_EQ(f.open(path("nope.ini").c_str()), ERR_CANNOT_OPEN);
    // POSIX lets a directory be opened for reading, so a successful open call alone would not show
    // that the path is unusable.
    EXPECT_EQ(f.open(root().c_str()), ERR_CANNOT_OPEN) << "a directory is no ini file";
    EXPECT_EQ(log_text(), "");
}

TEST_F(IniParse, BinaryFormRoundTripAndDamage) {
    temp_dir dir;
    inifile src;
    ASSERT_EQ(parse_bytes(dir,
                          "[Colors]\nbytes=1,2,255\nwords=1,2,300\nhex=00ff,z\n"
                          "text=\"a,b\",-5\n[Second]\nk=v\n",
                          src),
              0);
    std::string bin = dir.file("tree.bin");
    ASSERT_EQ(src.write_binary(bin.c_str()), 0);
    std::string bytes = read_file(bin);
    ASSERT_GT(bytes.size(), 4u);
    // The text form starts with the line feed before the first header, 0A hex, and inverting its
    // bits gives F5.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xF5) << "an inverted line feed";

    inifile back;
    ASSERT_EQ(back.open(bin.c_str()), 0);
    // Quoting is left out of the comparison because the packed form can change it: 00ff is bare in
    // the source but comes back from a hex run as a quoted text.
    EXPECT_EQ(dump_tree(back, false), dump_tree(src, false));

    // One flipped content byte, anywhere, is refused and nothing is parsed;
    // the first byte too, although the file then no longer looks binary.
    for (size_t pos : {size_t(0), size_t(1), bytes.size() / 2, bytes.size() - 5}) {
        std::string damaged = bytes;
        damaged[pos] = static_cast<char>(damaged[pos] ^ 0x01);
        std::string p = dir.file("damaged.bin");
        write_text_file(p, damaged);
        inifile f;
        EXPECT_EQ(f.open(p.c_str()), ERR_NOT_FOUND) << pos;
        EXPECT_EQ(f.get_first_section(), nullptr) << pos;
    }
    EXPECT_NE(log_text().find("ERROR:\ninifile::open: wrong crc\n"), std::string::npos);
    // 0A and 5B are the codes of a line feed and of [, with which a text file may well begin. Such
    // a file no longer carries the binary mark, yet it has to be refused and not parsed as text.
    for (unsigned char first : {0x00, 0x0A, 0x5B, 0xF4}) {
        std::string damaged = bytes;
        damaged[0] = static_cast<char>(first);
        inifile f;
        EXPECT_EQ(parse_bytes(dir, damaged, f), ERR_NOT_FOUND) << int(first);
        EXPECT_EQ(f.get_first_section(), nullptr) << int(first);
    }

    // A text file that happens to begin with 0xF5, and one too short for a
    // checksum, fail the same way.
    inifile f;
    EXPECT_EQ(parse_bytes(dir, "\xF5[A]\nk=1\n", f), ERR_NOT_FOUND);
    EXPECT_EQ(parse_bytes(dir, "\xF5\x01", f), ERR_NOT_FOUND);
    EXPECT_EQ(f.get_first_section(), nullptr);
}

} // namespace

// The ini writers: exact bytes of the text and packed forms, refusal of
// values the reader would split, and the safe replacement of the file.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <vector>

#include "common/test_env.h"
#include "foundation/errors.h"
#include "foundation/ini.h"
#include "foundation/inifile.h"
#include "foundation/support.h"
#include "test_ini_dump.h"

namespace {

// Builds trees through ini_class or parses them from bytes, writes them in the text or the binary
// form, and checks the exact bytes, the tree read back, or the refusal. The rule behind most cases
// is that the reader must get back what was added, so a value is quoted, escaped, scrambled again
// or left unpacked as needed, and a name or value for which nothing helps makes the write fail.
// The remaining cases look at the file itself: its mode and owner, links at its name, and the old
// content after a failed write.
class IniWrite : public gj_root_fixture {
  protected:
    // ini written in the text or the binary form and opened again into back:
    // the first parameter of its first item, or null.
    const iniparam* round_trip(ini_class& ini, int binary, inifile& back) {
        std::string p = path(binary ? "etc/r.bin" : "etc/r.ini");
        inifile* f = ini.get_file();
        int rc = binary ? f->write_binary(p.c_str()) : f->write_text(p.c_str());
        EXPECT_EQ(rc, 0);
        // The pointer returned lies inside the tree of back, which is why the caller supplies back
        // and has to keep it while the parameter is in use.
        if (rc != 0 || back.open(p.c_str()) != 0 || !back.get_first_section() ||
            !back.get_first_section()->get_first_item())
            return nullptr;
        return back.get_first_section()->get_first_item()->get_first_param();
    }
};

const std::string data_dir = GJ_TEST_DATA_DIR "/ini/";

// Names that begin with a dot are left out, . and .. among them, and a directory that cannot be
// opened counts as 0.
int entries_in(const std::string& dir) {
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n;
}

TEST_F(IniWrite, TextFormExactBytes) {
    ini_class ini;
    ASSERT_EQ(ini.create(), 0);
    ASSERT_EQ(ini.add_section("A"), 0);
    ASSERT_EQ(ini.add_item("k"), 0);
    ASSERT_EQ(ini.add_param_int(1), 0);
    ASSERT_EQ(ini.add_param_string("x"), 0);
    std::string out;
    // The second argument chooses the form, 0 for text and 1 for packed runs; the result goes into
    // a string, so no file is involved yet.
    ASSERT_EQ(ini.get_file()->format(out, 0), 0);
    EXPECT_EQ(out, "\n[A]\nk=1,\"x\"\n");

    std::string p = path("etc/a.ini");
    ASSERT_EQ(ini.write(p.c_str()), 0);
    EXPECT_EQ(read_file(p), out);
}

TEST_F(IniWrite, GoldenFileIsWrittenBackAndReadsTheSame) {
    inifile f;
    ASSERT_EQ(f.open((data_dir + "golden.ini").c_str()), 0);
    std::string p = path("etc/golden.ini");
    ASSERT_EQ(f.write_text(p.c_str()), 0);
    EXPECT_EQ(read_file(p), read_file(data_dir + "golden.written"));

    inifile back;
    ASSERT_EQ(back.open(p.c_str()), 0);
    EXPECT_EQ(dump_tree(back), dump_tree(f));
}

TEST_F(IniWrite, QuotedTextEscapesAndRoundTrip) {
    const char* text = "a\"b\\c\nd;e,f";
    ini_class ini;
    ASSERT_EQ(ini.create(), 0);
    ini.add_section("S");
    ini.add_item("t");
    ini.add_param_string(text);
    std::string p = path("etc/q.ini");
    ASSERT_EQ(ini.write(p.c_str()), 0);
    // The quote, the backslash and the line feed become escapes, while ; and , need none because
    // the quotes around the text protect them.
    EXPECT_EQ(read_file(p), "\n[S]\nt=\"a\\\"b\\\\c\\nd;e,f\"\n");
    ini_class back;
    ASSERT_EQ(back.open(p.c_str()), 0);
    ASSERT_EQ(back.select_section("S"), 0);
    EXPECT_STREQ(back.getitemstring("t"), text);
}

TEST_F(IniWrite, PackedFormExactBytes) {
    struct packed_case {
        const char* what;
        // The list ends at the first null pointer, so at most three parameters fit.
        const char* params[4];
        bool quoted;
        std::string bytes;
    };
    // Bare numbers are packed as tightly as the largest allows: 255 still fits a byte, so 1,2,255
    // becomes 01, the count 03 and three bytes, while 300 turns the whole run into words: 02, the
    // count 00 03, then 00 01, 00 02 and 01 2c. No run is used where the same text would not come
    // back: 007 would return as 7, and a quoted 12 would lose the quotes that mark it as text.
    // Lengths are given where the expected bytes hold a NUL.
    const packed_case cases[] = {
        {"bytes", {"1", "2", "255"}, false, std::string("k=\x01\x03\x01\x02\xff\n")},
        {"words",
         {"1", "2", "300"},
         false,
         std::string("k=\x02\x00\x03\x00\x01\x00\x02\x01\x2c\n", 12)},
        {"hex text and plain text", {"00ff", "z"}, false, std::string("k=\x06\x02\x00\xff,z\n", 9)},
        {"negative numbers stay text", {"-5", "7"}, false, "k=-5,7\n"},
        {"quoted texts stay quoted", {"a b", "c"}, true, "k=\"a b\",\"c\"\n"},
        {"quoted digits and dashes stay text",
         {"2026-03-09", "12", "-5"},
         true,
         "k=\"2026-03-09\",\"12\",\"-5\"\n"},
        {"numbers with leading zeros stay text", {"007", "1"}, false, "k=007,1\n"},
    };
    for (const packed_case& c : cases) {
        inifile f;
        std::string src = "[A]\nk=";
        for (int i = 0; c.params[i]; ++i) {
            if (i)
                src += ",";
            src += c.quoted ? "\"" + std::string(c.params[i]) + "\"" : c.params[i];
        }
        temp_dir dir;
        ASSERT_EQ(parse_bytes(dir, src + "\n", f), 0) << c.what;
        std::string out;
        ASSERT_EQ(f.format(out, 1), 0) << c.what;
        EXPECT_EQ(out, "\n[A]\n" + c.bytes) << c.what;
    }
}

TEST_F(IniWrite, EveryTextReadsBackAsWritten) {
    // Texts that the text form would split or change unless written with
    // quotes, and that the binary form's packed runs must keep as texts.
    const char* texts[] = {"a,b",        "x;y", "\"lead", " blank", "trail ",
                           "2026-03-09", "12",  "007",    "-"};
    ini_class ini;
    ASSERT_EQ(ini.create(), 0);
    ASSERT_EQ(ini.add_section("A"), 0);
    for (const char* t : texts) {
        // All items share the name k. Duplicates stay separate items in the order of the calls, so
        // the check below walks the tree; a lookup by name would reach only the first.
        ASSERT_EQ(ini.add_item("k"), 0);
        ASSERT_EQ(ini.add_param_string(t), 0);
    }
    inifile* f = ini.get_file();
    for (int binary = 0; binary < 2; ++binary) {
        std::string p = path(binary ? "etc/a.bin" : "etc/a.ini");
        ASSERT_EQ(binary ? f->write_binary(p.c_str()) : f->write_text(p.c_str()), 0);
        inifile back;
        ASSERT_EQ(back.open(p.c_str()), 0);
        std::vector<std::string> got;
        for (iniitem* i = back.get_first_section()->get_first_item(); i; i = i->get_next()) {
            int n = 0;
            for (iniparam* q = i->get_first_param(); q; q = q->get_next())
                ++n;
            // A bare a,b would come back as the two parameters a and b; the count shows such a
            // split, as got keeps only the first text.
            EXPECT_EQ(n, 1) << i->get_first_param()->get_text();
            got.push_back(i->get_first_param()->get_text());
        }
        EXPECT_EQ(got, std::vector<std::string>(std::begin(texts), std::end(texts))) << binary;
    }
}

// Found by the ini fuzz target: an empty last parameter after a comma
// ("x," in the text form) read back as no parameter at all.
TEST_F(IniWrite, EmptyLastParameterIsKept) {
    ini_class ini;
    ASSERT_EQ(ini.create(), 0);
    ASSERT_EQ(ini.add_section("A"), 0);
    ASSERT_EQ(ini.add_item("k"), 0);
    ASSERT_EQ(ini.add_param_string("x"), 0);
    ASSERT_EQ(ini.add_param_string(""), 0);
    for (int binary = 0; binary < 2; ++binary) {
        inifile back;
        const iniparam* q = round_trip(ini, binary, back);
        ASSERT_NE(q, nullptr);
        EXPECT_STREQ(q->get_text(), "x");
        ASSERT_NE(q->get_next(), nullptr) << binary;
        EXPECT_STREQ(q->get_next()->get_text(), "") << binary;
    }
}

// Found by the ini fuzz target: a plain text that begins with the scrambled
// mark ("k=$&y," reads "$&y" plain, as it is not the last parameter) was
// written as the last parameter, where the reader unscrambles it: it came
// back empty.
TEST_F(IniWrite, PlainLastParameterWithTheScrambledMarkStaysPlain) {
    // Each text starts with the mark and is the only, and so the last, parameter of its item,
    // where a marked text would be unscrambled. The one with a comma has to come through unsplit
    // as well.
    const std::string texts[] = {"$&y a b", "$&", "$&with,comma", "$&0123456789abcdef"};
    for (const std::string& text : texts) {
        ini_class ini;
        ASSERT_EQ(ini.create(), 0);
        ASSERT_EQ(ini.add_section("A"), 0);
        ASSERT_EQ(ini.add_item("k"), 0);
        ASSERT_EQ(ini.add_param_string(text.c_str()), 0);
        for (int binary = 0; binary < 2; ++binary) {
            inifile back;
            const iniparam* q = round_trip(ini, binary, back);
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(std::string(q->get_text()), text) << binary;
            EXPECT_FALSE(q->is_scrambled()) << text;
            EXPECT_EQ(q->get_next(), nullptr) << text;
        }
    }
}

TEST_F(IniWrite, ScrambledValueStaysScrambledAndWhole) {
    // An unquoted scrambled value whose plain text holds separators: written
    // back, it is scrambled again, so the next read neither splits it nor
    // finds the plain text in the file.
    const char* plains[] = {"pass,word", "pa;ss", "plain"};
    for (const char* plain : plains) {
        std::string scrambled = support_object->cryptstring(plain);
        std::string p = path("etc/glimmerjet.cfg");
        write_text_file(p, "\n[glimm1]\nPassword=" + scrambled + "\n");
        inifile f;
        ASSERT_EQ(f.open(p.c_str()), 0);
        ASSERT_EQ(f.write_text(p.c_str()), 0);
        std::string written = read_file(p);
        EXPECT_EQ(written.find(plain), std::string::npos) << plain;
        EXPECT_NE(written.find("Password=\"$&"), std::string::npos) << written;
        inifile back;
        ASSERT_EQ(back.open(p.c_str()), 0);
        // The flags are left out because the value was bare in the first file and is quoted in the
        // second.
        EXPECT_EQ(dump_tree(back, false), "[glimm1]\nPassword#256: <" + std::string(plain) + ">\n")
            << plain;
    }
}

TEST_F(IniWrite, LineEndsThatHaveNoEscapeAreRefused) {
    // Without the refusal, a value holding CR and "[glimm5]" would come back
    // as a new section on the next read.
    struct bad_case {
        const char* what;
        const char* section;
        const char* item;
        const char* value;
    };
    // A line feed inside a value has an escape and is allowed, but carriage return and form feed
    // have none. Names are written without escapes, so a line feed is refused there too. The
    // refusal is expected from write, not from the add calls.
    const bad_case cases[] = {
        {"CR in a value", "glimm1", "Password", "pw\r[glimm5]"},
        {"FF in a value", "glimm1", "Name", "a\fb"},
        {"LF in a section name", "glimm1\n[x]", "Name", "v"},
        {"CR in a section name", "glimm1\r", "Name", "v"},
        {"LF in an item name", "glimm1", "Name\nk", "v"},
        {"FF in an item name", "glimm1", "Na\fme", "v"},
    };
    std::string p = path("etc/glimmerjet.cfg");
    write_text_file(p, "\n[glimm1]\nName=old\n");
    for (const bad_case& c : cases) {
        ini_class ini;
        ASSERT_EQ(ini.create(), 0);
        ini.add_section(c.section);
        ini.add_item(c.item);
        ini.add_param_string(c.value);
        EXPECT_EQ(ini.write(p.c_str()), ERR_INVALID) << c.what;
        EXPECT_EQ(read_file(p), "\n[glimm1]\nName=old\n") << c.what;
    }
    EXPECT_EQ(entries_in(path("etc")), 2) << "system.cfg and the old file, no temporary files";
    EXPECT_NE(log_text().find("ERROR:\ninifile::write: line break in item Password of section "
                              "glimm1 cannot be written\n"),
              std::string::npos);
    // A name logged with its line feed could pass for a log line of its own.
    EXPECT_EQ(log_text().find("glimm1\n[x]"), std::string::npos) << "refused names are not logged";
}

TEST_F(IniWrite, NamesTheReaderCannotGiveBackAreRefusedAndNamed) {
    struct name_case {
        const char* section;
        const char* item;
        const char* logged; // the refusal's message, or null: the tree reads back
    };
    // A section name cannot hold ], which closes the header, or ;, which starts a comment. An item
    // name cannot hold = or ;, begin with [, or have a blank at either end. Elsewhere these
    // characters do no harm: a section name may hold = and outer blanks, an item name may hold [x]
    // further in, and even two empty names read back. Bytes that cannot be printed appear in the
    // message as escapes such as \x06.
    const name_case cases[] = {
        {"", "=\x06\xd0", "the name of item =\\x06\\xd0 of section  cannot be read back"},
        {" k ey =a b \xab?\x10", "k", nullptr},
        {"a]b", "k", "the name of section a]b cannot be read back"},
        {"a;b", "k", "the name of section a;b cannot be read back"},
        {"s", "a=b", "the name of item a=b of section s cannot be read back"},
        {"s", "a;b", "the name of item a;b of section s"},
        {"s", " k", "the name of item  k of section s"},
        {"s", "k ", "the name of item k  of section s"},
        {"s", "[k", "the name of item [k of section s"},
        {"s", ";k", "the name of item ;k of section s"},
        {"", "", nullptr},
        {" [x ", "k [x] \"\x06", nullptr},
    };
    const std::string p = path("etc/glimmerjet.cfg");
    for (const name_case& c : cases) {
        SCOPED_TRACE(std::string("[") + c.section + "] " + c.item);
        // An accepted case overwrites the file, so each case puts the old content back for the
        // comparison after a refusal.
        write_text_file(p, "\n[glimm1]\nName=old\n");
        ini_class ini;
        ASSERT_EQ(ini.create(), 0);
        ASSERT_EQ(ini.add_section(c.section), 0);
        ASSERT_EQ(ini.add_item(c.item), 0);
        ASSERT_EQ(ini.add_param_string("v"), 0);
        if (c.logged) {
            EXPECT_EQ(ini.write(p.c_str()), ERR_INVALID);
            EXPECT_EQ(read_file(p), "\n[glimm1]\nName=old\n");
            EXPECT_NE(log_text().find(std::string("inifile::write: ") + c.logged),
                      std::string::npos);
            continue;
        }
        for (int binary : {0, 1}) {
            ASSERT_EQ(binary ? ini.get_file()->write_binary(p.c_str()) : ini.write(p.c_str()), 0);
            ini_class back;
            ASSERT_EQ(back.open(p.c_str()), 0) << binary;
            // No section is current after open, so first_section has to run before first_item, and
            // that before first_param.
            ASSERT_STREQ(back.first_section(), c.section);
            ASSERT_STREQ(back.first_item(), c.item);
            EXPECT_STREQ(back.first_param(), "v");
        }
    }
}

TEST_F(IniWrite, FileModes) {
    ini_class ini;
    ASSERT_EQ(ini.create(), 0);
    ini.add_section("A");
    std::string fresh = path("etc/new.ini");
    ASSERT_EQ(ini.write(fresh.c_str()), 0);
    EXPECT_EQ(file_mode(fresh), 0644);

    std::string kept = path("etc/kept.ini");
    write_text_file(kept, "old");
    // An existing file hands its mode on to the new content. 0640 differs from the 0644 of a new
    // file, so the check can tell the two apart.
    chmod(kept.c_str(), 0640);
    ASSERT_EQ(ini.write(kept.c_str()), 0);
    EXPECT_EQ(file_mode(kept), 0640);
    EXPECT_EQ(read_file(kept), "\n[A]\n");

    // The owner and group of a file another user owns stay (as root).
    if (getuid() == 0) {
        std::string theirs = path("etc/theirs.ini");
        write_text_file(theirs, "old");
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
        ASSERT_EQ(ini.write(theirs.c_str()), 0);
        struct stat st;
        ASSERT_EQ(stat(theirs.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }

    // A link planted at the name gives neither its target's mode nor owner.
    for (mode_t victim_mode : {0600, 0666}) {
        // Neither mode in the list is 0644, so a mode copied from the link's target would show,
        // whether narrower or wider.
        std::string victim = path("victim.ini");
        write_text_file(victim, "victim");
        chmod(victim.c_str(), victim_mode);
        if (getuid() == 0) {
            ASSERT_EQ(chown(victim.c_str(), 65534, 65534), 0);
        }
        std::string link = path("etc/link.ini");
        // In the second round the name holds the regular file left by the first, and symlink fails
        // if the name exists. In the first round there is nothing to remove, and the result is
        // ignored.
        unlink(link.c_str());
        ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
        ASSERT_EQ(ini.write(link.c_str()), 0);
        struct stat st;
        // lstat looks at the name itself; stat would follow a link that was still there and report
        // the victim instead. A regular file here shows that the write replaced the link.
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0644u) << victim_mode;
        EXPECT_EQ(st.st_uid, geteuid()) << victim_mode;
        EXPECT_EQ(read_file(victim), "victim");
    }

    std::string secret = path("etc/secret.ini");
    ASSERT_EQ(ini.write(secret.c_str(), 0600), 0);
    EXPECT_EQ(file_mode(secret), 0600);
}

TEST_F(IniWrite, OpenFailureIsLoggedWithThePath) {
    ini_class ini;
    EXPECT_EQ(ini.write(path("etc/x.ini").c_str()), ERR_INVALID) << "nothing open";
    ASSERT_EQ(ini.create(), 0);
    std::string p = path("missing/dir/x.ini");
    EXPECT_EQ(ini.write(p.c_str()), ERR_CANNOT_OPEN);
    EXPECT_NE(log_text().find("ERROR:\ninifile::write: could not open output file\n" + p + "\n"),
              std::string::npos);
    inifile f;
    EXPECT_EQ(f.write_binary(p.c_str()), ERR_CANNOT_OPEN);
}

TEST_F(IniWrite, WriteErrorKeepsTheOldFile) {
    // A file-size limit makes the write fail half-way (EFBIG).
    ini_class ini;
    ASSERT_EQ(ini.create(), 0);
    ini.add_section("Big");
    ini.add_item("k");
    // 8192 characters are twice the limit of 4096 set below, so the content cannot be written in
    // full.
    ini.add_param_string(std::string(8192, 'x').c_str());
    std::string p = path("etc/big.ini");
    write_text_file(p, "\n[Old]\nk=1\n");

    int rc;
    {
        // The limit object lives only inside this block, so it is gone before the checks read the
        // file and the log; rc is declared outside to outlast it.
        file_size_limit limit(4096);
        rc = ini.write(p.c_str());
    }

    EXPECT_EQ(rc, ERR_SYSCALL);
    EXPECT_EQ(read_file(p), "\n[Old]\nk=1\n");
    EXPECT_EQ(entries_in(path("etc")), 2) << "the temporary file is removed";
    EXPECT_NE(log_text().find("ERROR:\ninifile::write: could not write output file\n" + p + "\n"),
              std::string::npos);
}

} // namespace

namespace {

TEST_F(IniWrite, CommentLinesAreKeptOnlyWhenAsked) {
    const std::string text = "; head 1\n  ; head 2\n\n[A]\n; before k\nk=1 ; trailing\n"
                             "x\n;before B\n[B]\nm=\"v\"\n; at the end\n";
    const std::string p = path("etc/c.ini");
    write_text_file(p, text);
    ini_class ini;
    ASSERT_EQ(ini.open(p.c_str(), INI_OPEN_KEEP_COMMENTS), 0);
    ini.select_section("A");
    ini.select_item("k");
    ini.add_item("new"); // after k, no comment of its own
    ini.add_param_int(2);
    const std::string kept = path("etc/kept.ini");
    ASSERT_EQ(ini.write(kept.c_str()), 0);
    // Whole-line comments stand before the section or item they preceded
    // (the blanks before ";" go, the rest is the line as it was); the
    // comment after a value and the line without "=" are not kept.
    EXPECT_EQ(read_file(kept), "\n; head 1\n; head 2\n[A]\n; before k\nk=1\nnew=2\n\n;before B\n"
                               "[B]\nm=\"v\"\n; at the end\n");
    ini.close();
    // Read back, the tree is the same with or without the comments.
    inifile a, b;
    ASSERT_EQ(a.open(kept.c_str()), 0);
    ASSERT_EQ(b.open(kept.c_str(), INI_OPEN_KEEP_COMMENTS), 0);
    // The dump walks sections, items and parameters, so a comment stored as one of these would
    // show up as a difference.
    EXPECT_EQ(dump_tree(a), dump_tree(b));
    // Other files are written as before: without the option nothing is kept.
    ASSERT_EQ(ini.open(p.c_str()), 0);
    ASSERT_EQ(ini.write(kept.c_str()), 0);
    EXPECT_EQ(read_file(kept), "\n[A]\nk=1\n\n[B]\nm=\"v\"\n");
}

TEST_F(IniWrite, ALinkIsRefusedWhenAsked) {
    const std::string target = path("etc/target.ini"), link_path = path("etc/link.ini");
    write_text_file(target, "[A]\nk=1\n");
    ASSERT_EQ(symlink(target.c_str(), link_path.c_str()), 0);
    ini_class ini;
    // The link leads to a valid file, so the refusal comes from the link alone and not from a
    // missing target.
    EXPECT_EQ(ini.open(link_path.c_str(), INI_OPEN_NO_LINK), ERR_CANNOT_OPEN);
    EXPECT_FALSE(ini.is_open());
    EXPECT_EQ(ini.open(target.c_str(), INI_OPEN_NO_LINK), 0);
    EXPECT_EQ(ini.open(link_path.c_str()), 0) << "other files follow links as before";
}

} // namespace

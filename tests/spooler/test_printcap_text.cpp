// The printcap file as text: the block the package writes, the rewrite that
// keeps foreign lines and moves the "lp" alias, and the reader of foreign
// entries, checked against golden files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_env.h"
#include "spooler/printcap_text.h"

namespace {

const char spool[] = "/var/spool/lpd";
const char filters[] = "/usr/lib/glimmerjet/filters";

const printcap_queue stylus = {"stylus", "glimm1", "Stylus Color", "device", "/dev/usb/lp0",
                               "",       ""};
const printcap_queue laser = {"laser",    "glimm2",    "Office Laser", "remote",
                              "/dev/lp9", "printhost", "queue1"};

// The block of the golden files: stylus (the default, on its device) and a
// remote laser.
std::string golden_block() {
    std::string block;
    printcap_append_header(block);
    printcap_append_entry(block, stylus, spool, filters, true, PRINTCAP_MAIN);
    printcap_append_entry(block, stylus, spool, filters, false, PRINTCAP_RAW);
    printcap_append_entry(block, laser, spool, filters, false, PRINTCAP_MAIN);
    printcap_append_entry(block, laser, spool, filters, false, PRINTCAP_REMOTE);
    printcap_append_footer(block);
    return block;
}

std::string golden(const std::string& name) {
    std::string text = read_file(std::string(GJ_TEST_DATA_DIR) + "/printcap/" + name);
    const std::string mark = "@VERSION@";
    for (size_t at; (at = text.find(mark)) != std::string::npos;)
        text.replace(at, mark.size(), GJ_VERSION_TEXT);
    return text;
}

std::string rewrite(const std::string& in) {
    return printcap_rewrite(in.data(), in.size(), "stylus", "Stylus Color", golden_block());
}

} // namespace

TEST(printcap_text, block_has_the_entries_of_each_kind) {
    EXPECT_EQ(golden("block.out"), golden_block());
}

TEST(printcap_text, rewrite_matches_golden_files) {
    const char* const cases[] = {"no_block",   "plain_lp_noeol", "mixed_case_block",
                                 "lp_aliases", "continuation",   "begin_without_end",
                                 "empty"};
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        std::string in =
            std::string(name) == "empty" ? std::string() : golden(std::string(name) + ".in");
        std::string out = rewrite(in);
        EXPECT_EQ(golden(std::string(name) + ".out"), out);
        // A second rewrite of the result changes nothing.
        EXPECT_EQ(out, rewrite(out));
    }
}

TEST(printcap_text, rewrite_without_default_still_renames_lp) {
    std::string in = "lp:lp=/dev/lp0:\nlp|a|b:lp=/dev/lp1:\n";
    EXPECT_EQ("lp-old:lp=/dev/lp0:\na|b:lp=/dev/lp1:\nBLOCK\n",
              printcap_rewrite(in.data(), in.size(), nullptr, "", "BLOCK\n"));
}

TEST(printcap_text, foreign_entries_read_back) {
    struct expected {
        const char* file;
        const char* short_name;
        const char* name;
        const char* device;
        const char* spooldir;
        bool is_default;
    };
    const expected table[] = {
        {"no_block.in", "oldlaser", "HP LaserJet", "/dev/lp0", "/var/spool/lpd/oldlaser", true},
        {"no_block.in", "", "plotter", "/dev/ttyS1", "/var/spool/lpd/plotter", false},
        {"plain_lp_noeol.in", "", "", "/dev/lp1", "/var/spool/lpd/lp", true},
        {"mixed_case_block.in", "office", "Office printer", "", "/var/spool/lpd/office", false},
        {"mixed_case_block.in", "", "plotter", "/dev/ttyS1", "/var/spool/lpd/plotter", false},
        {"lp_aliases.in", "first", "First printer", "/dev/lp0", "", true},
        {"lp_aliases.in", "second", "Second printer", "/dev/lp1", "", true},
        {"lp_aliases.in", "third", "Third printer", "/dev/lp2", "", true},
        {"lp_aliases.in", "Stylus", "Stylus Color", "/dev/lp3", "", false},
        {"lp_aliases.in", "", "stylus", "/dev/lp4", "", false},
        {"lp_aliases.in", "stylus", "Other stylus", "/dev/lp5", "", false},
        {"lp_aliases.in", "", "", "/dev/lp6", "", true},
        {"lp_aliases.in", "LP", "upper", "/dev/lp7", "", false}, // "LP" is no alias when read
        {"continuation.in", "laser", "Laser printer", "/dev/usb/lp0", "/var/spool/lpd/laser", true},
        {"continuation.in", "remote", "Remote queue", "", "/var/spool/lpd/remote", false},
        {"continuation.in", "Last", "last", "/dev/null", "/var/spool/lpd/last", false},
        {"begin_without_end.in", "before", "Before the block", "/dev/lp0", "/var/spool/lpd/before",
         false},
        {"begin_without_end.in", "after", "After the block", "/dev/lp1", "/var/spool/lpd/after",
         false},
        {"begin_without_end.in", "", "plotter", "/dev/ttyS1", "/var/spool/lpd/plotter", false},
    };
    std::vector<std::string> files;
    for (const expected& e : table) {
        if (files.empty() || files.back() != e.file)
            files.push_back(e.file);
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::string text = golden(file);
        std::vector<printcap_parsed_entry> entries =
            printcap_foreign_entries(text.data(), text.size());
        size_t i = 0;
        for (const expected& e : table) {
            if (file != e.file)
                continue;
            ASSERT_LT(i, entries.size());
            printcap_entry_names names = printcap_split_names(entries[i].names);
            EXPECT_EQ(e.short_name, names.short_name) << entries[i].names;
            EXPECT_EQ(e.name, names.name) << entries[i].names;
            EXPECT_EQ(e.device, entries[i].device) << entries[i].names;
            EXPECT_EQ(e.spooldir, entries[i].spooldir) << entries[i].names;
            EXPECT_EQ(e.is_default, names.is_default) << entries[i].names;
            ++i;
        }
        EXPECT_EQ(i, entries.size());
    }
}

TEST(printcap_text, names_split_by_the_default_alias_rules) {
    struct row {
        const char* names;
        const char* short_name;
        const char* name;
        bool is_default;
    };
    const row rows[] = {
        {"lp|laser|Laser printer", "laser", "Laser printer", true},
        {"laser|lp|Laser printer", "laser", "Laser printer", true},
        {"laser|Laser printer|lp", "laser", "Laser printer", true},
        {"laser", "", "laser", false},
        {"abc|xyz", "xyz", "abc", false}, // same length: the second is the short name
        {"a|bb|cc|lp", "a", "bb", false}, // a fourth name is ignored
        {"", "", "", false},
    };
    for (const row& r : rows) {
        printcap_entry_names n = printcap_split_names(r.names);
        EXPECT_EQ(r.short_name, n.short_name) << r.names;
        EXPECT_EQ(r.name, n.name) << r.names;
        EXPECT_EQ(r.is_default, n.is_default) << r.names;
    }
}

TEST(printcap_text, values_that_would_add_capabilities_are_refused) {
    struct row {
        const char* device;
        const char* server;
        const char* printer;
        const char* connection;
        const char* bad;
    };
    const row rows[] = {
        {"/dev/usb/lp0", "host", "queue", "device", nullptr},
        {"/dev/lp0:if=/tmp/evil", "", "", "device", "device name"},
        {"/dev/lp0\\", "", "", "device", "device name"},
        {"/dev/lp0\n\t:if=/tmp/evil:", "", "", "device", "device name"},
        {"/dev/lp0:if=/tmp/evil", "host", "queue", "remote", nullptr}, // not written for remote
        {"", "host:if=/tmp/evil", "queue", "remote", "remote server"},
        {"", "host", "queue\r", "remote", "remote printer"},
        {"", "host", "que\\ue", "Remote", "remote printer"},
    };
    for (const row& r : rows) {
        printcap_queue q = {"s", "glimm1", "S", r.connection, r.device, r.server, r.printer};
        const char* bad = printcap_find_bad_value(q, spool, filters);
        EXPECT_STREQ(r.bad, bad) << r.device << " " << r.server << " " << r.printer;
    }
    printcap_queue q = stylus;
    EXPECT_STREQ("spool directory", printcap_find_bad_value(q, "/var/spool:lpd", filters));
    EXPECT_STREQ("filter directory", printcap_find_bad_value(q, spool, "/usr/lib\\x"));
    EXPECT_STREQ("filter directory",
                 printcap_find_bad_value(laser, spool, "/usr/lib:x")); // remote too
}

TEST(printcap_text, entries_named_lp_keep_a_name_and_their_device) {
    // Taking "lp|" off these entries used to leave them without a name, a
    // comment or a continuation line, so the next read lost them or took a
    // capability for their name; "lp|lp|" kept one "lp" for the next
    // rewrite to take.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"lp|:lp=/dev/lp3:\n", "lp-old:lp=/dev/lp3:\n"},
        {"LP|\\\n\t:lp=/dev/lp3:\n", "lp-old\\\n\t:lp=/dev/lp3:\n"},
        {"lp||x:lp=/dev/lp3:\n", "lp-old|x:lp=/dev/lp3:\n"},
        {"lp|#x|Other:lp=/dev/lp3:\n", "lp-old|#x|Other:lp=/dev/lp3:\n"},
        {"lp|\tx:lp=/dev/lp3:\n", "lp-old|\tx:lp=/dev/lp3:\n"},
        {"lp|lp|x:lp=/dev/lp3:\n", "x:lp=/dev/lp3:\n"},
        {"|lp:\\\n\t:lp=/dev/lp3:\n", "lp-old:\\\n\t:lp=/dev/lp3:\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const std::string in = c.in;
        const std::string out = printcap_rewrite(in.data(), in.size(), nullptr, "", "BLOCK\n");
        EXPECT_EQ(std::string(c.out) + "BLOCK\n", out);
        // What was written is kept by the next rewrite.
        const std::string again = c.out;
        EXPECT_EQ(out, printcap_rewrite(again.data(), again.size(), nullptr, "", "BLOCK\n"));
        std::vector<printcap_parsed_entry> entries =
            printcap_foreign_entries(out.data(), out.size());
        ASSERT_FALSE(entries.empty());
        EXPECT_FALSE(entries[0].names.empty());
        EXPECT_EQ("/dev/lp3", entries[0].device);
    }
}

TEST(printcap_text, dangling_continuation_does_not_swallow_the_block) {
    std::string text = "last|Last:lp=/dev/null:\\\n" + golden_block() + "after:lp=/dev/lp1:\n";
    std::vector<printcap_parsed_entry> entries = printcap_foreign_entries(text.data(), text.size());
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("last|Last", entries[0].names);
    EXPECT_EQ("after", entries[1].names);
}

TEST(printcap_text, entries_are_read_as_lprng_reads_them) {
    // Each entry as "names device spooldir"; LPRng's `lpc client` reads the
    // same from each text.
    const struct {
        const char* text;
        std::vector<std::string> entries;
    } cases[] = {
        {"a:lp=/dev/x\\y:sd=/s:\n", {"a /dev/x\\y /s"}},   // a backslash inside a value
        {"a:lp=/dev/x\\:sd=/s:\n", {"a /dev/x\\:sd=/s "}}, // ... also before a ":"
        {"a|b\\:lp=/dev/x:\n", {"a|b\\ /dev/x "}},         // ... but not in the names
        {"a:lp=/dev/x\\\\\n", {"a /dev/x\\ "}},            // two at the end: one continues
        {"a:lp=/dev/x:\r\n", {"a /dev/x "}},               // a carriage return is white space
        {"a:lp=/dev/x:\\\r\nb:sd=/s:\n", {"a /dev/x /s"}}, // ... also after a continuation
        {"a:lp=/dev/x\\\n\n# c\n  y:\n",
         {"a /dev/x y "}},                               // joined over an empty line and a comment
        {" a | b :lp =/dev/x:\n", {"a|b /dev/x "}},      // names and keys trimmed
        {"\ba|\blp:lp=/dev/x:\n", {"\ba|\blp /dev/x "}}, // a backspace is part of a name
        {"a:lp=/dev/x:lp@:LP=/dev/y:\n", {"a  "}},       // the last "lp" counts; "LP" is another
        {"a:lp=/dev/x:\n# c\n\n  :lp=/dev/y:\n|z:sd=/s:\n", {"a /dev/y /s"}}, // added fields
        {":lp=/dev/x:\nb:lp=/dev/y:\n", {"b /dev/y "}}, // a line of fields with no entry
        {"|b:lp=/dev/x:\n", {"b /dev/x "}},             // ... the first line: an entry
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = c.text;
        std::vector<std::string> got;
        for (const printcap_parsed_entry& e : printcap_foreign_entries(text.data(), text.size()))
            got.push_back(e.names + " " + e.device + " " + e.spooldir);
        EXPECT_EQ(c.entries, got);
    }
}

TEST(printcap_text, rewrite_keeps_lines_as_lprng_reads_them) {
    // "@" stands for the block (default stylus). Each result is kept by the
    // next rewrite.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        // A continuation left open before the block is closed: its last
        // backslash goes, or becomes an empty field where a backslash
        // would still end the line.
        {"a:lp=/dev/x\\\\\n", "a:lp=/dev/x\\ :\n@"},
        {"a:lp=/dev/x:\\\r\n# c\n", "a:lp=/dev/x:\r\n# c\n@"},
        {"a:lp=/dev/x:\\\n\\\n", "a:lp=/dev/x:\\\n :\n@"},
        {"\\\n", "\n@"},
        {"a:lp=/dev/x:\\\n### BEGIN glimmerjet\n### END   glimmerjet\nb:lp=/dev/y:\\\n",
         "a:lp=/dev/x:\n@b:lp=/dev/y:\\\n"},
        // The alias goes after leading blanks, and stays there.
        {"  stylus|S:lp=/dev/x:\n", "  lp|stylus|S:lp=/dev/x:\n@"},
        {"  lp|x|y:lp=/dev/x:\n", "  x|y:lp=/dev/x:\n@"},
        {"stylus|lp\n", "lp|stylus\n@"},
        // Backspaces and backslashes inside names are part of them.
        {"\blp|x:lp=/dev/x:\n\bstylus:lp=/dev/y:\n", "\blp|x:lp=/dev/x:\n\bstylus:lp=/dev/y:\n@"},
        {"x|lp\\y:lp=/dev/x:\n", "x|lp\\y:lp=/dev/x:\n@"},
        {"\\|lp\n", "\\|lp-old\n@"},
        {"lp|\b### BEGIN glimmerjet\n", "lp-old|\b### BEGIN glimmerjet\n@"},
        // An entry keeps a name, so that its lines of fields stay its own.
        {"a:lp=/dev/x:\nlp|\n:lp=/dev/y:\n", "a:lp=/dev/x:\nlp-old\n:lp=/dev/y:\n@"},
        {"|lp|\r:lp=/dev/x:\n", "lp-old:lp=/dev/x:\n@"},
        // Only the first line of an entry holds names.
        {"a:\\\nlp:lp=/dev/x:\n", "a:\\\nlp:lp=/dev/x:\n@"},
        // Fields after an old block belong to its last entry and go with it.
        {"### BEGIN glimmerjet\nold|glimm1:lp=/dev/null:\n### END   glimmerjet\n"
         ":lp=/dev/evil:\\\nmore:\n# c\n|x:sd=/s:\nnext:lp=/dev/n:\n",
         "@# c\nnext:lp=/dev/n:\n"},
    };
    const std::string block = golden_block();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const std::string in = c.in;
        const std::string out = rewrite(in);
        std::string expected = c.out;
        expected.replace(expected.find('@'), 1, block);
        EXPECT_EQ(expected, out);
        EXPECT_EQ(out, rewrite(out));
    }
}

// Foreign entries that come to share a name through the rewrite clash; a
// name they shared before is the site's own affair.
TEST(printcap_text, foreign_entries_that_the_rewrite_makes_share_a_name_clash) {
    const std::string block = "### BEGIN glimmerjet\nown|glimm1|Own:lp=/dev/null:\n#\n"
                              "### END   glimmerjet\n";
    struct row {
        const char* old_text;
        const char* new_text;
        const char* clash; // null: none
    };
    const row rows[] = {
        {"lp-old:lp=/dev/lp3:\nlp:lp=/dev/lp5:\n", "lp-old:lp=/dev/lp3:\nlp-old:lp=/dev/lp5:\n",
         "lp-old"},
        {"a|x:lp=/dev/lp3:\nb|X:lp=/dev/lp5:\n", "a|x:lp=/dev/lp3:\nb|X:lp=/dev/lp5:\n", nullptr},
        {"a:lp=/dev/lp3:\nb:lp=/dev/lp5:\n", "a:lp=/dev/lp3:\nb|A:lp=/dev/lp5:\n", "A"},
        {"lp-old:lp=/dev/lp3:\nlp-old2:lp=/dev/lp5:\n",
         "lp-old:lp=/dev/lp3:\nlp-old2:lp=/dev/lp5:\n", nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.new_text);
        const std::string text = std::string(r.new_text) + block;
        const std::string old = r.old_text;
        std::string name, ours, theirs;
        const bool clash = printcap_names_clash(text.data(), text.size(), block, &name, &ours,
                                                &theirs, old.data(), old.size());
        EXPECT_EQ(r.clash != nullptr, clash);
        if (r.clash && clash) {
            EXPECT_EQ(r.clash, name);
        }
    }
}

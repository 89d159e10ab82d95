// The ini cursor: lookups, additions, removals and where the cursors stand.
#include <string>

#include "common/test_env.h"
#include "foundation/errors.h"
#include "foundation/ini.h"

namespace {

// Drives one ini_class through small trees and checks both what its cursor calls return and what
// reaches the file. A tree comes either from open_text, by way of a real file under the fixture
// root, or from create and the add calls, and written turns it back into text to compare. The
// section, item and parameter cursors are nested, and a call on a lower one needs the upper one
// set. So the tests pin down where each cursor stands after a failed lookup, an addition or a
// deletion, since the next call starts from there.
class IniCursor : public gj_root_fixture {
  protected:
    // The tree's buffer belongs to the support object, which goes first.
    void TearDown() override {
        // The member itself is destroyed only after TearDown has returned, so leaving the release
        // to its destructor would come too late.
        ini.close();
        gj_root_fixture::TearDown();
    }
    // Opens text written to a file of the root.
    void open_text(const std::string& text) {
        std::string p = path("etc/cursor.ini");
        write_text_file(p, text);
        ASSERT_EQ(ini.open(p.c_str()), 0);
    }
    std::string written() {
        std::string p = path("etc/out.ini");
        EXPECT_EQ(ini.write(p.c_str()), 0);
        return read_file(p);
    }
    ini_class ini;
};

const char three_sections[] = "[Driver]\nModule=Epson\nName=Stylus\nPaper=A4\n"
                              "[Second]\na=1,2\nb=3,4\n"
                              "[Third]\nz=9\n";

TEST_F(IniCursor, SectionLookups) {
    open_text(three_sections);
    EXPECT_EQ(ini.first_item(), nullptr) << "no section is current right after open";
    EXPECT_EQ(ini.select_section("DRIVER"), 0);
    EXPECT_STREQ(ini.first_item(), "Module");
    EXPECT_STREQ(ini.next_section(), "Second");
    EXPECT_STREQ(ini.next_section(), "Third");
    EXPECT_EQ(ini.next_section(), nullptr);
    EXPECT_STREQ(ini.first_item(), "z") << "the cursor stays on the last section";

    EXPECT_EQ(ini.select_section("missing"), ERR_NOT_FOUND);
    // Had the cursor stayed on Third, this step would return null; getting Second shows that it
    // stood on Driver.
    EXPECT_STREQ(ini.next_section(), "Second") << "a failed select goes back to the first";
    EXPECT_STREQ(ini.first_section(), "Driver");
}

TEST_F(IniCursor, ItemAndParameterLookups) {
    open_text(three_sections + std::string("[Fourth]\nKey=\nnum=12,x,-3\n"));
    ASSERT_EQ(ini.select_section("Driver"), 0);
    EXPECT_EQ(ini.select_item("name"), 0);
    EXPECT_STREQ(ini.first_param(), "Stylus");
    EXPECT_EQ(ini.next_param(), nullptr);
    EXPECT_STREQ(ini.next_item(), "Paper");
    // Ordinals start at 256 in the first section, so Paper, its third item, has 256 + 2 = 258.
    EXPECT_EQ(ini.get_item_ordinal(), 258);
    EXPECT_EQ(ini.next_item(), nullptr);
    EXPECT_STREQ(ini.first_param(), "A4") << "next_item at the end does not move";

    long value = 99;
    // The result 0 says only that the item has a parameter, not that its text is a number, so a
    // caller has to look at the value too.
    EXPECT_EQ(ini.getitemint("Paper", &value), 0);
    EXPECT_EQ(value, -1) << "a text that is no number reads as -1";

    ASSERT_EQ(ini.select_section("fourth"), 0);
    EXPECT_STREQ(ini.getitemstring("Key"), "") << "Key= holds one empty parameter";
    ASSERT_EQ(ini.select_item("num"), 0);
    ASSERT_EQ(ini.first_param_int(&value), 0);
    EXPECT_EQ(value, 12);
    ASSERT_EQ(ini.next_param_int(&value), 0);
    EXPECT_EQ(value, -1);
    ASSERT_EQ(ini.next_param_int(&value), 0);
    EXPECT_EQ(value, -3);
    EXPECT_EQ(ini.next_param_int(&value), ERR_NOT_FOUND);
}

TEST_F(IniCursor, LookupMessages) {
    open_text("[Driver]\nModule=Epson\n");
    ASSERT_EQ(ini.select_section("Driver"), 0);
    ini.set_name("prefs::select_config");
    EXPECT_EQ(ini.getitemstring("Name"), nullptr);
    long value = 7;
    EXPECT_EQ(ini.getitemint("Size", &value), ERR_NOT_FOUND);
    EXPECT_EQ(value, 7);
    // An item added without parameters differs from Key= read from a file: it has none at all, so
    // both lookups below fail although the item itself is found.
    ASSERT_EQ(ini.add_item("Bare"), 0);
    EXPECT_EQ(ini.getitemint("Bare", &value), ERR_NOT_FOUND);
    EXPECT_EQ(ini.getitemstring("Bare"), nullptr);
    // The string lookups log under an ERROR: line and the integer lookups log the bare message, so
    // the calls for Name, Size, Bare and Bare give a heading on the first and the last only.
    EXPECT_EQ(log_text(), "ERROR:\nprefs::select_config: item 'Name' not found\n"
                          "prefs::select_config: item 'Size' not found\n"
                          "prefs::select_config: param 'Bare' not found\n"
                          "ERROR:\nprefs::select_config: stringparam 'Bare' not found\n");

    // An item name with a format directive is logged as text.
    EXPECT_EQ(ini.getitemstring("%s%n"), nullptr);
    EXPECT_NE(log_text().find("item '%s%n' not found"), std::string::npos);
}

TEST_F(IniCursor, BuildingAFileKeepsTheOrderOfTheCalls) {
    ASSERT_EQ(ini.create(), 0);
    ASSERT_EQ(ini.add_section("A"), 0);
    ASSERT_EQ(ini.add_item("k"), 0);
    ASSERT_EQ(ini.add_param_int(-5), 0);
    ASSERT_EQ(ini.add_param_string("5"), 0);
    ASSERT_EQ(ini.add_param(), 0);
    ASSERT_EQ(ini.add_item("m"), 0);
    ASSERT_EQ(ini.add_param_int(1), 0);
    ASSERT_EQ(ini.set_param_int(2), 0);
    ASSERT_EQ(ini.add_section("B"), 0);
    // The empty last parameter is written quoted: bare, it would read back
    // as no parameter.
    EXPECT_EQ(written(), "\n[A]\nk=-5,\"5\",\"\"\nm=2\n\n[B]\n");

    // With no current section a new one goes first; in the middle it goes
    // after the cursor.
    ASSERT_EQ(ini.create(), 0);
    // The second create starts from an empty tree: once Z is deleted no section is left, neither A
    // nor B.
    ini.add_section("Z");
    ASSERT_EQ(ini.delete_section(), 0);
    EXPECT_EQ(ini.first_section(), nullptr);
    ini.add_section("C");
    ini.select_section("missing"); // cursor back on C
    ini.add_section("D");
    ini.first_section();
    // The cursor is on C with D behind it, so C2 lands between them: C, C2, D.
    ini.add_section("C2");
    EXPECT_EQ(written(), "\n[C]\n\n[C2]\n\n[D]\n");
}

TEST_F(IniCursor, DeletingMovesToThePreviousNode) {
    open_text("[S]\na=1\nb=2\nc=3\n[T]\nx=1\n");
    ASSERT_EQ(ini.select_section("S"), 0);
    ASSERT_EQ(ini.select_item("b"), 0);
    ASSERT_EQ(ini.delete_item(), 0);
    EXPECT_STREQ(ini.first_param(), "1") << "the cursor is on a";
    EXPECT_STREQ(ini.next_item(), "c");

    ASSERT_EQ(ini.select_item("a"), 0);
    // With b gone the list is a, c. Nothing stands before a, so deleting it moves the cursor
    // forward to c.
    ASSERT_EQ(ini.delete_item(), 0);
    EXPECT_STREQ(ini.first_param(), "3") << "first item removed: cursor on the new first";

    ASSERT_EQ(ini.select_section("T"), 0);
    ASSERT_EQ(ini.delete_section(), 0);
    EXPECT_STREQ(ini.first_item(), "c") << "the section before T is current";
    ASSERT_EQ(ini.delete_section(), 0);
    EXPECT_EQ(ini.first_section(), nullptr);
    // With the last section gone the tree is open but empty: deletions are refused, while a write
    // succeeds and gives an empty file.
    EXPECT_EQ(ini.delete_section(), ERR_INVALID);
    EXPECT_EQ(ini.delete_item(), ERR_INVALID);
    EXPECT_EQ(written(), "");
}

TEST_F(IniCursor, DeleteParam) {
    open_text("[S]\nk=1,2,3\n");
    ASSERT_EQ(ini.select_section("S"), 0);
    ASSERT_EQ(ini.select_item("k"), 0);
    // select_item has already put the parameter cursor on 1, so this single step reaches 2.
    ini.next_param();
    ASSERT_EQ(ini.delete_param(), 0);
    EXPECT_STREQ(ini.next_param(), "3") << "cursor on 1";
    ini.first_param();
    ASSERT_EQ(ini.delete_param(), 0);
    EXPECT_EQ(written(), "\n[S]\nk=3\n");
}

// The lower cursors never reach into a removed node or into another section:
// every step below would read freed memory (caught by the sanitizer build)
// or a foreign item if they did.
TEST_F(IniCursor, LowerCursorsNeverPointIntoRemovedOrForeignNodes) {
    open_text("[A]\na1=1,2\na2=3\n[B]\nb1=4,5\nb2=6\n");

    ASSERT_EQ(ini.select_section("B"), 0);
    ASSERT_EQ(ini.select_item("b1"), 0);
    ASSERT_EQ(ini.delete_section(), 0);
    // Section A is current after the deletion, but none of its items is; first_item has to set the
    // item cursor before item calls work again.
    EXPECT_EQ(ini.next_param(), nullptr);
    EXPECT_EQ(ini.next_item(), nullptr);
    EXPECT_EQ(ini.delete_item(), ERR_INVALID);
    EXPECT_STREQ(ini.first_item(), "a1") << "A is current";

    ASSERT_EQ(ini.select_item("a1"), 0);
    ASSERT_EQ(ini.delete_item(), 0);
    EXPECT_EQ(ini.next_param(), nullptr) << "the parameter cursor was in a1";
    EXPECT_EQ(ini.delete_param(), ERR_INVALID);
    EXPECT_STREQ(ini.first_param(), "3");

    // A failed select of a section leaves no item of another section current.
    open_text("[A]\na1=1,2\n[B]\nb1=4,5\nb2=6\n");
    ASSERT_EQ(ini.select_section("B"), 0);
    ASSERT_EQ(ini.select_item("b1"), 0);
    EXPECT_EQ(ini.select_section("missing"), ERR_NOT_FOUND);
    EXPECT_EQ(ini.next_item(), nullptr);
    EXPECT_EQ(ini.next_param(), nullptr);
    // The failed select left A current without a current item, and an item added in that state
    // goes to the front, so new comes before a1.
    ASSERT_EQ(ini.add_item("new"), 0);
    EXPECT_EQ(written(), "\n[A]\nnew=\na1=1,2\n\n[B]\nb1=4,5\nb2=6\n");

    // Within the first section a failed select keeps the item cursor.
    ASSERT_EQ(ini.select_item("a1"), 0);
    EXPECT_EQ(ini.select_section("missing"), ERR_NOT_FOUND);
    EXPECT_STREQ(ini.next_param(), "2");

    // A failed select of an item leaves no parameter of another item current.
    ASSERT_EQ(ini.select_section("B"), 0);
    ASSERT_EQ(ini.select_item("b2"), 0);
    EXPECT_EQ(ini.select_item("missing"), ERR_NOT_FOUND);
    EXPECT_EQ(ini.next_param(), nullptr);
    // The item cursor has gone back to the first item, b1, but its parameters become reachable
    // only through this call.
    EXPECT_STREQ(ini.first_param(), "4");
}

TEST_F(IniCursor, ClosedCursorAndOpenFailures) {
    EXPECT_EQ(ini.first_section(), nullptr);
    EXPECT_EQ(ini.select_section("A"), ERR_NOT_FOUND);
    EXPECT_EQ(ini.select_item("A"), ERR_NOT_FOUND);
    EXPECT_EQ(ini.getitemstring("A"), nullptr);
    EXPECT_EQ(ini.add_item("x"), ERR_INVALID);
    EXPECT_EQ(ini.add_param_int(1), ERR_INVALID);
    EXPECT_EQ(ini.write(path("etc/x.ini").c_str()), ERR_INVALID);

    EXPECT_EQ(ini.open(path("nope.ini").c_str()), ERR_CANNOT_OPEN);
    EXPECT_FALSE(ini.is_open());
    std::string p = path("etc/bad.ini");
    // An item before any section header makes the parse fail, and the cursor then counts as
    // closed, not as holding a partial tree.
    write_text_file(p, "k=1\n[A]\n");
    EXPECT_EQ(ini.open(p.c_str()), ERR_INVALID);
    EXPECT_FALSE(ini.is_open());
}

TEST_F(IniCursor, SharedTreeIsReadByEveryCursorAndChangedByNone) {
    open_text("[A]\nk=1,2\n[B]\nm=3\n");
    ASSERT_EQ(ini.select_section("B"), 0);
    std::shared_ptr<inifile> tree = ini.keep_shared();
    ASSERT_NE(tree, nullptr);
    // The cursor stays where it stood; the keeper's copy is the same tree.
    EXPECT_TRUE(ini.is_shared());
    EXPECT_STREQ(ini.first_item(), "m");
    EXPECT_EQ(ini.keep_shared(), tree);

    ini_class other;
    other.share(tree);
    EXPECT_EQ(other.first_item(), nullptr); // a shared tree opens with no cursor set
    ASSERT_EQ(other.select_section("A"), 0);
    EXPECT_STREQ(other.getitemstring("k"), "1");
    // Section A is current, so add_item and delete_section are refused because of the sharing and
    // not for want of a section, which would return the same code.
    EXPECT_EQ(other.add_section("C"), ERR_INVALID);
    EXPECT_EQ(other.add_item("n"), ERR_INVALID);
    EXPECT_EQ(other.add_param_int(4), ERR_INVALID);
    EXPECT_EQ(other.set_param_int(5), ERR_INVALID);
    EXPECT_EQ(other.delete_param(), ERR_INVALID);
    EXPECT_EQ(other.delete_item(), ERR_INVALID);
    EXPECT_EQ(other.delete_section(), ERR_INVALID);

    // Closing one holder leaves the tree whole for the others.
    ini.close();
    tree.reset();
    // The first cursor and the keeper's pointer are both gone, so other now holds the tree alone
    // and still reads it.
    EXPECT_STREQ(other.first_section(), "A");
    EXPECT_STREQ(other.next_section(), "B");
    EXPECT_STREQ(other.getitemstring("m"), "3");
    other.close();
    EXPECT_FALSE(other.is_open());
}

TEST_F(IniCursor, ScrambledParameterRoundTrip) {
    ASSERT_EQ(ini.create(), 0);
    ini.add_section("glimm1");
    ini.add_item("Password");
    ASSERT_EQ(ini.add_param_crypt("top secret"), 0);
    std::string text = written();
    EXPECT_EQ(text.find("top secret"), std::string::npos);
    EXPECT_NE(text.find("Password=\"$&"), std::string::npos);

    open_text(text);
    ASSERT_EQ(ini.select_section("glimm1"), 0);
    // The value is the last parameter of its item, which is the place where the reader turns a
    // marked text back.
    EXPECT_STREQ(ini.getitemstring("Password"), "top secret");
}

} // namespace

// Opening printer descriptions, the driver records and the small parsers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "foundation/ini.h"
#include "test_gjfile_fixture.h"

namespace {

// Every byte starts as 0xFF, so an int that complete_docinfo leaves alone reads -1, and a 0
// expected by a test proves that the value was written. The name and duplex are what the
// completion works from, so they are set after the fill.
docinfo make_docinfo(const char* model, int duplex) {
    docinfo info;
    memset(&info, 0xFF, sizeof info);
    EXPECT_EQ(gjfile_class::set_docinfo_name(&info, model), 0);
    info.duplex = duplex;
    return info;
}

// One object goes through all the models, closing between them, so values left over from the model
// before would show in the next row. The two HP rows expect the same module, id and number under
// different names, because 9xxC is served by the driver description of 970C.
TEST_F(gjfile_fixture, EverySampleModelOpensAndCompletesItsDocinfo) {
    const struct {
        const char* model;
        const char* module;
        const char* id;
        int number;
        int param0;
        int copies;
    } models[] = {
        {"Epson_Stylus_Photo_R300", "Epson", "R300", 30, 12019, 0},
        {"Canon_PIXMA_iP4000", "Canon", "iP4000", 40, 0, 1},
        {"HP_DeskJet_970C", "HP", "DJ970", 97, 0, 0},
        {"HP_DeskJet_9xxC", "HP", "DJ970", 97, 0, 0},
        {"Image_PNG", "Image", "png", 1, 0, 0},
    };
    for (const auto& m : models) {
        SCOPED_TRACE(m.model);
        ASSERT_EQ(gj->open_description_file(m.model), 0);
        EXPECT_STREQ(gj->printer_name(), m.model);
        docinfo info = make_docinfo(m.model, 0);
        ASSERT_EQ(gj->complete_docinfo(&info), 0);
        EXPECT_STREQ(info.module, m.module);
        EXPECT_STREQ(info.id, m.id);
        EXPECT_EQ(info.number, m.number);
        EXPECT_EQ(info.param[0], m.param0);
        EXPECT_EQ(info.printer_copies, m.copies);
        EXPECT_STREQ(info.duplex_name, "None");
        // The byte comparison also covers what the completion did not fill, such as the 0xFF bytes
        // behind the end of a short string. The object therefore has to remember the whole record
        // and not just the fields it set.
        EXPECT_EQ(memcmp(&gj->last_docinfo(), &info, sizeof info), 0);
        gj->close_description_file();
        EXPECT_EQ(gj->description(), nullptr);
    }
}

// The name asked for, not that of the driver description behind it, decides which user page sizes
// belong to the printer. The test scans the same driver under both names and looks for size 1003
// in each result.
TEST_F(gjfile_fixture, ModelWithoutOwnFileUsesItsDriverButKeepsItsName) {
    ASSERT_EQ(gj->open_description_file("HP_DeskJet_9xxC"), 0);
    EXPECT_STREQ(gj->printer_name(), "HP_DeskJet_9xxC");
    ASSERT_EQ(gj->scan_printer(caps.get()), 0);
    // The user size of pagesizes.lst is for the alias model, not for 970C.
    bool half_letter = false;
    for (int i = 0; i < caps->num_pagesizes; ++i)
        half_letter |= caps->pagesizes[i].number == 1003;
    EXPECT_TRUE(half_letter);

    gj->close_description_file();
    // Zeroed so that size 1003 from the first scan cannot be taken for a result of the second.
    memset(caps.get(), 0, sizeof(printer_caps));
    ASSERT_EQ(gj->open_description_file("HP_DeskJet_970C"), 0);
    ASSERT_EQ(gj->scan_printer(caps.get()), 0);
    for (int i = 0; i < caps->num_pagesizes; ++i)
        EXPECT_NE(caps->pagesizes[i].number, 1003);
}

// The result tells the cases apart: a name that printers.lst does not know is ERR_NOT_FOUND, while
// a listed name whose Driver is missing, empty or a path is ERR_INVALID. A model name with a path
// in it gets ERR_NOT_FOUND, although "../printers/" would lead back into the same directory.
TEST_F(gjfile_fixture, OpenFailuresReturnTheFailingStepsCode) {
    write_share("printers/printers.lst",
                read_file(path("share/printers/printers.lst")) +
                    "\n[NoDriver]\nNumber=5\n[Escaping]\nDriver=../profiles/pagesizes\n"
                    "[EmptyDriver]\nDriver=\n");
    // This file can be parsed, but it lacks the section glimmerjet_printer_description. It gives
    // the same code as a file that is not there, so only the log message separates the two.
    write_text_file(path("share/printers/WrongHeader.gjp"), "[Driver]\nModule=Epson\n");
    const std::string too_long(300, 'a');
    const struct {
        const char* model;
        int result;
        const char* message;
    } cases[] = {
        {"Unknown_Model", ERR_NOT_FOUND, "could not open file"},
        {"NoDriver", ERR_INVALID, "could not open file"},
        {"EmptyDriver", ERR_INVALID, "could not open file"},
        {"Escaping", ERR_INVALID, "could not open file"},
        {"../printers/Image_PNG", ERR_NOT_FOUND, "could not open file"},
        {"WrongHeader", ERR_NOT_FOUND, "wrong file contents"},
        {too_long.c_str(), ERR_INVALID, "model name too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // A fresh object for each case, so that no outcome depends on an earlier failed open.
        gjfile_class g;
        EXPECT_EQ(g.open_description_file(c.model), c.result);
        EXPECT_NE(log_text().find(c.message), std::string::npos);
    }
    // Without the list nobody can say whether the name is known, so the name that gave
    // ERR_NOT_FOUND above now gives ERR_CANNOT_OPEN.
    remove_share("printers/printers.lst");
    gjfile_class g;
    EXPECT_EQ(g.open_description_file("Unknown_Model"), ERR_CANNOT_OPEN);
}

TEST_F(gjfile_fixture, PathsThatDoNotFitAreNeverCutToAnotherFile) {
    // A model name whose path with ".gjp" passes 255 characters would be cut
    // to "<dir>/<model>": a different file, not opened.
    const std::string dir = path("share/printers") + "/";
    // Leaves the model name at least 56 characters, enough for the four that are dropped below,
    // whatever root directory the test runs in.
    ASSERT_LT(dir.size(), 200u);
    // With a directory part of 55 characters the model gets 200: directory and model make exactly
    // 255, and ".gjp" would bring them to 259. Cut at 255, that path is the name of the first file
    // written below.
    const std::string model(255 - dir.size(), 'm');
    const std::string fitting = model.substr(4); // "<dir>/<fitting>.gjp": 255 characters
    const std::string header = "[glimmerjet_printer_description]\n";
    // The file at the cut path holds a valid description, so opening it by mistake would return 0
    // and could not pass for some other failure.
    write_text_file(dir + model, header + minimal("HP", ""));
    write_text_file(dir + fitting + ".gjp", header + minimal("HP", ""));
    EXPECT_EQ(gj->open_description_file(model.c_str()), ERR_NOT_FOUND);
    EXPECT_EQ(gj->open_description_file(fitting.c_str()), 0);
    // Likewise for a Driver of printers.lst.
    write_share("printers/printers.lst", read_file(path("share/printers/printers.lst")) +
                                             "\n[LongDriver]\nDriver=" + model + "\n");
    // The section name is short here and only its Driver is too long. The entry was found, hence
    // ERR_INVALID and not the ERR_NOT_FOUND of the long model name.
    EXPECT_EQ(gj->open_description_file("LongDriver"), ERR_INVALID);

    // Reopening by the name the object holds keeps it.
    ASSERT_EQ(gj->open_description_file("Image_PNG"), 0);
    // The argument points at the name held by the object being reopened, so the open must not
    // clear or overwrite that name before it has finished with the argument.
    EXPECT_EQ(gj->open_description_file(gj->printer_name()), 0);
    EXPECT_STREQ(gj->printer_name(), "Image_PNG");
}

// Both lists are optional: the open still returns 0, the list pointers are null and the log has a
// message. The scan then finds just the built-in colour spaces, and user page sizes are numbered
// from 1000.
TEST_F(gjfile_fixture, MissingListsAreNoErrorAndPageSizeNumbersStayUnique) {
    remove_share("profiles/profiles.lst");
    remove_share("profiles/pagesizes.lst");
    ASSERT_EQ(gj->open_description_file("Epson_Stylus_Photo_R300"), 0);
    EXPECT_EQ(gj->profile_list(), nullptr);
    EXPECT_EQ(gj->pagesize_list(), nullptr);
    EXPECT_NE(log_text().find("could not open profiles.lst"), std::string::npos);
    ASSERT_EQ(gj->scan_printer(caps.get()), 0);
    EXPECT_EQ(caps->num_rgbspaces, 7);
    EXPECT_EQ(caps->num_cmykspaces, 3);
    // Two new user sizes must not share a number.
    EXPECT_EQ(gj->new_pagesize_id(), 1000);
    // Nothing was stored between the two calls, so the object itself must count the numbers it
    // hands out.
    EXPECT_EQ(gj->new_pagesize_id(), 1001);
}

TEST_F(gjfile_fixture, NewPageSizeIdPassesEveryListedSize) {
    // Sample list: user sizes up to 1003.
    open_and_scan("Epson_Stylus_Photo_R300");
    // One more than the highest listed number, 1003. The next call gives 1005 although 1004 has
    // not been written to the list.
    EXPECT_EQ(gj->new_pagesize_id(), 1004);
    EXPECT_EQ(gj->new_pagesize_id(), 1005);

    // A size without Printer ends the scan; numbers after it stay taken.
    write_share("profiles/pagesizes.lst",
                "[Glimmerjet_Pagesize_list]\n"
                "[Size1003]\nName=\"X\"\nPrinter=\"Other\"\nSize=1,1\nMargins=0,0,0,0\n"
                "[Size1004]\nName=\"Broken\"\n"
                "[Size1010]\nName=\"Y\"\nPrinter=\"Other\"\nSize=1,1\nMargins=0,0,0,0\n");
    // The order matters: reopen_lists takes in the rewritten file, and the scan after it finds the
    // numbers in use. The highest is 1010, so 1011 follows. The complete sections name the printer
    // "Other", which shows that sizes of other models count too.
    ASSERT_EQ(gj->reopen_lists(), 0);
    ASSERT_EQ(gj->scan_all_pagesizes(caps.get()), 0);
    EXPECT_EQ(gj->new_pagesize_id(), 1011);
    EXPECT_EQ(gj->new_pagesize_id(), 1012);
}

// The lists belong to an open description, so there is nothing to reopen before one is open. With
// one open, each call follows the files as they are now, in both directions.
TEST_F(gjfile_fixture, ReopenListsNeedsAnOpenDescription) {
    EXPECT_EQ(gj->reopen_lists(), ERR_INVALID);
    gj->close_description_file(); // nothing open: harmless
    ASSERT_EQ(gj->open_description_file("Canon_PIXMA_iP4000"), 0);
    ASSERT_NE(gj->pagesize_list(), nullptr);
    remove_share("profiles/pagesizes.lst");
    EXPECT_EQ(gj->reopen_lists(), 0);
    // The old list must not live on after its file is gone. The missing file is no error, and the
    // profile list is still there after the same call.
    EXPECT_EQ(gj->pagesize_list(), nullptr);
    EXPECT_NE(gj->profile_list(), nullptr);
    // And back again once the list exists.
    write_share("profiles/pagesizes.lst", "[Glimmerjet_Pagesize_list]\n");
    // A file with just the header section counts as an open list without entries, which is
    // different from a null list.
    EXPECT_EQ(gj->reopen_lists(), 0);
    EXPECT_NE(gj->pagesize_list(), nullptr);
}

TEST_F(gjfile_fixture, OperationsWithoutAnOpenDescriptionAreRefused) {
    using scan = int (gjfile_class::*)(printer_caps*);
    // These scans share one signature and can run from a table of member pointers. scan_papers and
    // scan_modes take further arguments and are called separately below.
    const scan scans[] = {&gjfile_class::scan_printer,    &gjfile_class::scan_defaults,
                          &gjfile_class::scan_cartridges, &gjfile_class::scan_all_pagesizes,
                          &gjfile_class::scan_feeds,      &gjfile_class::scan_trays,
                          &gjfile_class::scan_duplex,     &gjfile_class::scan_control,
                          &gjfile_class::scan_settings};
    for (scan s : scans)
        EXPECT_EQ(((*gj).*s)(caps.get()), ERR_INVALID);
    EXPECT_EQ(gj->scan_papers(-1, caps.get(), 0, nullptr), ERR_INVALID);
    EXPECT_EQ(gj->scan_modes(-1, -1, caps.get(), 0), ERR_INVALID);
    // The exception among the scans: the built-in colour spaces need no description, so this
    // succeeds and fills caps.
    EXPECT_EQ(gj->scan_colorspaces(caps.get()), 0); // the built-in spaces
    EXPECT_EQ(caps->num_rgbspaces, 7);
    docinfo info;
    memset(&info, 0, sizeof info);
    controlinfo control;
    memset(&control, 0, sizeof control);
    pageinfo page;
    memset(&page, 0, sizeof page);
    EXPECT_EQ(gj->complete_docinfo(&info), ERR_INVALID);
    EXPECT_EQ(gj->complete_controlinfo(&control), ERR_INVALID);
    EXPECT_EQ(gj->complete_pageinfo(&page), ERR_INVALID);
    // class2paper has no error code to return here; without a description the answer is 0.
    EXPECT_EQ(gj->class2paper(PAPERCLASS_GLOSSY), 0);
}

// A duplex number without a section of its own, such as 7 or -1, is completed from duplex 0 and
// reported as "None" instead of failing. Only a description that lacks duplex 0 as well makes the
// call fail.
TEST_F(gjfile_fixture, DocinfoDuplexSectionFallsBackToDuplexZero) {
    const struct {
        const char* model;
        int duplex;
        const char* name;
        int param0, param1;
    } cases[] = {
        {"Canon_PIXMA_iP4000", 2, "DuplexTumble", 1, 1},
        {"Canon_PIXMA_iP4000", 1, "DuplexNoTumble", 1, 0},
        {"Canon_PIXMA_iP4000", 7, "None", 0, 0},
        {"Epson_Stylus_Photo_R300", 1, "None", 0, 0},
        {"HP_DeskJet_970C", -1, "None", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " duplex " + std::to_string(c.duplex));
        gjfile_class g;
        ASSERT_EQ(g.open_description_file(c.model), 0);
        docinfo info = make_docinfo(c.model, c.duplex);
        ASSERT_EQ(g.complete_docinfo(&info), 0);
        EXPECT_STREQ(info.duplex_name, c.name);
        EXPECT_EQ(info.duplex_param[0], c.param0);
        EXPECT_EQ(info.duplex_param[1], c.param1);
        // The record began as 0xFF bytes, so these zeros show that values missing from the section
        // are written as 0 and not skipped.
        EXPECT_EQ(info.duplex_param[2], 0);
        EXPECT_EQ(info.duplex_param[3], 0);
    }
    write_description("NoDuplex", "[Driver]\nModule=HP\nId=X\nParam=1\n");
    ASSERT_EQ(gj->open_description_file("NoDuplex"), 0);
    docinfo info = make_docinfo("NoDuplex", 3);
    // Neither duplex 3 nor duplex 0 exists here. The message names the number that was asked for,
    // not the fallback.
    EXPECT_EQ(gj->complete_docinfo(&info), ERR_NOT_FOUND);
    EXPECT_NE(log_text().find("section 'duplex3' not found"), std::string::npos);
    // The driver values are filled in although the call failed, so a caller must go by the result
    // and not by whether the record looks complete.
    EXPECT_EQ(info.param[0], 1);
    EXPECT_EQ(info.param[1], 0); // values not given are 0
    EXPECT_EQ(info.number, 0);
}

TEST_F(gjfile_fixture, DocinfoNameThatDoesNotFitIsRefused) {
    docinfo info;
    memset(&info, 0, sizeof info);
    const std::string long_name(40, 'M');
    EXPECT_EQ(gjfile_class::set_docinfo_name(&info, long_name.c_str()), ERR_INVALID);
    // 31 characters are still accepted, while the 40 above are refused outright instead of being
    // shortened.
    EXPECT_EQ(gjfile_class::set_docinfo_name(&info, std::string(31, 'M').c_str()), 0);

    // A record whose name is a cut copy of the opened model is not completed.
    write_description(long_name, minimal("Epson", ""));
    ASSERT_EQ(gj->open_description_file(long_name.c_str()), 0);
    // The record now holds the first characters of the opened model's name. A comparison that
    // stopped at the size of the field would call them equal, so the full names have to be
    // compared.
    strncpy(info.name, long_name.c_str(), sizeof info.name - 1);
    EXPECT_EQ(gj->complete_docinfo(&info), ERR_INVALID);
}

TEST_F(gjfile_fixture, ControlinfoReadsTypeAndThirtyTwoParams) {
    ASSERT_EQ(gj->open_description_file("Epson_Stylus_Photo_R300"), 0);
    controlinfo info;
    // As with the docinfo records, the fill makes every expected 0 something the call must have
    // written.
    memset(&info, 0xFF, sizeof info);
    info.number = 2; // Type=clean, Param=2,0
    ASSERT_EQ(gj->complete_controlinfo(&info), 0);
    EXPECT_EQ(info.type, CONTROL_CLEAN);
    EXPECT_EQ(info.param[0], 2);
    for (int i = 1; i < 32; ++i)
        EXPECT_EQ(info.param[i], 0);
    // The same record is used again on purpose: param[0] still holds 2 from control 2, and a
    // section without Param has to clear it.
    info.number = 5; // Type=ink, no Param
    ASSERT_EQ(gj->complete_controlinfo(&info), 0);
    EXPECT_EQ(info.type, CONTROL_INK);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(info.param[i], 0);
    info.number = 99;
    EXPECT_EQ(gj->complete_controlinfo(&info), ERR_NOT_FOUND);
    EXPECT_NE(log_text().find("section 'control' not found"), std::string::npos);

    // The section exists but its Type is no known keyword. The result is ERR_NOT_FOUND as for a
    // missing section, so the two can be told apart only by the log.
    write_description("BadControl", minimal("Epson", "[Control0]\nName=\"X\"\nType=POLISH\n"
                                                     "Param=1,2,3\n"));
    ASSERT_EQ(gj->open_description_file("BadControl"), 0);
    info.number = 0;
    EXPECT_EQ(gj->complete_controlinfo(&info), ERR_NOT_FOUND);
    EXPECT_NE(log_text().find("param 'control/type' not legal"), std::string::npos);
}

// The parsers log through the system object: a root without sample data.
class gjfile_parsers : public gj_root_fixture {};

// A section name needs exactly three parts, each a number or an x in either case, with an x giving
// -1. "Mode1_2" has too few parts, "Mode1__3" an empty one, and "Mode1_2_3x" has text after the
// last.
TEST_F(gjfile_parsers, ScanModeParsesSectionNames) {
    const struct {
        const char* section;
        int result, c, p, q;
    } cases[] = {
        {"Modex_2_3", 0, -1, 2, 3},           {"Mode1_X_4", 0, 1, -1, 4},
        {"MODE10_20_30", 0, 10, 20, 30},      {"Modex_x_x", 0, -1, -1, -1},
        {"Mode1_2", ERR_INVALID, 0, 0, 0},    {"Mode1_2_3x", ERR_INVALID, 0, 0, 0},
        {"Mode_1_2_3", ERR_INVALID, 0, 0, 0}, {"Mode1__3", ERR_INVALID, 0, 0, 0},
        {"Mode", ERR_INVALID, 0, 0, 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.section);
        // The start value 7 appears in no expected result, so an output that was not written is
        // noticed.
        int c = 7, p = 7, q = 7;
        EXPECT_EQ(gjfile_class::scan_mode(t.section, &c, &p, &q), t.result);
        if (t.result == 0) {
            EXPECT_EQ(c, t.c);
            EXPECT_EQ(p, t.p);
            EXPECT_EQ(q, t.q);
        }
    }
}

// Keywords match in any mix of upper and lower case, but only as whole words.
TEST_F(gjfile_parsers, ControlTypeKeywords) {
    const struct {
        const char* keyword;
        int type;
    } cases[] = {
        {"CHECK", 10},      {"ink", 1},         {"NozzleCheck", 2}, {"clean", 3},
        {"ROLLERCLEAN", 4}, {"TESTPAGE", 5},    {"ALIGN", 6},       {"SETTINGS", 7},
        {"ABORT", 8},       {"CHANGEHEAD", 11}, {"CHANGEINK", 12},  {"AutoLinearize", 105},
    };
    for (const auto& c : cases) {
        int type = -1;
        EXPECT_EQ(gjfile_class::control_type_of(c.keyword, &type), 0) << c.keyword;
        EXPECT_EQ(type, c.type) << c.keyword;
    }
    int type = -7;
    // "CLEANER" begins with the keyword "clean" and must still be refused. An unknown or null
    // keyword leaves the output as it was, so the caller's -7 survives both calls.
    EXPECT_EQ(gjfile_class::control_type_of("CLEANER", &type), ERR_NOT_FOUND);
    EXPECT_EQ(gjfile_class::control_type_of(nullptr, &type), ERR_NOT_FOUND);
    EXPECT_EQ(type, -7);
}

// The prefix matches in either case and only digits may follow, up to the end of the name. This
// keeps "Paperclass" and "Papers1" from being taken for numbered papers. "Paper99999999999" is all
// digits but does not fit an int, so it is no match rather than a wrapped number.
TEST_F(gjfile_parsers, NumberedSectionNeedsDigitsAfterThePrefix) {
    const struct {
        const char* section;
        bool match;
        int number;
    } cases[] = {
        {"Paper0", true, 0},   {"PAPER12", true, 12},          {"Paperclass", false, 0},
        {"Paper", false, 0},   {"Paper1a", false, 0},          {"Paper-1", false, 0},
        {"Papers1", false, 0}, {"Paper99999999999", false, 0},
    };
    for (const auto& c : cases) {
        int n = -5;
        EXPECT_EQ(gjfile_class::numbered_section(c.section, "Paper", &n), c.match) << c.section;
        if (c.match) {
            EXPECT_EQ(n, c.number) << c.section;
        }
    }
}

// The kept copy of pagesizes.lst: one user size for the sample Epson.
class gjfile_kept_lists : public gjfile_fixture {
  protected:
    void SetUp() override {
        gjfile_fixture::SetUp();
        list = path("share/profiles/pagesizes.lst");
    }
    // The settle time is set for the class, not for one object, so the 0 of one test would carry
    // over to the tests after it if it were not put back.
    void TearDown() override {
        gjfile_class::set_list_settle_ms(gjfile_class::default_list_settle_ms);
        gjfile_fixture::TearDown();
    }
    // Names of equal length give files of equal size. The tests rely on this: "Kept AAA" and "Kept
    // BBB" cannot be told apart by size, while "Kept AA" to "Kept AAA" grows by one byte.
    static std::string sizes(const std::string& name) {
        return "[Glimmerjet_Pagesize_list]\n[Size1000]\nName=\"" + name +
               "\"\nPrinter=\"Epson_Stylus_Photo_R300\"\nSize=8000,10000\nMargins=10,10,10,10\n";
    }
    // Opens and scans the Epson in g; the name of its user size 1000, or
    // null when the list gave none.
    const char* user_size(gjfile_class& g) {
        // The caps are gone when the function returns, so the name handed back has to point into
        // the list that g holds. It is good only as long as g keeps that list, and two equal
        // pointers mean that two objects share one parsed copy.
        std::unique_ptr<printer_caps> c(new printer_caps);
        memset(c.get(), 0, sizeof(printer_caps));
        EXPECT_EQ(g.open_description_file("Epson_Stylus_Photo_R300"), 0);
        EXPECT_EQ(g.scan_printer(c.get()), 0);
        for (int i = 0; i < c->num_pagesizes; ++i)
            if (c->pagesizes[i].number == 1000)
                return c->pagesizes[i].name;
        return nullptr;
    }
    // Rewrites the list in place (same inode) and puts its modification
    // time back, so that only its size or change time can tell.
    void rewrite_in_place(const std::string& text) {
        // The times must be read before the write changes them.
        struct stat before;
        ASSERT_EQ(stat(list.c_str(), &before), 0);
        write_text_file(list, text);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        // This restores the access and modification times only. The change time cannot be set by a
        // program and moves on with the call itself.
        ASSERT_EQ(utimensat(AT_FDCWD, list.c_str(), times, 0), 0);
    }
    std::string list;
};

TEST_F(gjfile_kept_lists, KeptCopyIsUsedOnlyWhileTheFileIsUnchanged) {
    gjfile_class::set_list_settle_ms(0); // a file just written may be kept
    write_share("profiles/pagesizes.lst", sizes("Kept AA"));
    gjfile_class first, second;
    const char* kept = user_size(first);
    ASSERT_STREQ(kept, "Kept AA");
    // The pointers are compared, not the texts: a second parse would give an equal name at another
    // address.
    EXPECT_EQ(user_size(second), kept) << "an unchanged list is not parsed again";

    // The changes run in this order and each starts from the file the one before left. The
    // sequence goes from grown to replaced, damaged, removed and written again, so the last row
    // also shows that a bad state does not stick.
    const struct {
        const char* change;
        std::function<void()> make;
        const char* seen; // null: the list's entries are not used
    } changes[] = {
        {"grown in place", [&] { rewrite_in_place(sizes("Kept AAA")); }, "Kept AAA"},
        {"replaced by a file of the same size and modification time",
         [&] {
             struct stat before;
             ASSERT_EQ(stat(list.c_str(), &before), 0);
             const std::string fresh = list + ".new";
             write_text_file(fresh, sizes("Kept BBB"));
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             // The times are set on the new file before the rename, so it already carries the old
             // modification time when it takes the list's place.
             ASSERT_EQ(utimensat(AT_FDCWD, fresh.c_str(), times, 0), 0);
             ASSERT_EQ(rename(fresh.c_str(), list.c_str()), 0);
         },
         "Kept BBB"},
        {"damaged", [&] { rewrite_in_place("[Size1000]\nName=\"Lost\"\n"); }, nullptr},
        {"removed", [&] { ::unlink(list.c_str()); }, nullptr},
        {"written again", [&] { write_text_file(list, sizes("Kept CC")); }, "Kept CC"},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        c.make();
        // Both objects stay alive through the comparison, because seen points into the copy that
        // the first of them opened.
        gjfile_class after, again;
        const char* seen = user_size(after);
        if (c.seen) {
            EXPECT_STREQ(seen, c.seen);
            EXPECT_EQ(user_size(again), seen) << "the new state is kept in turn";
        } else {
            // A damaged or missing list does not stop the printer from opening and scanning, as
            // user_size checks. It also must not bring back the sizes of the copy kept earlier.
            EXPECT_EQ(seen, nullptr);
        }
        // The first description still reads the copy it opened.
        EXPECT_STREQ(kept, "Kept AA");
    }
    EXPECT_NE(log_text().find("pagesizes.lst is damaged"), std::string::npos);
}

// The settle time stays at its default here, unlike in the test above.
TEST_F(gjfile_kept_lists, ListChangedWithinTheFileSystemsTimeStepIsReadAgain) {
    // Same size, same modification time, and the change time may fall in
    // the same tick of the file system's clock: the stamp could be equal,
    // so a list this fresh is never kept.
    write_share("profiles/pagesizes.lst", sizes("Fresh A"));
    gjfile_class first, second;
    EXPECT_STREQ(user_size(first), "Fresh A");
    rewrite_in_place(sizes("Fresh B"));
    // The first object still holds its parsed copy of "Fresh A" at this point, and the second must
    // not be given it.
    EXPECT_STREQ(user_size(second), "Fresh B");
}

} // namespace

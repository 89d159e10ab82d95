// The PPD writer: name builders and conversions as tables, a golden file,
// and every generated file checked by cupstestppd.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_env.h"
#include "foundation/spawn.h"
#include "spooler/ppdfile.h"
#include "test_ppd_support.h"

namespace {

// ------------------------------------------------------------------ tables

TEST(ppdfile_names, DriverNameSplitsIntoMakerAndModel) {
    // The rows fix one rule: the name is cut at its first underscore, the maker part is put in
    // capitals and the model part keeps its spelling and its further underscores, so
    // Epson_Stylus_C84 gives EPSON and Stylus_C84. Without an underscore the whole name, in
    // capitals, serves as both parts. An underscore at the start or the end leaves the maker or
    // the model empty.
    struct row {
        const char* driver;
        const char* maker;
        const char* model;
    };
    const row rows[] = {
        {"Epson_Stylus_C84", "EPSON", "Stylus_C84"},
        {"_Test", "", "Test"},
        {"photo", "PHOTO", "PHOTO"},
        {"hp_DeskJet_970C", "HP", "DeskJet_970C"},
        {"Canon_", "CANON", ""},
        {"", "", ""},
    };
    for (const row& r : rows) {
        // New strings for each row, so a result left over from the row before cannot make a row
        // pass when the function leaves an output untouched.
        std::string maker, model;
        ppdfile_class::split_driver_name(r.driver, &maker, &model);
        EXPECT_EQ(maker, r.maker) << r.driver;
        EXPECT_EQ(model, r.model) << r.driver;
    }
}

TEST(ppdfile_names, DisplayTextsEscapeControlsColonsAndAngles) {
    struct row {
        std::string in, out;
    };
    // An escape is the byte's hex value in angle brackets, padded to two places with a blank and
    // not a zero: byte 5 becomes "< 5>" and byte 31 becomes "<1f>". The angle brackets are escaped
    // themselves, as otherwise a literal one in a name would read as the start of an escape.
    const row rows[] = {
        {"Plain paper", "Plain paper"}, {"Tray: upper", "Tray<3a> upper"},
        {"a<b>c", "a<3c>b<3e>c"},       {std::string("x\x05y"), "x< 5>y"},
        {std::string("\t"), "< 9>"},    {std::string("\x1f"), "<1f>"},
        {"Gr\xfc\xdf", "Gr\xfc\xdf"}, // bytes above 127 stay as they are
    };
    for (const row& r : rows)
        EXPECT_EQ(ppdfile_class::escape_text(r.in.c_str()), r.out) << r.in;
    // A label stops at the 80 characters a PPD translation string holds
    // (an escape counts as one and is never split), written in at most 160
    // bytes.
    std::string colons(200, ':');
    // Here the byte limit is reached first: each colon becomes the four bytes "<3a>", and 160 / 4
    // is 40 of them, well below the 80 characters. The size being exactly 160 also shows that the
    // last escape is whole.
    EXPECT_EQ(ppdfile_class::escape_text(colons.c_str()).size(), 160u); // 40 escapes
    std::string long_text(200, 'a');
    // Plain letters take one byte each, so the character limit ends the text at 80 bytes, long
    // before the byte limit matters.
    EXPECT_EQ(ppdfile_class::escape_text(long_text.c_str()), std::string(80, 'a'));
}

TEST(ppdfile_names, LengthsBecomePointsRoundedHalfUp) {
    struct row {
        int64_t thousandths;
        int64_t points;
    };
    // Points are thousandths of an inch times 72 / 1000. The rows 6 and 7 sit on both sides of the
    // half: 6 * 72 = 432 gives 0, 7 * 72 = 504 gives 1. A4 is 8268 * 72 = 595296, so 595 points,
    // and 11693 * 72 = 841896, so 842.
    const row rows[] = {
        {0, 0},
        {6, 0},
        {7, 1},
        {1000, 72},
        {8268, 595},
        {11693, 842},
        {8500, 612},
        {44000, 3168},
        // Beyond 32 bits once multiplied by 72.
        {40000000, 2880000},
    };
    for (const row& r : rows)
        EXPECT_EQ(ppdfile_class::to_points(r.thousandths), r.points) << r.thousandths;

    // These methods belong to an object, but need no printer description to be loaded first.
    ppdfile_class ppd;
    EXPECT_STREQ(ppd.points_integer(8268), "595");
    EXPECT_STREQ(ppd.points_decimal(1000), "72.00");
    // The decimal form rounds to two places rather than to whole points: 595.296 becomes 595.30,
    // while the integer form above gives 595 for the same length.
    EXPECT_STREQ(ppd.points_decimal(8268), "595.30");
    EXPECT_STREQ(ppd.points_decimal(1), "0.07");
    EXPECT_STREQ(ppd.mode_section_name(0, 2, 3), "Mode_0_2_3");
    // A negative index stands for "any" and is written as x, the same form that the mode sections
    // of the description files use, as in Modex_x_3 further down.
    EXPECT_STREQ(ppd.mode_section_name(1, -1, 2), "Mode_1_x_2");
    EXPECT_STREQ(ppd.pagesize_choice(1003), "Custom1003");
}

TEST(ppdfile_names, OptionValuesRoundToTheChoicesOfTheirOptions) {
    // The rounding function is part of the row, so one loop can check three functions of the same
    // signature.
    struct row {
        int (*round)(int);
        int in, out;
    };
    // Values go to the nearest multiple, and a value halfway goes up, towards the larger number
    // and not away from zero: with tens, 5 becomes 10 but -5 becomes 0, and only -6 reaches -10.
    // With twenties, 190 is halfway between 180 and 200 and becomes 200.
    const row rows[] = {
        {ppdfile_class::round_to_fives, 3, 5},        {ppdfile_class::round_to_fives, 2, 0},
        {ppdfile_class::round_to_fives, -3, -5},      {ppdfile_class::round_to_fives, -2, 0},
        {ppdfile_class::round_to_fives, -50, -50},    {ppdfile_class::round_to_fives, 50, 50},
        {ppdfile_class::round_to_tens, 5, 10},        {ppdfile_class::round_to_tens, 4, 0},
        {ppdfile_class::round_to_tens, -5, 0},        {ppdfile_class::round_to_tens, -6, -10},
        {ppdfile_class::round_to_twenties, 189, 180}, {ppdfile_class::round_to_twenties, 190, 200},
        {ppdfile_class::round_to_twenties, 60, 60},   {ppdfile_class::round_to_twenties, 300, 300},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.round(r.in), r.out) << r.in;

    // The steps count for each side of the middle, not for the whole range: 60, 180, 300 with 6
    // steps gives choices (180 - 60) / 6 = 20 apart. That is why 190 ends at 200; six steps over
    // the whole range would be 40 apart and leave it at 180.
    struct numeric {
        int low, middle, high, steps, value, def;
    };
    // With -50, 0, 50 the choices are 10 apart for 5 steps and 5 apart for 10 steps, so 3 becomes
    // 5 in the finer list. The default must be one of the listed choices, so 400 and -400 end at
    // the limits.
    const numeric defaults[] = {
        {60, 180, 300, 6, 189, 180}, {60, 180, 300, 6, 190, 200}, {60, 180, 300, 6, 60, 60},
        {-50, 0, 50, 5, -5, 0},      {-50, 0, 50, 5, 5, 10},      {-50, 0, 50, 10, 3, 5},
        {-50, 0, 50, 10, -48, -50},                              // nearest choice below the middle
        {-50, 0, 50, 5, 400, 50},    {-50, 0, 50, 5, -400, -50}, // never outside the choices
    };
    for (const numeric& n : defaults)
        EXPECT_EQ(ppdfile_class::numeric_default(n.low, n.middle, n.high, n.steps, n.value), n.def)
            << n.value;
}

// ------------------------------------------------------ description files

class ppdfile_test : public ppd_root_fixture {};

// The comparison covers the whole file, so any wanted change in the writer's output, even in
// blanks or order, needs the golden file updated with it.
TEST_F(ppdfile_test, GoldenFileOfASampleModelMatchesByteForByte) {
    std::string path = ppd_path("golden");
    ppdfile_class ppd;
    ASSERT_EQ(ppd.write_driver_ppd("Epson_Stylus_Photo_R300", path.c_str(), 1), 0) << log_text();
    std::string golden =
        read_file(std::string(GJ_TEST_DATA_DIR) + "/ppd/Epson_Stylus_Photo_R300.golden.ppd");
    // Stops here when there is no golden text to compare with, before the long comparison below.
    ASSERT_FALSE(golden.empty());
    // The version, the build date and the output path differ between builds and runs, so the
    // golden file holds placeholders for them. The path is the one given to the writer above,
    // which puts it into the file.
    replace_all(golden, "@VERSION@", GJ_VERSION_TEXT);
    replace_all(golden, "@DATE@", GJ_BUILD_DATE);
    replace_all(golden, "@PATH@", path);
    EXPECT_EQ(read_file(path), golden);
}

TEST_F(ppdfile_test, EverySampleModelPassesCupstestppd) {
    for (const char* model : sample_models) {
        std::string path = ppd_path(model);
        ppdfile_class ppd;
        ASSERT_EQ(ppd.write_driver_ppd(model, path.c_str(), 1), 0) << model << log_text();
        expect_cupstestppd_clean(path);
        // Without the CUPS keys the file is just as valid.
        os_object->set_cups(0);
        // The second file needs a name of its own, because the writer refuses a path that already
        // exists.
        std::string plain = ppd_path(std::string(model) + "-plain");
        ASSERT_EQ(ppd.write_driver_ppd(model, plain.c_str(), 0), 0);
        EXPECT_EQ(read_file(plain).find("cupsRowCount"), std::string::npos);
        expect_cupstestppd_clean(plain);
        // Turns the CUPS keys on again, as the next model's first file is to be written with them.
        os_object->set_cups(1);
    }
}

TEST_F(ppdfile_test, EverySampleModelPassesCupstestppdInGerman) {
    // Both settings are needed before the writer runs: the first turns translation on, the second
    // chooses the language.
    os_object->set_use_locale(1);
    os_object->set_language("de");
    for (const char* model : sample_models) {
        std::string path = ppd_path(std::string(model) + "-de");
        ppdfile_class ppd;
        ASSERT_EQ(ppd.write_driver_ppd(model, path.c_str(), 1), 0) << model << log_text();
        std::string text = read_file(path);
        EXPECT_NE(text.find("*LanguageVersion: German\n"), std::string::npos);
        expect_cupstestppd_clean(path);
    }
    // A language file that cannot be opened does not make the writer fail; it only logs this
    // message and writes English texts. One look at the log after the loop covers all the models.
    EXPECT_EQ(log_text().find("could not open locale"), std::string::npos);
}

TEST_F(ppdfile_test, OutputFileIsNewWithMode0600AndNeverFollowsALink) {
    std::string path = ppd_path("fresh");
    ppdfile_class ppd;
    ASSERT_EQ(ppd.write_driver_ppd("Image_PNG", path.c_str(), 1), 0);
    EXPECT_EQ(file_mode(path), 0600);

    // An existing file (the predictable name taken by someone else) is not
    // overwritten, and a link is not followed.
    std::string existing = ppd_path("existing");
    write_text_file(existing, "keep");
    // The return value alone would not prove that the file was left alone, so its content is read
    // back as well.
    EXPECT_EQ(ppd.write_driver_ppd("Image_PNG", existing.c_str(), 1), 1);
    EXPECT_EQ(read_file(existing), "keep");
    std::string target = ppd_path("target");
    write_text_file(target, "victim");
    std::string link = ppd_path("link");
    // Must succeed for the next step to mean anything: without the link the path would be free,
    // and the writer would simply create a new file there.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(ppd.write_driver_ppd("Image_PNG", link.c_str(), 1), 1);
    EXPECT_EQ(read_file(target), "victim");
    EXPECT_NE(log_text().find("ppdfile::write_ppd_file: couldn't open output file"),
              std::string::npos);
}

TEST_F(ppdfile_test, MissingDescriptionOrLanguageFile) {
    ppdfile_class ppd;
    std::string path = ppd_path("none");
    EXPECT_EQ(ppd.write_driver_ppd("No_Such_Model", path.c_str(), 1), ERR_CANNOT_OPEN);
    // The description is looked up before the output is created, so a failure leaves no empty file
    // behind. The second half of the test relies on this, as it writes to the same path.
    EXPECT_FALSE(file_exists(path));
    EXPECT_NE(log_text().find("ppdfile::write_ppd_file: file not found"), std::string::npos);

    // Without a language file the texts stay untranslated.
    os_object->set_use_locale(1);
    os_object->set_language("xx");
    // A missing language file is no error for the caller: the result is still 0, and only the log
    // tells of it.
    ASSERT_EQ(ppd.write_driver_ppd("Image_PNG", path.c_str(), 1), 0);
    EXPECT_NE(log_text().find("ppdfile_class::write_ppd_file_internal: could not open locale"),
              std::string::npos);
    EXPECT_NE(read_file(path).find("*LanguageVersion: English"), std::string::npos);
}

TEST_F(ppdfile_test, SingleEntryListsGiveNoOptionAndNoConstraints) {
    std::string path = ppd_path("png");
    ppdfile_class ppd;
    ASSERT_EQ(ppd.write_driver_ppd("Image_PNG", path.c_str(), 1), 0);
    std::string text = read_file(path);
    // A PPD declares an option with "*OpenUI" and its keyword, so the absence of that text shows
    // that the option is not offered at all. A list with one entry leaves nothing to choose.
    for (const char* option :
         {"*MediaType", "*InkType", "*InputSlot", "*OutputBin", "*Duplex", "*UIConstraints"})
        EXPECT_EQ(text.find(std::string("*OpenUI ") + option), std::string::npos) << option;
    EXPECT_EQ(text.find("*UIConstraints"), std::string::npos);
}

TEST_F(ppdfile_test, PrinterWithoutColourCartridgeOffersBlackAndGrayOnly) {
    std::string gjp = read_file(path("share/printers/Epson_Stylus_Photo_R300.gjp"));
    // Both lines are part of the search text, so that only the cartridge with this match table
    // loses its colour and the Color lines of others stay.
    replace_all(gjp, "Matchtable=epson_r300_color\nColor=1",
                "Matchtable=epson_r300_color\nColor=0");
    // The writer finds a model by name in the root's package data, so the changed description has
    // to be registered there before it can be used.
    add_model("Test_Mono", gjp);
    std::string out = ppd_path("mono");
    ppdfile_class ppd;
    ASSERT_EQ(ppd.write_driver_ppd("Test_Mono", out.c_str(), 1), 0) << log_text();
    std::string text = read_file(out);
    EXPECT_NE(text.find("*ColorDevice:   False\n"), std::string::npos);
    EXPECT_NE(text.find("*orvaColorModel Gray/"), std::string::npos);
    EXPECT_EQ(text.find("*orvaColorModel RGB"), std::string::npos);
    // The description's default RGB is no choice here.
    EXPECT_NE(text.find("*DefaultorvaColorModel: Gray\n"), std::string::npos);
    expect_cupstestppd_clean(out);
}

TEST_F(ppdfile_test, PageSizesInPointsScaledBorderlessAndCd) {
    std::string gjp = read_file(path("share/printers/Epson_Stylus_Photo_R300.gjp"));
    // A scale of 10000 is full size. For Size7, 10300 * 10000 / 10300 is 10000 thousandths, or 720
    // points, and its height 20600 becomes 20000, or 1440 points; the margins shrink in the same
    // way. Size8 has the same size and scale, but Type=1 makes it borderless and the scale is not
    // applied. Size9 makes the products large enough to overflow 32 bits.
    gjp += "\n[Size7]\nName=\"Scaled\"\nSize=10300,20600\nMargins=103,206,309,412\n"
           "Scale=10300,10300\n"
           "\n[Size8]\nName=\"Scaled edge\"\nSize=10300,20600\nMargins=0,0,0,0\nType=1\n"
           "Scale=10300,10300\n"
           "\n[Size9]\nName=\"Huge\"\nSize=40000000,40000000\nMargins=0,0,0,0\n"
           "Scale=20000,20000\n";
    add_model("Test_Scaled", gjp);
    std::string out = ppd_path("scaled");
    ppdfile_class ppd;
    ASSERT_EQ(ppd.write_driver_ppd("Test_Scaled", out.c_str(), 1), 0) << log_text();
    std::string text = read_file(out);
    struct row {
        const char* choice_label;
        const char* dimension; // width height
        const char* area;      // left bottom right top
    };
    // Margins are given in the order left, right, top, bottom, while the area is left, bottom,
    // right, top. Each edge is worked out in thousandths and rounded once at the end. For A4 the
    // right edge is 8268 - 120 = 8148, or 586.66 points, so 587, and the top is 11693 - 120 =
    // 11573, or 833.26, so 833. Subtracting rounded values would give 595 - 9 = 586 instead.
    const row rows[] = {
        // Margins 120, 120, 120 (top), 520 (bottom).
        {"A4/A4", "595 842", "9 37 587 833"},
        {"Letter/US-Letter", "612 792", "9 37 603 783"},
        // Borderless: no margins.
        {"A4Borderless/A4 (Borderless)", "595 842", "0 0 595 842"},
        {"4inx6inBorderless/4\"x6\" (Borderless)", "288 432", "0 0 288 432"},
        // CD: 4724 thousandths with 39 margins.
        {"CD-DVD12cm/CD/DVD 12 cm", "340 340", "3 3 337 337"},
        // Free custom size: its largest size.
        {"Custom$2/Custom", "612 3168", "9 37 603 3159"},
        // Scale 10300: 10300 x 20600 shown as 10000 x 20000 with margins
        // 100, 200, 300, 400; a borderless size keeps its size.
        {"Scaled/Scaled", "720 1440", "7 29 706 1418"},
        {"Scalededge/Scaled edge", "742 1483", "0 0 742 1483"},
        // 40000000 / 2 thousandths: far beyond 32 bits once multiplied.
        {"Huge/Huge", "1440000 1440000", "0 0 1440000 1440000"},
    };
    for (const row& r : rows) {
        // The closing quote and the line end are part of the search text, so a longer number that
        // only begins with the expected one does not match.
        EXPECT_NE(text.find(std::string("*PaperDimension ") + r.choice_label + ": \"" +
                            r.dimension + "\"\n"),
                  std::string::npos)
            << r.choice_label;
        EXPECT_NE(
            text.find(std::string("*ImageableArea ") + r.choice_label + ": \"" + r.area + "\"\n"),
            std::string::npos)
            << r.choice_label;
    }
    expect_cupstestppd_clean(out);
}

TEST_F(ppdfile_test, ChoiceNamesAreDistinctAndWithinThePpdLimits) {
    std::string gjp = read_file(path("share/printers/Image_PNG.gjp"));
    // Keywords lose blanks and brackets, so different names can end up the same: "A 4" becomes A4,
    // and "Main (tray)" and "Main tray" both become Maintray. The label after the slash still
    // shows the name as written.
    gjp += "\n[Paper1]\nName=\"(Screen)\"\nParam=0\nMatch=screen\n"
           "\n[Size2]\nName=\"A 4\"\nSize=8268,11693\nMargins=0,0,0,0\n"
           "\n[Feed1]\nName=\"Main (tray)\"\n\n[Feed2]\nName=\"Main tray\"\n"
           "\n[Paper2]\nName=\"" +
           std::string(120, 'x') + "\"\nParam=0\nMatch=screen\n";
    // Gives the first feed the name Maintray, which makes a clash of three. The text of the old
    // name moves to a key called Old, so the quotes still pair up.
    replace_all(gjp, "[Feed0]\nName=\"", "[Feed0]\nName=\"Maintray\"\nOld=\"");
    add_model("Test_Clash", gjp);
    std::string out = ppd_path("clash");
    ppdfile_class ppd;
    ASSERT_EQ(ppd.write_driver_ppd("Test_Clash", out.c_str(), 1), 0) << log_text();
    std::string text = read_file(out);
    EXPECT_NE(text.find("*PageSize A4$2/A 4: "), std::string::npos);
    EXPECT_NE(text.find("*MediaType Screen$2_0/(Screen): "), std::string::npos);
    // A long name: a 40-character keyword and an 80-character label.
    EXPECT_NE(text.find("*MediaType " + std::string(38, 'x') + "_0/" + std::string(80, 'x') + ": "),
              std::string::npos);
    // The numbers follow the order of the feeds: Feed0 keeps the plain keyword, Feed1 gets $2 and
    // Feed2 gets $3.
    EXPECT_NE(text.find("*InputSlot Maintray$2/Main (tray): "), std::string::npos);
    EXPECT_NE(text.find("*InputSlot Maintray$3/Main tray: "), std::string::npos);
    expect_cupstestppd_clean(out);

    // "Custom" is the PPD's reserved choice name: CUPS would drop the
    // choice and refuse the default.
    gjp = read_file(path("share/printers/Image_PNG.gjp"));
    // The second feed and the second tray are there because a list with one entry gives no option,
    // and then there would be no InputSlot or OutputBin to check.
    gjp += "\n[Feed1]\nName=\"Sheet\"\nParam=0,0,0,0\n\n[Tray1]\nName=\"Stacker\"\n";
    replace_all(gjp, "[Feed0]\nName=\"File\"", "[Feed0]\nName=\"Custom\"");
    replace_all(gjp, "[Tray0]\nName=\"File\"", "[Tray0]\nName=\"custom\"");
    add_model("Test_Reserved", gjp);
    out = ppd_path("reserved");
    // The same writer object makes a second file here, so names taken while writing the first one
    // must not count in this one.
    ASSERT_EQ(ppd.write_driver_ppd("Test_Reserved", out.c_str(), 1), 0) << log_text();
    text = read_file(out);
    // The suffix is added although no other feed has this name, and the default must carry it too,
    // or it would name a choice that does not exist.
    EXPECT_NE(text.find("*DefaultInputSlot: Custom$2\n"), std::string::npos);
    EXPECT_NE(text.find("*InputSlot Custom$2/Custom: "), std::string::npos);
    // The reserved name is recognised in any mix of capitals, and the new keyword keeps the
    // spelling of the description.
    EXPECT_NE(text.find("*DefaultOutputBin: custom$2\n"), std::string::npos);
    expect_cupstestppd_clean(out);
}

TEST_F(ppdfile_test, LongModelNameStaysWithinTheHeaderLimits) {
    // 54 characters, so the short nickname has to be cut, at 31, to
    // "Maker_Extraordinarily_Long_Mode".
    const std::string name = "Maker_Extraordinarily_Long_Model_Name_Series_2000_Plus";
    add_model(name, read_file(path("share/printers/Image_PNG.gjp")));
    std::string out = ppd_path("long");
    ppdfile_class ppd;
    ASSERT_EQ(ppd.write_driver_ppd(name.c_str(), out.c_str(), 1), 0) << log_text();
    std::string text = read_file(out);
    EXPECT_NE(text.find("*ShortNickName: \"" + name.substr(0, 31) + "\"\n"), std::string::npos);
    // The NickName keeps the whole name: the CUPS spooler reads the model back from it.
    EXPECT_NE(text.find("*NickName:      \"" + name + " Glimmerjet\"\n"), std::string::npos);
    EXPECT_NE(text.find("*Manufacturer:  \"MAKER Glimmerjet\"\n"), std::string::npos);
    // No line of the file is longer than the 255 characters a PPD line holds.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        EXPECT_LE(line.size(), 255u) << line;
    expect_cupstestppd_clean(out);
}

// Print modes grouped into Resolution choices, with their constraints.
TEST_F(ppdfile_test, ModesOfOneResolutionShareOrSplitChoices) {
    std::string gjp = read_file(path("share/printers/Epson_Stylus_Photo_R300.gjp"));
    // The stretch between these two marks is replaced by modes of the test's own, so that the
    // expected choices depend only on the four entries below. Both marks must be found, since a
    // position of npos would make the replace throw.
    size_t from = gjp.find("; Generic modes");
    size_t to = gjp.find("[NoMode1_2]");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    auto mode = [](const char* section, int quality, const char* dpi) {
        return std::string("[") + section + "]\nQuality=" + std::to_string(quality) + "\nName=\"" +
               section + "\"\nDescription=\"" + section + "\"\nApplicationDPI=" + dpi +
               "\nPrinterDPI=" + dpi + "\nCurves=normal\n\n";
    };
    // The section numbers are cartridge, paper and quality. The first two entries have the same
    // cartridge, paper and resolution, so a second print mode is needed to tell them apart. The
    // third is for another paper and can use print mode 0 again. The result is two resolutions and
    // two print modes from four entries.
    std::string modes = mode("Mode0_1_1", 1, "720,720") +  // cartridge 0, paper 1
                        mode("Mode0_1_2", 2, "720,720") +  // same cartridge and paper
                        mode("Mode0_0_1", 1, "720,720") +  // another paper: shares
                        mode("Modex_x_3", 3, "1440,1440"); // any cartridge, any paper
    gjp.replace(from, to - from, modes);
    add_model("Test_Modes", gjp);
    std::string out = ppd_path("modes");
    ppdfile_class ppd;
    ASSERT_EQ(ppd.write_driver_ppd("Test_Modes", out.c_str(), 1), 0) << log_text();
    std::string text = read_file(out);
    // One choice a resolution; the second 720 dpi entry is print mode 1.
    EXPECT_EQ(count_lines_starting(text, "*Resolution "), 2);
    EXPECT_NE(text.find("*Resolution 720x720dpi/1 - "), std::string::npos);
    // The number in the label is the position among the choices and not the quality, which is 3
    // for this mode.
    EXPECT_NE(text.find("*Resolution 1440x1440dpi/2 - "), std::string::npos);
    EXPECT_EQ(count_lines_starting(text, "*orvaResolutionMode "), 2);
    EXPECT_NE(text.find("*orvaResolutionMode 1/2 - Mode0_1_2: "), std::string::npos);
    // 720x720dpi has modes for papers 0 and 1 of cartridge 0 only.
    EXPECT_NE(text.find("*UIConstraints: *MediaType Glossyphotopaper_0 *Resolution 720x720dpi\n"),
              std::string::npos);
    // Paper 0 has a 720 dpi mode through Mode0_0_1, so this pair must stay allowed.
    EXPECT_EQ(text.find("*UIConstraints: *MediaType Plainpaper_0 *Resolution 720x720dpi\n"),
              std::string::npos);
    EXPECT_NE(text.find("*UIConstraints: *InkType Blackcartridge_0 *Resolution 720x720dpi\n"),
              std::string::npos);
    // The mode for any paper and cartridge has no constraints at all.
    EXPECT_EQ(text.find("*Resolution 1440x1440dpi *"), std::string::npos);
    // A constraint can name its two options in either order, so the check above looks for the
    // resolution first and this one for the resolution last.
    EXPECT_EQ(text.find(" *Resolution 1440x1440dpi\n"), std::string::npos);
    expect_cupstestppd_clean(out);

    // No mode of the default quality: the default is a choice the default
    // paper may take (not the 360 dpi one of paper 1 only).
    replace_all(gjp, "[Default]\nColormode=2\nCartridge=0\nQuality=1",
                "[Default]\nColormode=2\nCartridge=0\nQuality=9");
    // A replaced length of 0 makes this an insertion. The 360 dpi mode goes in front of the
    // others, so a writer that just took the first choice as the default would be caught.
    gjp.replace(gjp.find("[Mode0_1_1]"), 0, mode("Mode0_1_4", 4, "360,360"));
    add_model("Test_Nodefault", gjp);
    out = ppd_path("nodefault");
    ASSERT_EQ(ppd.write_driver_ppd("Test_Nodefault", out.c_str(), 1), 0) << log_text();
    text = read_file(out);
    EXPECT_NE(text.find("*Resolution 360x360dpi/1 - "), std::string::npos);
    EXPECT_NE(text.find("*DefaultResolution: 720x720dpi\n"), std::string::npos);
    EXPECT_NE(log_text().find("ppdfile::count_ppd_resolutions: no default found"),
              std::string::npos);
    expect_cupstestppd_clean(out);
}

TEST_F(ppdfile_test, ResolutionTableHoldsSixteenEntries) {
    std::string gjp = read_file(path("share/printers/Image_PNG.gjp"));
    // The added modes run from 100 to 290 dpi in steps of 10. With the model's own entry, the
    // table has room for the first fifteen of them, 100 to 240 dpi, and the last five are dropped.
    // As 150 dpi is in there twice, sixteen entries give fifteen different resolutions.
    for (int i = 0; i < 20; ++i) {
        int dpi = 100 + 10 * i;
        gjp += "\n[Modex_x_" + std::to_string(10 + i) + "]\nQuality=" + std::to_string(10 + i) +
               "\nName=\"Q" + std::to_string(i) + "\"\nDescription=\"" + std::to_string(dpi) +
               " dpi\"\nApplicationDPI=" + std::to_string(dpi) + "," + std::to_string(dpi) +
               "\nPrinterDPI=" + std::to_string(dpi) + "," + std::to_string(dpi) +
               "\nCurves=normal\n";
    }
    add_model("Test_Many", gjp);
    std::string out = ppd_path("many");
    ppdfile_class ppd;
    // Too many modes are no error: the writer leaves out what does not fit and still returns 0.
    ASSERT_EQ(ppd.write_driver_ppd("Test_Many", out.c_str(), 1), 0) << log_text();
    std::string text = read_file(out);
    // Sixteen entries; 150 dpi twice (the model's own and an added one) is
    // one Resolution choice with two print modes.
    EXPECT_EQ(count_lines_starting(text, "*Resolution "), 15);
    EXPECT_EQ(count_lines_starting(text, "*orvaResolutionMode "), 2);
    expect_cupstestppd_clean(out);
}

} // namespace

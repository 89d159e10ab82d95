// Language list and language texts.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "common/test_env.h"
#include "foundation/errors.h"
#include "foundation/ini.h"
#include "foundation/locale.h"

namespace {

const std::string fixtures = GJ_TEST_DATA_DIR "/locale/";

// Two separate objects share the test root: list reads the list of languages, lang the texts of
// one language. Neither is open when a test starts.
class Locale : public gj_root_fixture {
  protected:
    // As a member, lang is destroyed only after TearDown has returned, so it is closed by hand.
    // Both objects are thus finished with before the base fixture is torn down.
    void TearDown() override {
        lang.close();
        delete list; // the language list goes with the object
        list = nullptr;
        gj_root_fixture::TearDown();
    }
    // Puts a fixture into <share>/locale under the given name.
    void install(const std::string& fixture, const std::string& name) {
        mkdir(path("share/locale").c_str(), 0755);
        write_text_file(path("share/locale/" + name), read_file(fixtures + fixture));
    }
    locale_class lang;
    locale_class* list = new locale_class;
};

TEST_F(Locale, TwoLanguages) {
    install("languages_two.loc", "languages.loc");
    EXPECT_EQ(list->open_languages(), 2);
    EXPECT_STREQ(list->get_language_code(0), "en");
    EXPECT_STREQ(list->get_language_code(1), "fr");
    // Past the end the code is null, while the name below stays on the last entry. A loop over the
    // languages can therefore stop on the code or the count, but not on the name.
    EXPECT_EQ(list->get_language_code(2), nullptr);
    EXPECT_STREQ(list->get_language_name(1), "Français");
    EXPECT_STREQ(list->get_language_name(7), "Français") << "beyond the list: the last one";
    EXPECT_STREQ(list->get_language_charset(0), "C");
    EXPECT_STREQ(list->get_language_charset(1), "C") << "no second parameter";
    EXPECT_EQ(list->open_languages(), 2) << "a second call reuses the open list";
}

TEST_F(Locale, NoListMeansEnglishOnly) {
    EXPECT_EQ(list->open_languages(), 1);
    EXPECT_STREQ(list->get_language_code(0), "en");
    EXPECT_STREQ(list->get_language_name(0), "English");
    EXPECT_STREQ(list->get_language_charset(0), "C");

    // The same object is asked again: the first call found no file, so there is no open list to
    // reuse and the new file is read. A list without entries counts 0 languages, whereas a missing
    // list counts 1, the built-in English.
    install("languages_empty.loc", "languages.loc");
    EXPECT_EQ(list->open_languages(), 0);
    EXPECT_EQ(list->get_language_code(0), nullptr);
    EXPECT_STREQ(list->get_language_name(0), "English");
}

TEST_F(Locale, TextsWithEnglishDefaults) {
    // Nothing open: every lookup gives the caller's default.
    EXPECT_EQ(lang.select_section("test_strings"), 0);
    EXPECT_STREQ(lang.get_string("title", "Default"), "Default");
    EXPECT_STREQ(lang.get_tooltip("title", "Tip"), "Tip");
    EXPECT_EQ(lang.first_item(), nullptr);

    install("glimmerjet_xx.loc", "glimmerjet_xx.loc");
    ASSERT_EQ(lang.open("xx"), 0);
    EXPECT_TRUE(lang.is_open());
    // The section is found in capitals here and in small letters further down, so case does not
    // matter in section names.
    ASSERT_EQ(lang.select_section("TEST_STRINGS"), 0);
    EXPECT_STREQ(lang.get_string("title", "Default"), "Printer settings");
    EXPECT_STREQ(lang.get_tooltip("title", "Tip"), "Opens the settings");
    EXPECT_STREQ(lang.get_string("missing", "Default"), "Default");
    EXPECT_STREQ(lang.get_tooltip("plain", "Tip"), "Tip") << "no second parameter";
    EXPECT_STREQ(lang.get_tooltip("emptytip", "Tip"), "Tip") << "empty second parameter";
    EXPECT_STREQ(lang.get_string("bare", "Default"), "") << "one empty parameter is a text";

    std::string keys;
    for (const char* k = lang.first_item(); k; k = lang.next_item())
        keys += std::string(k) + " ";
    EXPECT_EQ(keys, "title plain emptytip bare ");

    // A missing section gives the defaults, not the texts of another one.
    EXPECT_EQ(lang.select_section("absent"), ERR_NOT_FOUND);
    EXPECT_STREQ(lang.get_string("title", "Default"), "Default");
    EXPECT_STREQ(lang.get_tooltip("title", "Tip"), "Tip");
    EXPECT_EQ(lang.first_item(), nullptr);
    EXPECT_EQ(lang.next_item(), nullptr);
    // A failed selection does not spoil the open file: choosing an existing section brings its
    // texts back without another open.
    ASSERT_EQ(lang.select_section("test_strings"), 0);
    EXPECT_STREQ(lang.get_string("title", "Default"), "Printer settings");
    lang.close();
    EXPECT_FALSE(lang.is_open());
    EXPECT_STREQ(lang.get_string("title", "Default"), "Default");
}

TEST_F(Locale, OpenFailures) {
    EXPECT_EQ(lang.open("zz"), ERR_CANNOT_OPEN);
    EXPECT_FALSE(lang.is_open());
    // The code is part of a file name and may not lead out of the directory.
    write_text_file(path("share/glimmerjet_x.loc"), "[s]\nk=v\n");
    mkdir(path("share/locale").c_str(), 0755);
    // This directory must exist for the next check to mean anything. The code would give
    // share/locale/glimmerjet_a/../../glimmerjet_x.loc, which leads to the valid file written
    // above only if glimmerjet_a can be entered; without it, open would fail for the wrong reason.
    mkdir(path("share/locale/glimmerjet_a").c_str(), 0755);
    EXPECT_EQ(lang.open("a/../../glimmerjet_x"), ERR_CANNOT_OPEN);
    EXPECT_EQ(lang.open(""), ERR_CANNOT_OPEN);
    EXPECT_EQ(lang.open(std::string(300, 'x').c_str()), ERR_CANNOT_OPEN);
    // The key stands before the first section header, which makes the file broken. The caller gets
    // the result of the second attempt, not a parse error.
    write_text_file(path("share/locale/glimmerjet_bad.loc"), "k=1\n[s]\n");
    EXPECT_EQ(lang.open("bad"), ERR_CANNOT_OPEN)
        << "a broken file is passed over for ./locale, whose result counts";
    EXPECT_FALSE(lang.is_open());
}

TEST_F(Locale, CurrentDirectoryIsTheFallback) {
    temp_dir cwd;
    mkdir(cwd.file("locale").c_str(), 0755);
    write_text_file(cwd.file("locale/languages.loc"), read_file(fixtures + "languages_two.loc"));
    write_text_file(cwd.file("locale/glimmerjet_xx.loc"),
                    read_file(fixtures + "glimmerjet_xx.loc"));
    char old[PATH_MAX];
    // The working directory belongs to the whole process. Both results are therefore kept in
    // variables and checked only after the old directory is back, since a failing ASSERT in
    // between would leave the later tests in the temporary one.
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(cwd.path().c_str()), 0);
    int languages = list->open_languages();
    int opened = lang.open("xx");
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(languages, 2);
    EXPECT_EQ(opened, 0);
}

class SampleLocale : public Locale {
    bool with_sample_data() const override { return true; }
};

TEST_F(SampleLocale, PackageFilesParseAndOffer) {
    EXPECT_EQ(list->open_languages(), 2);
    EXPECT_STREQ(list->get_language_code(0), "en");
    EXPECT_STREQ(list->get_language_code(1), "de");
    EXPECT_STREQ(list->get_language_charset(1), "de_DE.UTF-8");
    for (int n = 0; n < 2; ++n) {
        locale_class l;
        ASSERT_EQ(l.open(list->get_language_code(n)), 0) << n;
        for (const char* s :
             {"xgjsetup_strings", "xgjsetup_widgets", "xgjconfig_strings", "xgjconfig_widgets"})
            EXPECT_EQ(l.select_section(s), 0) << n << " " << s;
        l.close();
    }
    // A file that opens but makes the reader log a complaint fails here too.
    EXPECT_EQ(log_text(), "");
}

} // namespace

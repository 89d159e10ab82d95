// The language sections that the settings look up: the package's English
// file has every one, and a section that a file lacks is told once per open,
// not on every select of a refresh.
#include <gtest/gtest.h>

#include <string>

#include "common/test_spooler.h"
#include "foundation/os.h"
#include "settings/prefs.h"

namespace {

class locale_section_test : public settings_fixture {
  protected:
    static int count_of(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }
    // Selects every configuration a few times, as the setup program's
    // refresh does, with the cascades of a cartridge and a paper between.
    void refresh(prefs_class* p) {
        for (int round = 0; round < 3; round++)
            for (int i = 0; i < p->get_num_configs(); i++) {
                ASSERT_EQ(p->select_config(i), 0) << log_text();
                p->set_item_value(GJI_CARTRIDGE, 0);
                p->set_item_value(GJI_PAPER, 1);
            }
    }
};

TEST_F(locale_section_test, EnglishFileHasTheSectionsTheSettingsLookUp) {
    write_three_configs();
    prefs_class* p = open_prefs();
    ASSERT_NE(p, nullptr);
    refresh(p);
    EXPECT_EQ(log_text().find("locale section"), std::string::npos) << log_text();
}

TEST_F(locale_section_test, MissingSectionIsLoggedOncePerOpen) {
    const std::string sections[] = {"cartridge", "colorspace", "size",  "feed", "tray",
                                    "duplex",    "control",    "paper", "mode"};
    for (const std::string& missing : sections) {
        SCOPED_TRACE(missing);
        std::string file;
        for (const std::string& s : sections)
            if (s != missing)
                file += "[" + s + "]\n";
        write_text_file(path("share/locale/glimmerjet_en.loc"), file);
        write_text_file(path("log/glimmerjet.log"), "");
        write_three_configs();
        const std::string line =
            "prefs::get_description: locale section '" + missing + "' not found";
        for (int open = 1; open <= 2; open++) {
            prefs_class* p = open_prefs();
            ASSERT_NE(p, nullptr);
            refresh(p);
            EXPECT_EQ(count_of(log_text(), line), open) << log_text();
            EXPECT_EQ(count_of(log_text(), "locale section"), open);
        }
    }
}

} // namespace

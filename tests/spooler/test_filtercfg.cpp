// The filter configuration file's text: key order, the administrator's keys,
// numbers, and text values that a shell reads back unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "common/test_env.h"
#include "foundation/spawn.h"
#include "settings/prefs.h"
#include "spooler/filtercfg.h"

namespace {

// Settings by item; ids are the value plus 1000 so that ids and values
// cannot be mixed up unnoticed.
class map_source : public filtercfg_source {
  public:
    // An item with no entry in texts gives null from text(), and one with no entry in values gives
    // 0, so a test sets just the items it looks at.
    std::map<int, std::string> texts;
    std::map<int, int> values;
    std::string port = "remote";
    std::string driver = "Stylus Color 880";

    const char* connection() override { return port.c_str(); }
    const char* text(int item) override {
        auto it = texts.find(item);
        return it == texts.end() ? nullptr : it->second.c_str();
    }
    const char* driver_text() override { return driver.c_str(); }
    // Goes through value(), so value 2 has id 1002 and an unset item has id 1000.
    int id(int item) override { return 1000 + value(item); }
    int value(int item) override {
        auto it = values.find(item);
        return it == values.end() ? 0 : it->second;
    }
};

// Gives the line "key=..." without its newline, or an empty string when the key is missing. The
// newline searched for in front keeps a key from matching the tail of a longer one; the first line
// of the text has none before it and is compared separately.
std::string line_of(const std::string& text, const std::string& key) {
    size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos && text.compare(0, key.size() + 1, key + "=") == 0)
        at = 0;
    else if (at != std::string::npos)
        ++at;
    if (at == std::string::npos)
        return "";
    // Without a closing newline find() gives npos, and substr() then takes the rest of the text.
    return text.substr(at, text.find('\n', at) - at);
}

} // namespace

TEST(filtercfg, administrator_gets_connection_keys_first) {
    map_source src;
    src.texts[GJI_REMOTESERVER] = "printhost";
    src.values[GJI_COLORMODE] = 2;
    src.values[GJI_COPIES] = 3;
    // The buffer setting is written in millions: 8 becomes GSBUFFER=8000000.
    src.values[GJI_GS_BUFFER] = 8;
    std::string admin = filtercfg_format(src, true);
    EXPECT_EQ(
        0u,
        admin.find(
            "REMOTEOUTPUT='remote'\nPRINTTOFILE=''\nREMOTEPRINTER=''\nREMOTESERVER='printhost'\n"));
    EXPECT_EQ("GJDRIVER='Stylus Color 880'", line_of(admin, "GJDRIVER"));
    // Colour mode is written by id and copies by value, which the offset of 1000 makes visible.
    EXPECT_EQ("GJCOLORMODE=1002", line_of(admin, "GJCOLORMODE"));
    EXPECT_EQ("GJCOPIES=3", line_of(admin, "GJCOPIES"));
    EXPECT_EQ("GSBUFFER=8000000", line_of(admin, "GSBUFFER"));
    EXPECT_EQ("GJNEWFILTER=1", line_of(admin, "GJNEWFILTER"));
    EXPECT_EQ("A2PSMEDIUM='A4'\n", admin.substr(admin.rfind("A2PSMEDIUM")));

    std::string user = filtercfg_format(src, false);
    EXPECT_EQ(0u, user.find("GJCOLORMODE=1002\n"));
    EXPECT_EQ(std::string::npos, user.find("REMOTE"));
    EXPECT_EQ(std::string::npos, user.find("GJDRIVER"));
    // One line per key, nothing else.
    EXPECT_EQ(static_cast<long>(filtercfg_key_count), std::count(admin.begin(), admin.end(), '\n'));
    EXPECT_EQ(static_cast<long>(filtercfg_key_count - 10),
              std::count(user.begin(), user.end(), '\n'));
}

TEST(filtercfg, text_medium_follows_page_size_and_margins) {
    struct row {
        int width, height, top, bottom;
        const char* medium;
    };
    // Sizes and margins are in thousandths of an inch. A margin above 330 at the top or the bottom
    // chooses the "dj" medium: 330 and 330 stay plain, 0 and 331 do not. 8500 x 14000 is neither
    // Letter nor A4 and falls back to A4.
    const row rows[] = {
        {8500, 11000, 500, 0, "Letterdj"}, {8500, 11000, 330, 330, "Letter"},
        {8270, 11690, 330, 330, "A4"},     {8270, 11690, 0, 331, "A4dj"},
        {8500, 14000, 0, 0, "A4"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(r.medium, filtercfg_a2ps_medium(r.width, r.height, r.top, r.bottom))
            << r.width << "x" << r.height;
    }
}

TEST(filtercfg, shell_reads_text_values_back_unchanged) {
    // An unescaped quote would end the value early, and $(...) or backquotes would run as commands
    // while the file is read in.
    const char* const values[] = {"pa'ss",
                                  "it's 'quoted'",
                                  "$(touch /tmp/gj-owned)",
                                  "`id`",
                                  "a\\b",
                                  "semi;colon && x",
                                  "two\nlines",
                                  "''"};
    temp_dir dir;
    for (const char* v : values) {
        map_source src;
        src.texts[GJI_REMOTEPASSWORD] = v;
        src.texts[GJI_GS_DEVICE] = v;
        const std::string path = dir.file("gjprinter.cfg");
        write_text_file(path, filtercfg_format(src, true));
        std::string out;
        // The path arrives as $1, after "sh" as $0, so it is not parsed as shell text; printf with
        // %s prints the variables without interpreting them.
        int rc = spawn_capture({"/bin/sh", "-c",
                                ". \"$1\" && printf '%s|%s' \"$REMOTEPASSWORD\" \"$GSDRIVER\"",
                                "sh", path},
                               out);
        EXPECT_EQ(0, rc) << v;
        EXPECT_EQ(std::string(v) + "|" + v, out) << v;
    }
    EXPECT_FALSE(file_exists("/tmp/gj-owned"));
}

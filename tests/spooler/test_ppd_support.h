// Support of the PPD tests: a private root with the sample package data,
// extra models made from the samples, and cupstestppd as the judge of every
// generated file.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_env.h"
#include "foundation/spawn.h"

// The models of the sample package data.
inline const char* const sample_models[] = {"Epson_Stylus_Photo_R300", "Canon_PIXMA_iP4000",
                                            "HP_DeskJet_970C", "HP_DeskJet_9xxC", "Image_PNG"};

inline void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

inline int count_lines_starting(const std::string& text, const std::string& prefix) {
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// The cupstestppd messages that generated files are known to give, each
// with the reason it is kept. Any other message fails the test.
struct known_ppd_message {
    const char* pattern;
    const char* reason;
};
inline const known_ppd_message known_ppd_messages[] = {
    {R"(WARN    Size "[^"]+" should be the Adobe standard name "[^"]+"\.)",
     "page-size choice names are the description's own size names as PPD keywords, which the "
     "defaults reader matches back to the configuration's page size"},
    {R"(WARN    orvaColor[MC] shares a common prefix with orvaColor(Model|Correction))",
     "option keywords read by the package's CUPS filter"},
};

// Puts a stand-in for the package's CUPS filter below serverbin/filter
// (cupstestppd checks that the filter a PPD names exists).
inline void install_filter_stub(const std::string& serverbin) {
    mkdir((serverbin + "/filter").c_str(), 0755);
    std::string filter = serverbin + "/filter/pstoglimmerjet";
    write_text_file(filter, "#!/bin/sh\nexec cat\n");
    chmod(filter.c_str(), 0755);
}

// cupstestppd's verdict on a file with every warning on: it passes, and
// every message it gives is a known warning (no failure is ever accepted).
inline void expect_cupstestppd_clean(const std::string& file, const std::string& serverbin) {
    spawn_options opt;
    opt.env = {"CUPS_SERVERBIN=" + serverbin};
    std::string err_path = file + ".cupstestppd";
    opt.stderr_path = err_path;
    std::string out;
    int rc = spawn_capture({"cupstestppd", "-W", "all", file}, out, opt);
    out += read_file(err_path);
    unlink(err_path.c_str());
    EXPECT_EQ(0, rc) << "cupstestppd " << rc << "\n" << out;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos)
            continue;
        std::string message = line.substr(start);
        if (message.compare(0, 4, "REF:") == 0 || message.find(": PASS") != std::string::npos)
            continue;
        bool known = false;
        for (const known_ppd_message& k : known_ppd_messages)
            if (std::regex_match(message, std::regex(k.pattern)))
                known = true;
        EXPECT_TRUE(known) << "new cupstestppd message for " << file << ": " << message;
    }
}

// A root with the sample data, GJ_CUPS=1 and the filter stand-in.
class ppd_root_fixture : public gj_root_fixture {
  protected:
    bool with_sample_data() const override { return true; }
    std::string extra_system_cfg() const override { return "GJ_CUPS=1\n"; }

    void SetUp() override {
        gj_root_fixture::SetUp();
        install_filter_stub(path("cups"));
    }

    std::string ppd_path(const std::string& name) const { return path("tmp/" + name + ".ppd"); }

    // A further model in the root's package data, with this description.
    void add_model(const std::string& name, const std::string& gjp) {
        write_text_file(path("share/printers/" + name + ".gjp"), gjp);
        std::string list = read_file(path("share/printers/printers.lst"));
        list += "\n[" + name + "]\nNumber=" + std::to_string(500 + ++added_) + "\n";
        write_text_file(path("share/printers/printers.lst"), list);
    }

    void expect_cupstestppd_clean(const std::string& file) {
        ::expect_cupstestppd_clean(file, path("cups"));
    }

    int added_ = 0;
};

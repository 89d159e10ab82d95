// Shared fixture of the description tests: a private root whose share
// directory holds a copy of the sample package data, one gjfile_class and
// one zeroed capability record.
#pragma once
#include <cstring>
#include <memory>
#include <string>

#include "common/test_env.h"
#include "settings/gjfile.h"

class gjfile_fixture : public gj_root_fixture {
  protected:
    bool with_sample_data() const override { return true; }
    void SetUp() override {
        gj_root_fixture::SetUp();
        gj.reset(new gjfile_class);
        caps.reset(new printer_caps);
        memset(caps.get(), 0, sizeof(printer_caps));
    }
    void TearDown() override {
        gj.reset();
        caps.reset();
        gj_root_fixture::TearDown();
    }

    // share/printers/<model>.gjp with the header section put in front.
    void write_description(const std::string& model, const std::string& body) {
        write_text_file(path("share/printers/" + model + ".gjp"),
                        "[glimmerjet_printer_description]\n" + body);
    }
    void write_share(const std::string& rel, const std::string& text) {
        write_text_file(path("share/" + rel), text);
    }
    void remove_share(const std::string& rel) { ::unlink(path("share/" + rel).c_str()); }

    // Opens a model and runs scan_printer; fails the test on an error.
    void open_and_scan(const char* model) {
        ASSERT_EQ(gj->open_description_file(model), 0) << model;
        ASSERT_EQ(gj->scan_printer(caps.get()), 0) << model;
    }

    // A minimal description body around the given sections: driver,
    // defaults, one cartridge, plain paper, one size, feed, tray, duplex.
    static std::string minimal(const std::string& module, const std::string& extra) {
        return "[Driver]\nModule=" + module +
               "\nId=T1\nParam=1,2\n"
               "[Default]\nColormode=2\nCartridge=0\nQuality=1\nPaper=0\nPagesize=0\n"
               "Feed=0\nTray=0\nDuplex=0\nDithering=0\n"
               "[Cartridge0]\nName=\"Color\"\nMatchtable=epson_r300_color\nColor=1\nParam=0\n"
               "[Feed0]\nName=\"Feeder\"\nParam=0\n[Tray0]\nName=\"Tray\"\n"
               "[Duplex0]\nName=\"None\"\n" +
               extra;
    }

    std::unique_ptr<gjfile_class> gj;
    std::unique_ptr<printer_caps> caps;
};

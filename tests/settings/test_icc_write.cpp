// The ICC writer's profiles against two readers that this project did not
// write: LittleCMS (open and build a transform) and argyll's iccdump (reads
// and checks every tag); and against the reader of this library.
#include <lcms2.h>

#include <cstring>
#include <string>

#include "common/test_env.h"
#include "foundation/errors.h"
#include "foundation/spawn.h"
#include "settings/icc.h"
#include "test_icc_pair.h"

namespace {

class IccWrite : public gj_root_fixture {
  protected:
    // Writes the test profile with the given tables ({intent, direction}).
    std::string write(const std::string& name, std::initializer_list<std::pair<int, int>> luts) {
        const std::string p = path("tmp/" + name);
        icc_class icc;
        EXPECT_EQ(icc.create_file(p.c_str()), 0);
        EXPECT_EQ(icc.write_test_header(), 0);
        for (const auto& l : luts)
            EXPECT_EQ(icc.write_test_lut(l.first, l.second), 0);
        EXPECT_EQ(icc.close_file(), 0);
        return p;
    }
};

void expect_iccdump_clean(const std::string& p) {
    std::string out;
    spawn_options o;
    o.stderr_path = "/dev/null";
    const int status = spawn_capture({"iccdump", "-v3", p}, out, o);
    if (status == ERR_CANNOT_OPEN) {
        ADD_FAILURE() << "iccdump (Debian package argyll) is not installed";
        return;
    }
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
}

TEST_F(IccWrite, EveryProfileOpensInLittleCmsAndIccdump) {
    const std::string header_only = write("header.icc", {});
    const std::string pair = write("pair.icc", {{0, 0}, {0, 1}});
    const std::string full =
        write("full.icc", {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}});
    // A table written again for the same tag replaces the first one whole:
    // no dead bytes are left behind (48,248 bytes instead of 26,724).
    const std::string twice = write("twice.icc", {{0, 0}, {0, 1}, {0, 0}, {0, 1}, {0, 0}});
    EXPECT_EQ(read_file(twice).size(), read_file(pair).size());
    for (const std::string& p : {header_only, pair, full, twice}) {
        SCOPED_TRACE(p);
        expect_iccdump_clean(p);
        cmsHPROFILE h = cmsOpenProfileFromFile(p.c_str(), "r");
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(cmsGetColorSpace(h), cmsSigCmykData);
        EXPECT_EQ(cmsGetPCS(h), cmsSigLabData);
        char text[256] = "";
        cmsGetProfileInfoASCII(h, cmsInfoDescription, "en", "US", text, sizeof text);
        EXPECT_STREQ(text, "Beschreibung meiner ICC-Datei");
        cmsGetProfileInfoASCII(h, cmsInfoCopyright, "en", "US", text, sizeof text);
        EXPECT_STREQ(text, "Copyright-Informationen zu meiner ICC-Datei");
        if (p != header_only) {
            cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
            cmsHTRANSFORM to_lab =
                cmsCreateTransform(h, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
            cmsHTRANSFORM to_cmyk =
                cmsCreateTransform(lab, TYPE_Lab_DBL, h, TYPE_CMYK_DBL, INTENT_PERCEPTUAL, 0);
            EXPECT_NE(to_lab, nullptr);
            EXPECT_NE(to_cmyk, nullptr);
            if (to_lab) {
                // The test grid gives every colour the same Lab values: L 0,
                // a 16 / 255, b 32 / 255 of the encoded range.
                const double cmyk[4] = {10, 20, 30, 40};
                cmsCIELab v;
                cmsDoTransform(to_lab, cmyk, &v, 1);
                EXPECT_NEAR(v.L, 0.0, 0.5);
                cmsDeleteTransform(to_lab);
            }
            if (to_cmyk)
                cmsDeleteTransform(to_cmyk);
            cmsCloseProfile(lab);
        }
        cmsCloseProfile(h);
    }
}

TEST_F(IccWrite, LayoutAndTheLibrarysReader) {
    const std::string header_only = write("header.icc", {});
    std::string bytes = read_file(header_only);
    auto u32 = [&](size_t at) {
        return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
               (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint8_t(bytes[at + 3]);
    };
    EXPECT_EQ(u32(0), bytes.size());
    // Only the tags that have data are in the table: no entry points at 0.
    ASSERT_EQ(u32(128), 3u);
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_NE(u32(132 + 12 * i + 4), 0u);
        EXPECT_EQ(u32(132 + 12 * i + 4) % 4, 0u);
    }
    icc_class r;
    EXPECT_EQ(r.open(header_only.c_str(), 0), ERR_INVALID);
    EXPECT_NE(log_text().find("icc::parse: unsupported icc profile"), std::string::npos);
    EXPECT_STREQ(r.description, "Beschreibung meiner ICC-Datei");
    r.close();

    const std::string full = write("full.icc", {{0, 0}, {0, 1}, {0, 2}});
    bytes = read_file(full);
    EXPECT_EQ(u32(0), bytes.size());
    for (uint32_t i = 0; i < u32(128); i++)
        EXPECT_EQ(u32(132 + 12 * i + 4) % 4, 0u);
    icc_class t;
    ASSERT_EQ(t.open(full.c_str(), 2), 0); // intent 2 without A2B2: A2B0/B2A0
    EXPECT_EQ(t.table_route, 1);
    EXPECT_EQ(t.cmyk, 1);
    EXPECT_EQ(t.date_time[0], 2005);
    EXPECT_STREQ(t.device_class, "prtr");
}

TEST_F(IccWrite, FailuresAreReported) {
    icc_class icc;
    EXPECT_EQ(icc.create_file(path("missing/dir/x.icc").c_str()), ERR_CANNOT_OPEN);
    EXPECT_EQ(icc.write_test_header(), ERR_INVALID);
    // A write that fails half-way leaves no profile behind.
    const std::string p = path("tmp/big.icc");
    ASSERT_EQ(icc.create_file(p.c_str()), 0);
    icc.write_test_header();
    icc.write_test_lut(0, 0);
    {
        file_size_limit limit(1000);
        EXPECT_EQ(icc.close_file(), ERR_SYSCALL);
    }
    EXPECT_FALSE(file_exists(p));

    // The test entry without its argument.
    char name[] = "print_file";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(print_file(1, argv), ERR_INVALID);
    // With a profile it runs the conversions.
    const std::string pair = path("tmp/pair.icc");
    ASSERT_TRUE(write_test_icc(pair));
    std::string arg = pair;
    char* argv2[] = {name, &arg[0], nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(print_file(2, argv2), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PROFILE: " + pair + "\ncmyk lookup profile\n");
}

} // namespace

// The ICC reader against profiles that this project did not write (Debian's
// icc-profiles-free, colord-data and Ghostscript's profiles, fetched into the
// build directory by scripts/fetch-icc-profiles.sh) and against LittleCMS's
// conversion of the same colours; and against small hand-made profiles that
// carry the counts a damaged or hostile file may give.
#include <lcms2.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/test_env.h"
#include "foundation/errors.h"
#include "settings/icc.h"

namespace {

// Walks the tree with an explicit stack instead of recursion: each subdirectory found is pushed
// onto dirs and read on a later turn. The callers take an empty result as "no profiles here" and
// skip their test.
std::vector<std::string> real_profiles() {
    std::vector<std::string> out;
    std::vector<std::string> dirs = {GJ_ICC_PROFILE_DIR};
    while (!dirs.empty()) {
        std::string d = dirs.back();
        dirs.pop_back();
        DIR* dir = opendir(d.c_str());
        // A directory that cannot be opened adds nothing, so a missing profile directory ends in
        // an empty list and not in an error.
        if (!dir)
            continue;
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            // Without this check the walk would push the same directory and its parent again and
            // never end.
            if (name == "." || name == "..")
                continue;
            std::string path = d + "/" + name;
            if (e->d_type == DT_DIR) {
                dirs.push_back(path);
                continue;
            }
            std::string lower = name;
            for (auto& c : lower)
                c = static_cast<char>(tolower(c));
            // The length test keeps size() - 4 from wrapping below zero and leaves out a file
            // named just ".icc". "A.ICC" becomes "a.icc", whose last four characters match.
            if (lower.size() > 4 && (lower.compare(lower.size() - 4, 4, ".icc") == 0 ||
                                     lower.compare(lower.size() - 4, 4, ".icm") == 0))
                out.push_back(path);
        }
        closedir(dir);
    }
    // readdir gives entries in no fixed order; sorting keeps the order of the test output the same
    // from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

// The largest difference between the reader's device-to-XYZ conversion and
// LittleCMS's (relative colorimetric, no optimisation) over a grid of device
// values; -1 when LittleCMS cannot convert the profile either.
double compare_with_lcms(icc_class& icc, const std::string& path, int steps, double* worst_at) {
    cmsHPROFILE in = cmsOpenProfileFromFile(path.c_str(), "r");
    if (!in)
        return -1;
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    // Whatever is not CMYK is converted as three-channel RGB, so callers must pass profiles of
    // these two colour spaces only.
    const bool cmyk = strcmp(icc.colour_space, "CMYK") == 0;
    // Without cmsFLAGS_NOOPTIMIZE LittleCMS may replace the profile's stages by a resampled grid
    // of its own, and the comparison would then measure that approximation too.
    cmsHTRANSFORM t =
        cmsCreateTransform(in, cmyk ? TYPE_CMYK_DBL : TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL,
                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    // Stays -1 when no transform can be made; it becomes 0 once there is one, so callers can tell
    // "not compared" from "no difference".
    double worst = -1;
    if (t) {
        worst = 0;
        const int n = cmyk ? 4 : 3;
        // One counter for each channel, running from 0 to steps inclusive. With 16 steps that
        // makes 17^3 = 4913 RGB colours or 17^4 = 83521 CMYK colours.
        int idx[4] = {0, 0, 0, 0};
        for (;;) {
            // The fourth value stays 0 for RGB, so the copy of four values into worst_at below is
            // defined for both spaces.
            double dev[4] = {0, 0, 0, 0};
            for (int i = 0; i < n; i++)
                dev[i] = static_cast<double>(idx[i]) / steps;
            double ours[3];
            // CMYK calls the table conversion directly. RGB goes through device2xyz whether the
            // reader chose the matrix or the table route.
            if (cmyk)
                icc.lut_device2xyz(dev, ours);
            else
                icc.device2xyz(dev, ours);
            double lcms_in[4];
            // LittleCMS takes floating-point CMYK as ink percentages but RGB as 0 to 1: a device
            // value of 0.5 is passed as 50 for CMYK and as 0.5 for RGB.
            for (int i = 0; i < n; i++)
                lcms_in[i] = cmyk ? dev[i] * 100.0 : dev[i];
            cmsCIEXYZ theirs;
            cmsDoTransform(t, lcms_in, &theirs, 1);
            const double d = std::max({std::fabs(ours[0] - theirs.X), std::fabs(ours[1] - theirs.Y),
                                       std::fabs(ours[2] - theirs.Z)});
            // Strictly greater, so the first of several equal maxima is kept. The caller must
            // provide four places; they stay untouched if no point differs.
            if (d > worst) {
                worst = d;
                std::copy(dev, dev + 4, worst_at);
            }
            // Counts up like an odometer with the first channel fastest. With steps = 16, {16, 3,
            // 0} first becomes {17, 3, 0}, then the overflow is reset and carried to give {0, 4,
            // 0}. When the carry runs past the last channel, all combinations are done.
            int k = 0;
            while (k < n && ++idx[k] > steps)
                idx[k++] = 0;
            if (k == n)
                break;
        }
        cmsDeleteTransform(t);
    }
    cmsCloseProfile(xyz);
    cmsCloseProfile(in);
    return worst;
}

// Called by LittleCMS for each node of a colour grid: in is the node's position, out receives its
// value, and cargo is the transform that computes it. A return of 0 would stop the sampling, hence
// the constant 1.
int lcms_sampler(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), in, out, 1);
    return 1;
}

// A version-4 RGB profile that LittleCMS writes: lutAtoBType and lutBtoAType
// tables with parametric curves, a colour grid, M curves and a matrix with
// offset; Lab or XYZ connection space.
bool write_v4_table_profile(const std::string& path, bool xyz_pcs) {
    cmsContext ctx = nullptr;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE pcs = xyz_pcs ? cmsCreateXYZProfile() : cmsCreateLab4Profile(nullptr);
    // The two transforms supply the grid contents: fill goes from RGB to the connection space for
    // the A2B table, back goes the other way for B2A.
    cmsHTRANSFORM fill =
        cmsCreateTransform(srgb, TYPE_RGB_16, pcs, xyz_pcs ? TYPE_XYZ_16 : TYPE_Lab_16,
                           INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHTRANSFORM back = cmsCreateTransform(pcs, xyz_pcs ? TYPE_XYZ_16 : TYPE_Lab_16, srgb,
                                            TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE p = cmsCreateProfilePlaceholder(ctx);
    // The version has to be set before the tags are written, because LittleCMS chooses the tag
    // type by it: below 4 it would write the older lut8 or lut16 types instead of lutAtoBType and
    // lutBtoAType.
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigRgbData);
    cmsSetPCS(p, xyz_pcs ? cmsSigXYZData : cmsSigLabData);
    // LittleCMS's parametric type 4 takes g, a, b, c, d: (a x + b)^g from d upwards and c x below
    // it.
    const cmsFloat64Number srgb_curve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    const cmsFloat64Number gamma[1] = {1.3};
    cmsToneCurve* a = cmsBuildParametricToneCurve(ctx, 4, srgb_curve);
    cmsToneCurve* m = cmsBuildParametricToneCurve(ctx, 1, gamma);
    cmsToneCurve* ident = cmsBuildGamma(ctx, 1.0);
    // The three channels share one curve object. LittleCMS copies the curves into the stage, so
    // each object is freed exactly once at the end.
    cmsToneCurve* as[3] = {a, a, a};
    cmsToneCurve* ms[3] = {m, m, m};
    cmsToneCurve* ids[3] = {ident, ident, ident};
    // For inputs from 0 to 1 the rows and offsets reach at most 0.92, 0.96 and 0.93 and never fall
    // below 0, so the matrix stage causes no clipping that could hide a difference.
    const cmsFloat64Number matrix[9] = {0.8, 0.1, 0.0, 0.05, 0.85, 0.05, 0.0, 0.1, 0.8};
    const cmsFloat64Number offset[3] = {0.02, 0.01, 0.03};

    cmsPipeline* a2b = cmsPipelineAlloc(ctx, 3, 3);
    // 17 points a side, three channels in and three out. The null table starts empty and is filled
    // by the sampling call.
    cmsStage* clut = cmsStageAllocCLut16bit(ctx, 17, 3, 3, nullptr);
    cmsStageSampleCLut16bit(clut, lcms_sampler, fill, 0);
    // The stages must follow the order lutAtoBType prescribes: A curves, grid, M curves, matrix, B
    // curves. The identity curves at the end fill the B place. The result describes no real
    // device; the comparison needs only that both readers evaluate the same stages.
    cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(ctx, 3, as));
    // The pipeline owns the stage from here on, and cmsPipelineFree releases it with the others.
    cmsPipelineInsertStage(a2b, cmsAT_END, clut);
    cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(ctx, 3, ms));
    cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocMatrix(ctx, 3, 3, matrix, offset));
    cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(ctx, 3, ids));

    cmsPipeline* b2a = cmsPipelineAlloc(ctx, 3, 3);
    cmsStage* clut2 = cmsStageAllocCLut16bit(ctx, 17, 3, 3, nullptr);
    cmsStageSampleCLut16bit(clut2, lcms_sampler, back, 0);
    // The inverse type runs the other way round, B curves, grid, A curves; its optional matrix and
    // M curves are left out.
    cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocToneCurves(ctx, 3, ids));
    cmsPipelineInsertStage(b2a, cmsAT_END, clut2);
    cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocToneCurves(ctx, 3, ids));

    // cmsWriteTag stores copies, so the pipelines remain ours to free. After a failed write the &&
    // chain skips the remaining writes and the saving, but the clean-up below still runs.
    bool ok = cmsWriteTag(p, cmsSigAToB0Tag, a2b) && cmsWriteTag(p, cmsSigBToA0Tag, b2a) &&
              cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsMLU* desc = cmsMLUalloc(ctx, 1);
    cmsMLUsetASCII(desc, "en", "US", "LittleCMS v4 table profile");
    ok = ok && cmsWriteTag(p, cmsSigProfileDescriptionTag, desc) &&
         cmsSaveProfileToFile(p, path.c_str());
    cmsMLUfree(desc);
    cmsPipelineFree(a2b);
    cmsPipelineFree(b2a);
    cmsFreeToneCurve(a);
    cmsFreeToneCurve(m);
    cmsFreeToneCurve(ident);
    cmsCloseProfile(p);
    cmsDeleteTransform(fill);
    cmsDeleteTransform(back);
    cmsCloseProfile(pcs);
    cmsCloseProfile(srgb);
    return ok;
}

class IccReal : public gj_root_fixture {};

// Runs the same stages with both connection spaces, because Lab and XYZ have different 16-bit
// encodings that the reader has to scale back.
TEST_F(IccReal, VersionFourTablesOfLittleCmsAgree) {
    for (bool xyz : {false, true}) {
        SCOPED_TRACE(xyz ? "XYZ" : "Lab");
        // this-> is needed: the new variable is already in scope in its own initialiser and would
        // hide the fixture's method of the same name.
        const std::string path = this->path("tmp/v4.icc");
        ASSERT_TRUE(write_v4_table_profile(path, xyz));
        icc_class icc;
        // The profile has only A2B0 and B2A0. LittleCMS, asked for relative colorimetric, falls
        // back to A2B0 when there is no A2B1, so both sides evaluate the same table.
        ASSERT_EQ(icc.open(path.c_str(), 0), 0) << log_text();
        // These checks show that the table with all its stages was taken, so that a later
        // difference in the numbers points to the arithmetic.
        EXPECT_EQ(icc.table_route, 1);
        EXPECT_EQ(icc.a2b.kind, 1);
        EXPECT_TRUE(icc.a2b.has_matrix && icc.a2b.has_middle_curves);
        EXPECT_STREQ(icc.description, "LittleCMS v4 table profile");
        double at[4];
        // Grid points of the 17-point table: the sRGB curve in front of the
        // grid moves them, so allow for the two interpolations meeting a
        // little off the points.
        const double worst = compare_with_lcms(icc, path, 16, at);
        // The lower bound matters: a result of -1, no comparison made, would pass the upper bound.
        EXPECT_GE(worst, 0.0);
        EXPECT_LE(worst, 1e-3) << "at " << at[0] << " " << at[1] << " " << at[2];
    }
}

TEST_F(IccReal, EveryProfileIsReadOrRefusedAndAgreesWithLittleCms) {
    const std::vector<std::string> profiles = real_profiles();
    if (profiles.empty())
        GTEST_SKIP() << "no ICC profiles in " << GJ_ICC_PROFILE_DIR
                     << ": scripts/fetch-icc-profiles.sh could not fetch them";
    // These counters feed the minimum checks at the end; without them the test would pass even if
    // every profile were refused or skipped.
    int compared = 0, cmyk_tables = 0, matrix_route = 0;
    for (const std::string& path : profiles) {
        SCOPED_TRACE(path);
        // The log may already hold messages from earlier profiles, so a refusal is checked by
        // growth and not by the log being non-empty.
        const size_t log_before = log_text().size();
        icc_class icc;
        // Intent 1 is relative colorimetric in the ICC numbering, the same intent that
        // compare_with_lcms asks of LittleCMS.
        const int r = icc.open(path.c_str(), 1);
        if (r != 0) {
            // A refusal is one of the reader's codes and says why in the log.
            EXPECT_TRUE(r == ERR_INVALID || r == ERR_BAD_PROFILE || r == ERR_EOF) << r;
            EXPECT_GT(log_text().size(), log_before) << "refused without a message";
            if (getenv("GJ_ICC_REPORT"))
                printf("%s refused %d\n", path.c_str(), r);
            continue;
        }
        // ICC signatures are four characters long, so "RGB " carries a trailing space.
        const bool rgb = strcmp(icc.colour_space, "RGB ") == 0;
        const bool cmyk = strcmp(icc.colour_space, "CMYK") == 0;
        if (!rgb && !cmyk)
            continue;
        double at[4] = {0, 0, 0, 0};
        // For tables the grid of colours is the table's own grid (every
        // second point of a 33-point one), where the two readers'
        // interpolations (multilinear here, tetrahedral in LittleCMS) meet:
        // between the points they differ by the table's curvature, not by a
        // reading fault.
        int steps = 16;
        // Halving keeps every test colour on a table point while limiting the work: 33 points give
        // 32 steps, halved to 16, and a CMYK table then needs 83521 colours instead of 33^4 =
        // 1185921. An odd step count is left as it is, since half of it would fall between the
        // points.
        if (icc.table_route) {
            steps = icc.a2b.grid_points[0] - 1;
            while (steps > 16 && steps % 2 == 0)
                steps /= 2;
        }
        const double worst = compare_with_lcms(icc, path, steps, at);
        ASSERT_GE(worst, 0.0) << "LittleCMS cannot convert a profile the reader took";
        EXPECT_LE(worst, 1e-3) << "at " << at[0] << " " << at[1] << " " << at[2] << " " << at[3];
        compared++;
        if (getenv("GJ_ICC_REPORT"))
            printf("%s route=%d worst=%.2e at %g %g %g %g\n", path.c_str(), icc.table_route, worst,
                   at[0], at[1], at[2], at[3]);
        if (icc.table_route && icc.cmyk)
            cmyk_tables++;
        if (!icc.table_route)
            matrix_route++;
        icc.close();
    }
    // The packages hold matrix profiles (with "curv" and "para" curves) and
    // CMYK printer tables (Lab and XYZ): both routes were proven. Their only
    // version-4 tables are those of named-colour profiles, which the reader
    // refuses; the test above proves lutAtoBType with LittleCMS's own.
    EXPECT_GE(compared, 20);
    EXPECT_GE(cmyk_tables, 1);
    EXPECT_GE(matrix_route, 10);
}

// Device to XYZ and back through the inverse tone curves of every matrix
// profile whose curves are tables: the colour printed is the colour meant,
// within a colour difference (CIE76, LittleCMS's Lab of both) of 0.01, dark
// tones included, where the tables are steepest.
TEST_F(IccReal, InverseToneCurvesGiveTheColourBack) {
    int tabled = 0;
    for (const std::string& path : real_profiles()) {
        icc_class icc;
        // The order matters: the fields are looked at only after a successful open. Table profiles
        // and other colour spaces are passed over because the tone curves under test belong to the
        // RGB matrix route.
        if (icc.open(path.c_str(), 1) != 0 || icc.table_route ||
            strcmp(icc.colour_space, "RGB ") != 0)
            continue;
        // One tabled channel is enough to include the profile; those with only formula curves are
        // left out.
        if (!icc.tone[0].table && !icc.tone[1].table && !icc.tone[2].table)
            continue;
        SCOPED_TRACE(path);
        tabled++;
        double worst = 0.0, at[3] = {0, 0, 0};
        // 20 levels, crowded towards 0 and 1, give 8000 colours for each profile.
        const double levels[] = {0.0,   0.0005, 0.001, 0.002, 0.004, 0.01, 0.02, 0.05,
                                 0.1,   0.2,    0.3,   0.45,  0.5,   0.6,  0.75, 0.9,
                                 0.95,  0.99,   0.999, 1.0};
        for (double r : levels)
            for (double g : levels)
                for (double b : levels) {
                    const double rgb[3] = {r, g, b};
                    double xyz[3], back[3], again[3];
                    // The colours are compared, not the device values: where a curve table is
                    // flat, several device values give the same colour, and any of them is a
                    // correct inverse.
                    icc.device2xyz(rgb, xyz);
                    icc.xyz2device(xyz, back);
                    icc.device2xyz(back, again);
                    const cmsCIEXYZ x1 = {xyz[0], xyz[1], xyz[2]};
                    const cmsCIEXYZ x2 = {again[0], again[1], again[2]};
                    cmsCIELab l1, l2;
                    // Lab weights the differences by visibility, so a small XYZ error in a dark
                    // tone counts for more than the same error in a light one.
                    cmsXYZ2Lab(cmsD50_XYZ(), &l1, &x1);
                    cmsXYZ2Lab(cmsD50_XYZ(), &l2, &x2);
                    const double de = cmsDeltaE(&l1, &l2);
                    if (de > worst) {
                        worst = de;
                        at[0] = r, at[1] = g, at[2] = b;
                    }
                }
        EXPECT_LE(worst, 0.01) << "at " << at[0] << " " << at[1] << " " << at[2];
        icc.close();
    }
    // Has to come before the count below, which would fail when there is nothing to read.
    if (real_profiles().empty())
        GTEST_SKIP() << "no ICC profiles in " << GJ_ICC_PROFILE_DIR;
    EXPECT_GE(tabled, 2);
}

} // namespace

namespace {

// Big-endian bytes of a hand-made profile.
struct bytes {
    std::string b;
    // The appenders return the object itself so that calls can be chained. The highest byte goes
    // first: 0x10001 is stored as 00 01 00 01.
    bytes& u32(uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(static_cast<char>(v >> s));
        return *this;
    }
    bytes& u16(uint16_t v) {
        b.push_back(static_cast<char>(v >> 8));
        b.push_back(static_cast<char>(v));
        return *this;
    }
    bytes& u8(uint8_t v) {
        b.push_back(static_cast<char>(v));
        return *this;
    }
    // Signed 15.16 fixed point: 0.9642 * 65536 = 63189.8, rounded to 63190. The step through
    // int32_t gives negative values their two's complement form.
    bytes& s15(double v) {
        return u32(static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536))));
    }
    // Copies exactly four characters without a terminator, so shorter names must be padded with
    // spaces by the caller.
    bytes& sig(const char* s) {
        b.append(s, 4);
        return *this;
    }
    bytes& zeros(size_t n) {
        b.append(n, '\0');
        return *this;
    }
};

bytes xyz_tag(double x, double y, double z) {
    return bytes().sig("XYZ ").u32(0).s15(x).s15(y).s15(z);
}
// A "curv" tag with a count of 1 holds a gamma in 8.8 fixed point instead of a table. The cast
// cuts off the fraction: 2.2 * 256 = 563.2 becomes 563, which reads back as about 2.1992.
bytes gamma_tag(double g) {
    return bytes().sig("curv").u32(0).u32(1).u16(static_cast<uint16_t>(g * 256));
}

// Header (colour space, connection space) and tags, each padded to 4 bytes.
std::string make_profile(const char* space, const char* pcs,
                         const std::vector<std::pair<const char*, bytes>>& tags) {
    // The fields up to the 44 zeros must add up to the fixed 128 bytes of an ICC header; the size
    // at the front is a placeholder until the end.
    bytes h;
    h.u32(0).sig("test").u32(0x02100000).sig("mntr").sig(space).sig(pcs);
    h.zeros(12).sig("acsp").sig("APPL").u32(0).sig("none").u32(0).u32(0).u32(0).u32(0);
    h.s15(0.9642).s15(1.0).s15(0.8249).sig("test").zeros(44);
    h.u32(static_cast<uint32_t>(tags.size()));
    // Tag data start after the 128-byte header, the 4-byte tag count and 12 bytes for each
    // directory entry: with seven tags at 132 + 84 = 216.
    uint32_t offset = 132 + 12 * static_cast<uint32_t>(tags.size());
    std::string data;
    for (const auto& t : tags) {
        // The entry is written before the data are appended, so data.size() is still this tag's
        // start. The recorded size leaves out the padding: a gamma tag is listed with 14 bytes but
        // takes up 16.
        h.sig(t.first)
            .u32(offset + static_cast<uint32_t>(data.size()))
            .u32(static_cast<uint32_t>(t.second.b.size()));
        data += t.second.b;
        while (data.size() % 4)
            data.push_back('\0');
    }
    std::string all = h.b + data;
    // The total length is known only now; it replaces the first four bytes, highest byte first.
    for (int i = 0; i < 4; i++)
        all[i] = static_cast<char>(all.size() >> (24 - 8 * i));
    return all;
}

// A complete set of matrix-route tags in which only the red curve varies, so a test can put a
// special or damaged curve into an otherwise ordinary profile. The three colorants add up to about
// the white point; their Y values sum to 1.0.
std::vector<std::pair<const char*, bytes>> matrix_tags(const bytes& red_curve) {
    return {{"wtpt", xyz_tag(0.9642, 1.0, 0.8249)},
            {"rXYZ", xyz_tag(0.4361, 0.2225, 0.0139)},
            {"gXYZ", xyz_tag(0.3851, 0.7169, 0.0971)},
            {"bXYZ", xyz_tag(0.1431, 0.0606, 0.7141)},
            {"rTRC", red_curve},
            {"gTRC", gamma_tag(2.2)},
            {"bTRC", gamma_tag(1.8)}};
}

// Builds a lut8 ("mft1") or lut16 ("mft2") tag whose counts are the caller's and whose tables are
// all zeros. It does not check that the counts fit the body, which lets the tests declare
// impossible ones.
bytes mft_tag(const char* type, int in, int out, int points, int entries) {
    bytes t;
    t.sig(type)
        .u32(0)
        .u8(static_cast<uint8_t>(in))
        .u8(static_cast<uint8_t>(out))
        .u8(static_cast<uint8_t>(points))
        .u8(0);
    // Indices 0, 4 and 8 are the diagonal, so this writes the identity matrix.
    for (int i = 0; i < 9; i++)
        t.s15(i % 4 == 0 ? 1.0 : 0.0);
    // Only lut16 carries input and output entry counts; lut8 curves have a fixed 256 entries, so
    // entries is ignored for "mft1".
    if (type[3] == '2')
        t.u16(static_cast<uint16_t>(entries)).u16(static_cast<uint16_t>(entries));
    // Ample for small tables: the 3-to-4 channel lut8 with 2 grid points needs 768 + 32 + 1024 =
    // 1824 bytes.
    return t.zeros(8192);
}

class IccFile : public gj_root_fixture {
  protected:
    // icc_class opens files by path, so the bytes go through a file in the test's root; the result
    // is that of open.
    int open_bytes(const std::string& content, icc_class& icc, int intent = 0) {
        const std::string p = path("tmp/made.icc");
        write_text_file(p, content);
        return icc.open(p.c_str(), intent);
    }
};

TEST_F(IccFile, MatrixRouteWithGammaAndParametricCurves) {
    // sRGB's curve as "para" type 3: below d = 0.04045 the linear segment.
    bytes para = bytes().sig("para").u32(0).u16(3).u16(0);
    // Parameter order g, a, b, c, d: (a x + b)^g from d upwards, c x below.
    para.s15(2.4).s15(1 / 1.055).s15(0.055 / 1.055).s15(1 / 12.92).s15(0.04045);
    icc_class icc;
    ASSERT_EQ(open_bytes(make_profile("RGB ", "XYZ ", matrix_tags(para)), icc), 0) << log_text();
    EXPECT_EQ(icc.table_route, 0);
    double xyz[3];
    const double red_low[3] = {0.02, 0, 0};
    icc.device2xyz(red_low, xyz);
    // 0.02 lies below d, and green and blue are 0, so Y is 0.2225 * 0.02 / 12.92 = 3.44e-4. The
    // tolerance of 1e-5 is smaller than the gap to the other branch, so taking the wrong one
    // fails.
    EXPECT_NEAR(xyz[1], 0.2225 * 0.02 / 12.92, 1e-5); // the gamma branch gives 3.9e-4
    const double white[3] = {1, 1, 1};
    icc.device2xyz(white, xyz);
    // At full level each curve gives 1 and the result is the plain sum of the colorants, X =
    // 0.9643.
    EXPECT_NEAR(xyz[0], 0.4361 + 0.3851 + 0.1431, 1e-4);
    EXPECT_NEAR(xyz[1], 1.0, 1e-4);
    // And back through the inverse matrix and curves.
    const double grey[3] = {0.5, 0.5, 0.5};
    double back[3];
    icc.device2xyz(grey, xyz);
    icc.xyz2device(xyz, back);
    // The three channels have different curves, so getting 0.5 back in each also shows that no
    // curve is used for the wrong channel.
    for (double v : back)
        EXPECT_NEAR(v, 0.5, 2e-3);
}

TEST_F(IccFile, DamagedAndHostileCountsAreRefused) {
    // 0x10001 is 65537 entries, one more than 16 bits plus one can count. They need 131074 bytes
    // and 131088 follow, so the refusal comes from the count and not from missing data.
    bytes big_curve = bytes().sig("curv").u32(0).u32(0x10001).zeros(0x20010);
    // Type 1 switches branches at x = -b/a, which has no finite value when a is 0.
    bytes para_a0 = bytes().sig("para").u32(0).u16(1).u16(0).s15(2.2).s15(0).s15(0.5);
    std::string no_acsp = make_profile("RGB ", "XYZ ", matrix_tags(gamma_tag(2.2)));
    // The "acsp" signature stands at byte 36 of the header.
    no_acsp[36] = 'x';
    std::string truncated = make_profile("RGB ", "XYZ ", matrix_tags(gamma_tag(2.2)));
    // Removes the last tag, bTRC with its padding (16 bytes), and the final 4 bytes of gTRC's
    // slot, while the directory and the header still state the old sizes.
    truncated.resize(truncated.size() - 20);
    // Only the A2B0 tag differs between the table cases; the rest of the CMYK profile stays the
    // same.
    auto lut_profile = [](const bytes& a2b) {
        return make_profile("CMYK", "Lab ",
                            {{"wtpt", xyz_tag(0.9642, 1, 0.8249)},
                             {"A2B0", a2b},
                             {"B2A0", mft_tag("mft1", 3, 4, 2, 0)}});
    };
    // An empty message is found in any log, so those rows check the result code alone. In the
    // overflow row 255^8 * 3 is more than 64 bits can hold.
    struct {
        const char* what;
        std::string content;
        int result;
        const char* message;
    } cases[] = {
        {"no acsp", no_acsp, ERR_BAD_PROFILE, ""},
        {"truncated", truncated, ERR_EOF, ""},
        {"unknown PCS", make_profile("RGB ", "RGB ", matrix_tags(gamma_tag(2.2))), ERR_INVALID,
         "invalid profile (unknown PCS)"},
        {"curve count beyond 16 bits", make_profile("RGB ", "XYZ ", matrix_tags(big_curve)),
         ERR_INVALID, "curve entry count out of range"},
        {"para with a = 0", make_profile("RGB ", "XYZ ", matrix_tags(para_a0)), ERR_INVALID,
         "parametric curve without a finite value"},
        {"16 channels", lut_profile(mft_tag("mft1", 16, 3, 2, 0)), ERR_INVALID,
         "channel or grid-point count out of range"},
        {"grid that overflows", lut_profile(mft_tag("mft1", 8, 3, 255, 0)), ERR_INVALID,
         "colour grid too large"},
        {"lut16 with one entry", lut_profile(mft_tag("mft2", 4, 3, 2, 1)), ERR_INVALID,
         "table entry count out of range"},
        {"lut16 with no entry", lut_profile(mft_tag("mft2", 4, 3, 2, 0)), ERR_INVALID,
         "table entry count out of range"},
        {"no tables, no matrix",
         make_profile("GRAY", "XYZ ", {{"wtpt", xyz_tag(0.9642, 1, 0.8249)}}), ERR_INVALID,
         "unsupported icc profile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new reader for each case, so nothing left by a refused profile can influence the next.
        icc_class icc;
        EXPECT_EQ(open_bytes(c.content, icc), c.result);
        EXPECT_NE(log_text().find(c.message), std::string::npos) << log_text();
    }
}

TEST_F(IccFile, LongDescriptionIsCutAndTheFourthOutputStaysOut) {
    bytes desc = bytes().sig("desc").u32(0).u32(2000).zeros(0);
    desc.b.append(2000, 'd');
    auto tags = matrix_tags(gamma_tag(2.2));
    tags.push_back({"desc", desc});
    icc_class icc;
    ASSERT_EQ(open_bytes(make_profile("RGB ", "XYZ ", tags), icc), 0);
    // 1023 characters remain of the 2000, and strlen shows that the cut text is still terminated.
    EXPECT_EQ(strlen(icc.description), 1023u);

    // The writer's CMYK test profile: xyz2device gives three values and
    // leaves the caller's fourth place alone.
    icc_class w;
    const std::string p = path("tmp/test.icc");
    // The file has to be created, filled and closed in this order before the second object opens
    // it for reading.
    ASSERT_EQ(w.create_file(p.c_str()), 0);
    w.write_test_header();
    w.write_test_lut(0, 0);
    w.write_test_lut(0, 1);
    ASSERT_EQ(w.close_file(), 0);
    icc_class r;
    ASSERT_EQ(r.open(p.c_str(), 0), 0) << log_text();
    EXPECT_EQ(r.cmyk, 1);
    // 42 lies far outside the 0 to 1 device range, so any write to the fourth place would show.
    double out[4] = {0, 0, 0, 42.0};
    const double xyz[3] = {0.5, 0.5, 0.5};
    r.xyz2device(xyz, out);
    EXPECT_EQ(out[3], 42.0);
    // Unlike xyz2device, the table call fills all four outputs, so its caller needs room for four;
    // the last one has j = 3 and so 48 / 255, about 0.188.
    r.lut_xyz2device(xyz, out);
    EXPECT_NEAR(out[3], 48.0 / 255.0, 1e-3); // the test grid gives output j the value 16 j
}

} // namespace

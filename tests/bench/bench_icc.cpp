// Converting 1 million CMYK colours to XYZ through a printer profile
// (Ghostscript's default_cmyk.icc, fetched by scripts/fetch-icc-profiles.sh):
// the library's table maths beside LittleCMS's transform of the same colours
// through the same profile, in the same run. The LittleCMS benchmark reports
// the ratio of the two times as the counter "ratio" (library / LittleCMS).
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "foundation/support.h"
#include "settings/icc.h"

namespace {

const int COLOURS = 1000000;
const std::string profile = std::string(GJ_ICC_PROFILE_DIR) + "/ghostscript/default_cmyk.icc";

std::vector<double> colours() {
    std::vector<double> c(4 * COLOURS);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(0.0, 1.0);
    for (double& v : c)
        v = d(rng);
    return c;
}

double library_seconds = 0.0;

// Runs LittleCMS's transform over the colours for each iteration; the
// seconds of the last one.
double time_transform(benchmark::State& state, cmsHTRANSFORM t, const std::vector<double>& in,
                      std::vector<double>& out) {
    double seconds = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        cmsDoTransform(t, in.data(), out.data(), COLOURS);
        benchmark::DoNotOptimize(out.data());
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.SetItemsProcessed(state.iterations() * COLOURS);
    return seconds;
}

void BM_LibraryCmykToXyz(benchmark::State& state) {
    if (!support_object)
        support_object = new support_class;
    icc_class icc;
    if (icc.open(profile.c_str(), 1) != 0) {
        state.SkipWithError("default_cmyk.icc not readable: run scripts/fetch-icc-profiles.sh");
        return;
    }
    const std::vector<double> in = colours();
    std::vector<double> out(3 * COLOURS);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < COLOURS; i++)
            icc.lut_device2xyz(&in[4 * i], &out[3 * i]);
        benchmark::DoNotOptimize(out.data());
        library_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.SetItemsProcessed(state.iterations() * COLOURS);
}
BENCHMARK(BM_LibraryCmykToXyz)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LittleCmsCmykToXyz(benchmark::State& state) {
    cmsHPROFILE p = cmsOpenProfileFromFile(profile.c_str(), "r");
    if (!p) {
        state.SkipWithError("default_cmyk.icc not readable: run scripts/fetch-icc-profiles.sh");
        return;
    }
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    cmsHTRANSFORM t =
        cmsCreateTransform(p, TYPE_CMYK_DBL, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::vector<double> in = colours();
    for (double& v : in)
        v *= 100.0; // LittleCMS takes CMYK in percent
    std::vector<double> out(3 * COLOURS);
    const double lcms_seconds = time_transform(state, t, in, out);
    if (library_seconds > 0.0 && lcms_seconds > 0.0)
        state.counters["ratio"] = library_seconds / lcms_seconds;
    cmsDeleteTransform(t);
    cmsCloseProfile(xyz);
    cmsCloseProfile(p);
}
BENCHMARK(BM_LittleCmsCmykToXyz)->Unit(benchmark::kMillisecond)->Iterations(3);

// XYZ to RGB through the inverse tone curves of two matrix profiles whose
// curves are tables (sRGB with 1024 entries, the Adobe RGB compatible one
// sampled from its function), beside LittleCMS's transform of the same XYZ
// values. The XYZ values are those of random RGB colours, so they lie in
// the gamut. Counter "ratio": library / LittleCMS of the same profile.
const char* const rgb_profiles[] = {"sRGB.icc", "colord/AdobeRGB1998.icc"};
double library_rgb_seconds[2] = {0.0, 0.0};

std::vector<double> xyz_colours(icc_class& icc) {
    std::vector<double> rgb = colours();
    std::vector<double> xyz(3 * COLOURS);
    for (int i = 0; i < COLOURS; i++)
        icc.device2xyz(&rgb[3 * i], &xyz[3 * i]);
    return xyz;
}

void BM_LibraryXyzToRgb(benchmark::State& state) {
    if (!support_object)
        support_object = new support_class;
    const int which = static_cast<int>(state.range(0));
    const std::string path = std::string(GJ_ICC_PROFILE_DIR) + "/" + rgb_profiles[which];
    state.SetLabel(rgb_profiles[which]);
    icc_class icc;
    if (icc.open(path.c_str(), 1) != 0) {
        state.SkipWithError("profile not readable: run scripts/fetch-icc-profiles.sh");
        return;
    }
    const std::vector<double> in = xyz_colours(icc);
    std::vector<double> out(3 * COLOURS);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < COLOURS; i++)
            icc.xyz2device(&in[3 * i], &out[3 * i]);
        benchmark::DoNotOptimize(out.data());
        library_rgb_seconds[which] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.SetItemsProcessed(state.iterations() * COLOURS);
}
BENCHMARK(BM_LibraryXyzToRgb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LittleCmsXyzToRgb(benchmark::State& state) {
    if (!support_object)
        support_object = new support_class;
    const int which = static_cast<int>(state.range(0));
    const std::string path = std::string(GJ_ICC_PROFILE_DIR) + "/" + rgb_profiles[which];
    state.SetLabel(rgb_profiles[which]);
    icc_class icc;
    cmsHPROFILE p = cmsOpenProfileFromFile(path.c_str(), "r");
    if (!p || icc.open(path.c_str(), 1) != 0) {
        state.SkipWithError("profile not readable: run scripts/fetch-icc-profiles.sh");
        if (p)
            cmsCloseProfile(p);
        return;
    }
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    cmsHTRANSFORM t = cmsCreateTransform(xyz, TYPE_XYZ_DBL, p, TYPE_RGB_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, 0);
    const std::vector<double> in = xyz_colours(icc);
    std::vector<double> out(3 * COLOURS);
    const double lcms_seconds = time_transform(state, t, in, out);
    if (library_rgb_seconds[which] > 0.0 && lcms_seconds > 0.0)
        state.counters["ratio"] = library_rgb_seconds[which] / lcms_seconds;
    cmsDeleteTransform(t);
    cmsCloseProfile(xyz);
    cmsCloseProfile(p);
}
BENCHMARK(BM_LittleCmsXyzToRgb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

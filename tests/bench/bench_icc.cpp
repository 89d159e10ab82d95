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
    double lcms_seconds = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        cmsDoTransform(t, in.data(), out.data(), COLOURS);
        benchmark::DoNotOptimize(out.data());
        lcms_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.SetItemsProcessed(state.iterations() * COLOURS);
    if (library_seconds > 0.0 && lcms_seconds > 0.0)
        state.counters["ratio"] = library_seconds / lcms_seconds;
    cmsDeleteTransform(t);
    cmsCloseProfile(xyz);
    cmsCloseProfile(p);
}
BENCHMARK(BM_LittleCmsCmykToXyz)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

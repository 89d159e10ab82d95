// Cost of reading a printer description: open_description_file followed by
// scan_printer, as on every configuration select (the setup program selects
// every configuration every 3 seconds), every PPD file written and every
// maintenance run. One benchmark per sample model, and one over generated
// descriptions of growing size that reports how the cost grows.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_root.h"
#include "common/test_env.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/gjfile.h"

namespace {

const char* const sample_models[] = {"Epson_Stylus_Photo_R300", "Canon_PIXMA_iP4000",
                                     "HP_DeskJet_970C", "HP_DeskJet_9xxC", "Image_PNG"};

void open_and_scan(benchmark::State& state, gjfile_class& gj, printer_caps* caps,
                   const char* model) {
    if (gj.open_description_file(model) != 0 || gj.scan_printer(caps) != 0) {
        state.SkipWithError("could not read the description");
        return;
    }
    gj.close_description_file();
}

void BM_open_and_scan_sample(benchmark::State& state) {
    bench_root root;
    const char* model = sample_models[state.range(0)];
    state.SetLabel(model);
    gjfile_class gj;
    std::unique_ptr<printer_caps> caps(new printer_caps);
    memset(caps.get(), 0, sizeof(printer_caps));
    double best_ns = 1e30;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        open_and_scan(state, gj, caps.get(), model);
        auto t1 = std::chrono::steady_clock::now();
        best_ns = std::min(best_ns, std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    // The anchor: the description file opened, read whole and closed, in
    // the same run. Counter "x_read": the description's open and scan as a multiple
    // of that.
    const std::string path = std::string(GJ_SHARE_DATA_DIR) + "/printers/" + model + ".gjp";
    std::vector<char> buffer(1 << 20);
    double read_ns = 1e30;
    for (int round = 0; round < 2000; round++) {
        auto t0 = std::chrono::steady_clock::now();
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0)
            return; // a model that uses another one's description: no anchor
        while (read(fd, buffer.data(), buffer.size()) > 0) {
        }
        close(fd);
        benchmark::DoNotOptimize(buffer.data());
        auto t1 = std::chrono::steady_clock::now();
        read_ns = std::min(read_ns, std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    state.counters["x_read"] = best_ns / read_ns;
}
BENCHMARK(BM_open_and_scan_sample)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// A description with n sections of each numbered kind the scans walk.
std::string generated_description(int n) {
    std::string s = "[glimmerjet_printer_description]\n[Driver]\nModule=Epson\nId=G\nParam=1\n"
                    "[Default]\nColormode=2\nCartridge=0\nQuality=1\nPaper=0\nPagesize=0\nFeed=0\n"
                    "Tray=0\nDuplex=0\nDithering=0\n"
                    "[Cartridge0]\nName=\"C\"\nMatchtable=epson_r300_color\nColor=1\n";
    for (int i = 0; i < n; ++i) {
        std::string k = std::to_string(i);
        s += "[Paper" + k + "]\nName=\"Paper " + k + "\"\nMatch=plain\nParam=" + k + "\n";
        s += "[Mode0_" + k +
             "_1]\nQuality=1\nName=\"M\"\nDescription=\"d\"\n"
             "ApplicationDPI=720,720\nPrinterDPI=720,720\nCurves=normal\n";
        s += "[Size" + k + "]\nName=\"Size " + k + "\"\nSize=8000,10000\nMargins=0,0,0,0\n";
        s += "[Control" + k + "]\nName=\"Control\"\nType=CLEAN\nParam=1,2,3\n";
        s += "[Feed" + k + "]\nName=\"Feed\"\n[Tray" + k + "]\nName=\"Tray\"\n";
    }
    return s;
}

void BM_open_and_scan_generated(benchmark::State& state) {
    bench_root root;
    int n = static_cast<int>(state.range(0));
    std::string share = root.dir().file("share");
    mkdir(share.c_str(), 0755);
    mkdir((share + "/printers").c_str(), 0755);
    std::string text = generated_description(n);
    write_text_file(share + "/printers/Generated.gjp", text);
    mkdir((share + "/profiles").c_str(), 0755);
    write_text_file(share + "/profiles/profiles.lst", "[Glimmerjet_Profile_List]\n");
    write_text_file(share + "/profiles/pagesizes.lst", "[Glimmerjet_Pagesize_list]\n");
    os_object->set_share_path(share.c_str());
    // The lists were just written: keep their parsed copies from the first
    // open on, as a select finds lists that have not changed for a while.
    gjfile_class::set_list_settle_ms(0);
    gjfile_class gj;
    std::unique_ptr<printer_caps> caps(new printer_caps);
    memset(caps.get(), 0, sizeof(printer_caps));
    for (auto _ : state)
        open_and_scan(state, gj, caps.get(), "Generated");
    gjfile_class::set_list_settle_ms(gjfile_class::default_list_settle_ms);
    state.SetComplexityN(static_cast<int64_t>(text.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_open_and_scan_generated)
    ->RangeMultiplier(2)
    ->Range(8, 512)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

} // namespace

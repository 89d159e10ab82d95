// Cost of opening the settings under CUPS as the setup program does at every
// start: the queue list, one PPD per queue, the destination options, the
// configuration list made to agree with the queues. Measured on a private
// cupsd with 10, 100 and 300 queues of a sample model, each beside
// `lpstat -p -a` on the same server in the same run: the open should stay
// within twice lpstat's time and grow linearly with the queues. The
// counters give lpstat's time and the ratio.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "common/cupsd_harness.h"
#include "common/test_env.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/prefs.h"
#include "spooler/ppdfile.h"

namespace {

// One private server for the whole run; queues are added as the benchmarks
// ask for more of them.
class cups_bench_server {
  public:
    static cups_bench_server& get() {
        static cups_bench_server server;
        return server;
    }
    // Makes the server hold n queues, all stored configurations. False with
    // the reason when that cannot be done.
    bool ensure(int n, std::string* why) {
        if (!started_) {
            if (!cupsd_.start(why))
                return false;
            started_ = true;
            write_system_cfg();
            ppd_ = root_.file("model.ppd");
            ppdfile_class writer;
            if (writer.write_driver_ppd("Epson_Stylus_Photo_R300", ppd_.c_str(), 0) != 0) {
                *why = "could not write the sample model's PPD";
                return false;
            }
        }
        for (; queues_ < n; ++queues_) {
            std::string out;
            std::string name = "bench" + std::to_string(queues_);
            if (cupsd_.run_client({"lpadmin", "-p", name, "-v", "file:/dev/null", "-P", ppd_, "-E"},
                                  &out) != 0) {
                *why = "lpadmin failed: " + out;
                return false;
            }
        }
        // The queues become stored configurations, as after the setup
        // program's first save.
        prefs_class p;
        int r = p.open();
        if (r == 0)
            r = p.write_config();
        p.close();
        if (r != 0) {
            *why = "settings could not be opened and written";
            return false;
        }
        return true;
    }
    // Milliseconds of one `lpstat -p -a` (the mean of a few runs).
    double lpstat_ms() {
        const int runs = 5;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < runs; ++i) {
            std::string out;
            cupsd_.run_client({"lpstat", "-p", "-a"}, &out);
        }
        std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - start;
        return d.count() / runs;
    }

  private:
    cups_bench_server() : root_("gjbenchcups") {
        support_object = new support_class;
        os_object = new os_class;
    }
    ~cups_bench_server() {
        cupsd_.stop();
        delete os_object;
        os_object = nullptr;
        delete support_object;
        support_object = nullptr;
    }
    void write_system_cfg() {
        for (const char* d : {"etc", "log", "tmp", "home"})
            mkdir(root_.file(d).c_str(), 0755);
        std::string cfg = "GJ_CUPS=1\n";
        cfg += "GJPATH_CONFIG=" + root_.file("etc") + "\n";
        cfg += "GJPATH_SHARE=" + std::string(GJ_SHARE_DATA_DIR) + "\n";
        cfg += "GJPATH_LOG=" + root_.file("log") + "\n";
        cfg += "GJPATH_TEMP=" + root_.file("tmp") + "\n";
        cfg += "GJPATH_CUPSSETTINGS=" + cupsd_.ppd_dir() + "\n";
        write_text_file(root_.file("etc/system.cfg"), cfg);
        os_object->init(root_.file("etc/system.cfg").c_str());
        os_object->set_home_path(root_.file("home").c_str());
    }

    temp_dir root_;
    cupsd_harness cupsd_;
    bool started_ = false;
    int queues_ = 0;
    std::string ppd_;
};

void BM_open_settings_beside_lpstat(benchmark::State& state) {
    const int queues = static_cast<int>(state.range(0));
    cups_bench_server& server = cups_bench_server::get();
    std::string why;
    if (!server.ensure(queues, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    double open_total_ms = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        prefs_class p;
        if (p.open() != 0 || p.get_num_configs() != queues) {
            state.SkipWithError("the settings did not open with every queue");
            p.close();
            return;
        }
        p.close();
        std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - start;
        open_total_ms += d.count();
    }
    const double open_ms = open_total_ms / static_cast<double>(state.iterations());
    const double lpstat = server.lpstat_ms();
    state.counters["queues"] = queues;
    state.counters["open_ms"] = open_ms;
    state.counters["lpstat_ms"] = lpstat;
    state.counters["ratio"] = lpstat > 0 ? open_ms / lpstat : 0;
    state.SetComplexityN(queues);
}
BENCHMARK(BM_open_settings_beside_lpstat)
    ->Arg(10)
    ->Arg(100)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

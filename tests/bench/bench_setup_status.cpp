// One full status refresh of the setup program's printer list, as its
// 3-second timer runs it, on a private CUPS server with 10, 100 and 300
// configured queues, beside `lpstat -p -a` on the same server in the same
// run. The window is built on the private X server, so the refresh includes
// what it does to the list.
#include <benchmark/benchmark.h>

#include <string>

#include "common/cupsd_harness.h"
#include "common/test_env.h"
#include "common/xvfb_harness.h"
#include "foundation/os.h"
#include "foundation/spawn.h"
#include "foundation/support.h"
#include "settings/config.h"
#include "settings/prefs.h"
#include "setup_state.h"

namespace {

// A private root with the sample data and the server, kept for the whole
// run; queues are added as the benchmarks ask for more.
class status_bench_root : public gj_root_fixture {
  public:
    void TestBody() override {}
    bool with_sample_data() const override { return true; }
    std::string extra_system_cfg() const override {
        return "GJ_CUPS=1\nGJPATH_CUPSSETTINGS=" + server->ppd_dir() + "\n";
    }
    bool start(std::string* why) {
        // The server logs as an installed one does by default (the test
        // harness's debug log would weigh every request).
        cupsd_options options;
        options.cupsd_conf_lines = {"LogLevel warn"};
        server.reset(new cupsd_harness(options));
        if (!server->start(why))
            return false;
        SetUp();
        if (!xvfb_gtk_init()) {
            *why = "no X server";
            return false;
        }
        os_object->set_use_locale(1);
        std::snprintf(pixmap_dir, sizeof pixmap_dir, "%s", path("share/dump").c_str());
        setup_build_windows();
        setup_load_texts();
        return true;
    }
    // Reaches count queues (counts only grow within a run), made and written
    // through the library, and
    // opens the program's settings on them.
    bool ensure_queues(int count, std::string* why) {
        if (count == queues)
            return true;
        setup_release();
        prefs_class p;
        if (p.open() != 0) {
            *why = "open failed";
            return false;
        }
        for (int i = queues; i < count; ++i) {
            int index = -1;
            if (p.new_config(-1, i % 3, &index) != 0) {
                *why = "new_config failed";
                return false;
            }
            std::string name = "q" + std::to_string(i);
            p.set_item_strval(GJI_SHORT, name.c_str());
            p.set_item_strval(GJI_NAME, name.c_str());
            p.set_item_value(GJI_PORT, PORT_FILE);
            p.set_item_strval(GJI_FILENAME, "/dev/null");
            p.store_config(1);
        }
        int r = p.update_spooler();
        p.close();
        if (r != 0) {
            *why = "update_spooler failed";
            return false;
        }
        queues = count;
        setup_prefs = new prefs_class;
        status_timer_interval = 1000000;
        setup_open_settings();
        xvfb_flush_events();
        return setup_prefs->get_num_configs() == count;
    }
    std::unique_ptr<cupsd_harness> server;
    int queues = 0;
};

status_bench_root* the_root() {
    static status_bench_root* root = nullptr;
    static bool failed = false;
    if (!root && !failed) {
        root = new status_bench_root;
        std::string why;
        if (!root->start(&why)) {
            std::fprintf(stderr, "status benchmark: %s\n", why.c_str());
            failed = true;
        }
    }
    return failed ? nullptr : root;
}

void BM_status_refresh(benchmark::State& state) {
    status_bench_root* root = the_root();
    std::string why;
    if (!root || !root->ensure_queues(static_cast<int>(state.range(0)), &why)) {
        state.SkipWithError(("no server or queues: " + why).c_str());
        return;
    }
    for (auto _ : state) {
        update_status(1);
        xvfb_flush_events();
    }
    state.SetComplexityN(state.range(0));
}

void BM_lpstat_p_a(benchmark::State& state) {
    status_bench_root* root = the_root();
    std::string why;
    if (!root || !root->ensure_queues(static_cast<int>(state.range(0)), &why)) {
        state.SkipWithError(("no server or queues: " + why).c_str());
        return;
    }
    spawn_options options;
    options.stdout_path = "/dev/null";
    for (auto _ : state)
        spawn_wait({"lpstat", "-p", "-a"}, options);
    state.SetComplexityN(state.range(0));
}

// Each count is measured for both in turn, so that both see the same server
// with the same queues.
BENCHMARK(BM_status_refresh)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lpstat_p_a)->Arg(10)->Unit(benchmark::kMillisecond);
// The idle program's cost: one tick with 20 queues, every 3 seconds.
BENCHMARK(BM_status_refresh)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_status_refresh)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lpstat_p_a)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_status_refresh)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lpstat_p_a)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace

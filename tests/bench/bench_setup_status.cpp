// One full status refresh of the setup program's printer list, as its
// 3-second timer runs it, on a private CUPS server with 10, 100 and 300
// configured queues, beside `lpstat -p -a` on the same server in the same
// run. The window is built on the private X server, so the refresh includes
// what it does to the list.
#include <benchmark/benchmark.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "common/cupsd_harness.h"
#include "common/test_env.h"
#include "common/xvfb_harness.h"
#include "foundation/os.h"
#include "foundation/spawn.h"
#include "foundation/support.h"
#include "peer/plain_list.h"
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
    // The program's system settings as a started program reads them, from
    // /etc/glimmerjet: made once, in the upper layer of an overlay that a
    // private mount namespace lays over /etc for each run.
    bool make_etc_layer() {
        if (!etc_upper.empty())
            return true;
        const std::string upper = path("tmp/etc-upper");
        mkdir(upper.c_str(), 0755);
        mkdir((upper + "/glimmerjet").c_str(), 0755);
        mkdir(path("tmp/etc-work").c_str(), 0755);
        write_text_file(upper + "/glimmerjet/system.cfg", read_file(path("etc/system.cfg")));
        etc_upper = upper;
        return true;
    }
    std::string etc_upper;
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

// The setup program's start on 100 queues, from opening the settings to
// the drawn window with its filled printer list (the windows themselves are
// built once, as the program builds them before it opens the settings),
// beside a plain GTK 2 window with a list of 100 rows of the same columns
// built and drawn in the same run. Counter "x_plain": the program's start as
// a multiple of the plain window's.
double plain_window_ns() {
    double best = 1e30;
    for (int round = 0; round < 5; round++) {
        auto t0 = std::chrono::steady_clock::now();
        GtkWidget* window = plain_list_window();
        gtk_widget_show_all(window);
        xvfb_flush_events();
        auto t1 = std::chrono::steady_clock::now();
        gtk_widget_destroy(window);
        xvfb_flush_events();
        best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    return best;
}

void BM_setup_start(benchmark::State& state) {
    status_bench_root* root = the_root();
    std::string why;
    if (!root || !root->ensure_queues(static_cast<int>(state.range(0)), &why)) {
        state.SkipWithError(("no server or queues: " + why).c_str());
        return;
    }
    double best = 1e30;
    for (auto _ : state) {
        if (status_timer_id) {
            g_source_remove(status_timer_id);
            status_timer_id = 0;
        }
        setup_prefs->close();
        delete setup_prefs;
        gtk_widget_hide(setup_windows[WIN_SETUP]);
        xvfb_flush_events();
        auto t0 = std::chrono::steady_clock::now();
        setup_prefs = new prefs_class;
        setup_open_settings();
        xvfb_flush_events();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    state.counters["x_plain"] = best / plain_window_ns();
}

// The setup program's start as the administrator sees it, from process
// start to the first drawn main window, on 100 queues, beside a plain GTK 2
// program that opens a window with a 100-row list. Both are started the same
// way (in a private mount namespace whose /etc holds the program's system
// settings), on the same private X and CUPS servers, in alternating rounds;
// each prints the moment its window is drawn and ends. Counters: the medians
// of both in ms and "x_plain", the ratio of the medians.
struct timed_start {
    double ms = -1;
    std::string why;
};

timed_start time_start(const std::string& etc_upper, const std::string& work,
                       const std::string& program, const std::string& out) {
    // The overlay's mount needs its own namespace, so nothing outside sees it.
    const char* script =
        "mount -t overlay overlay -o \"lowerdir=/etc,upperdir=$1,workdir=$2\" /etc "
        "|| exit 97; shift 2; exec \"$@\"";
    spawn_options options;
    options.stdin_path = "/dev/null";
    options.stdout_path = out;
    options.stderr_path = "/dev/null";
    options.env = {"GJSETUP_REPORT_DRAWN=1"};
    options.timeout_ms = 60000;
    timed_start result;
    auto t0 = std::chrono::steady_clock::now();
    int rc = spawn_wait({"unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script, "sh",
                         etc_upper, work, program},
                        options);
    std::string text = read_file(out);
    size_t at = text.find("drawn ");
    if (rc != 0 || at == std::string::npos) {
        result.why = program + " ended with " + std::to_string(rc) + " without drawing";
        return result;
    }
    long long drawn = std::strtoll(text.c_str() + at + 6, nullptr, 10);
    long long start =
        std::chrono::duration_cast<std::chrono::nanoseconds>(t0.time_since_epoch()).count();
    result.ms = (drawn - start) / 1e6;
    return result;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_setup_process_start(benchmark::State& state) {
    status_bench_root* root = the_root();
    std::string why;
    if (!root || !root->ensure_queues(static_cast<int>(state.range(0)), &why) ||
        !root->make_etc_layer()) {
        state.SkipWithError(("no server or queues: " + why).c_str());
        return;
    }
    const std::string work = root->etc_upper + "/../etc-work";
    const std::string out = root->etc_upper + "/../drawn.txt";
    std::vector<double> setup, plain;
    for (auto _ : state) {
        timed_start p = time_start(root->etc_upper, work, PLAIN_LIST_WINDOW_BINARY, out);
        timed_start s = time_start(root->etc_upper, work, XGJSETUP_BINARY, out);
        if (p.ms < 0 || s.ms < 0) {
            state.SkipWithError((p.why + s.why).c_str());
            return;
        }
        plain.push_back(p.ms);
        setup.push_back(s.ms);
    }
    state.counters["setup_ms"] = median(setup);
    state.counters["plain_ms"] = median(plain);
    state.counters["x_plain"] = median(setup) / median(plain);
}

// Each count is measured for both in turn, so that both see the same server
// with the same queues.
BENCHMARK(BM_status_refresh)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lpstat_p_a)->Arg(10)->Unit(benchmark::kMillisecond);
// The idle program's cost: one tick with 20 queues, every 3 seconds.
BENCHMARK(BM_status_refresh)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_status_refresh)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lpstat_p_a)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_setup_start)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_setup_process_start)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_status_refresh)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lpstat_p_a)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace

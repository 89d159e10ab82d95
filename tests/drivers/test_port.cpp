// The port: caches and passes, callback output, timed reads and writes on a
// simulated printer, the device ID and usb:// lookup through the node seam,
// and the information file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "drivers/port.h"
#include "common/canon_sim.h"
#include "common/hp_sim.h"
#include "common/sim_printer.h"
#include "common/test_env.h"

namespace {

// Returns -1 when stat fails, so a missing file is told apart from an empty one (0). It sees only
// what has left the program: bytes still held in the port's cache or in a stdio buffer do not
// count.
long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

// The count includes ".", ".." and the descriptor that opendir itself holds, so it is higher than
// the real number. Only the difference between two calls means anything; a failed opendir gives 0.
int open_fd_count() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            n++;
        closedir(d);
    }
    return n;
}

// Runs f on another thread and says whether it finished within a generous
// limit: a timed operation must come back on a silent peer, never hang.
template <typename F> bool returns_within(F f, int seconds = 20) {
    auto fut = std::async(std::launch::async, f);
    // The destructor of a future made by std::async waits for its task. On a time-out the future
    // is therefore moved to the heap and never deleted; as a local it would block the return for
    // as long as f hangs.
    if (fut.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        // Leave the thread to finish; the test fails either way.
        new auto(std::move(fut));
        return false;
    }
    // Rethrows whatever f threw, so an exception on the other thread is not lost.
    fut.get();
    return true;
}

// Runs each test with the root directory as the working directory, because a port opened without a
// stream creates out.prn, out1.prn and so on under relative names. The old directory is restored
// before the base class tears down.
class PortTest : public gj_root_fixture {
  protected:
    void SetUp() override {
        gj_root_fixture::SetUp();
        ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        ASSERT_EQ(chdir(root().c_str()), 0);
    }
    void TearDown() override {
        if (chdir(old_cwd_) != 0)
            ADD_FAILURE() << "chdir back failed";
        gj_root_fixture::TearDown();
    }
    char old_cwd_[1024];
};

TEST_F(PortTest, OwnFileIsCreatedAndClosedCallerStreamIsKept) {
    {
        port_class port;
        ASSERT_EQ(port.open(nullptr), 0);
        ASSERT_EQ(port.write(0, "abc", 3), 0);
        EXPECT_EQ(port.close(), 0);
    }
    EXPECT_EQ(read_file(path("out.prn")), "abc");

    FILE* mine = fopen(path("mine.prn").c_str(), "wb");
    ASSERT_NE(mine, nullptr);
    {
        port_class port;
        ASSERT_EQ(port.open(mine), 0);
        ASSERT_EQ(port.write(0, "xy", 2), 0);
        EXPECT_EQ(port.close(), 0);
    }
    // Still the caller's: writing and closing it works.
    EXPECT_EQ(fputs("z", mine), 1);
    EXPECT_EQ(fclose(mine), 0);
    EXPECT_EQ(read_file(path("mine.prn")), "xyz");
}

// Follows the file size step by step. The 10000 bytes stay in the cache; 7000 more do not fit
// beside them, so the 10000 go out and the 7000 take their place. The 20000 bytes are too large
// for the cache and add to the 17000 already flushed.
TEST_F(PortTest, CacheGathersSmallWritesAndPassesLargeOnes) {
    std::string f = path("cache.prn");
    FILE* out = fopen(f.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    port_class port;
    ASSERT_EQ(port.open(out), 0);
    std::string a(10000, 'a'), b(7000, 'b'), c(20000, 'c');
    ASSERT_EQ(port.write(0, a.data(), (int)a.size()), 0);
    EXPECT_EQ(file_size(f), 0);
    ASSERT_EQ(port.write(0, b.data(), (int)b.size()), 0);
    EXPECT_EQ(file_size(f), 10000); // the 7000 bytes wait in the cache
    ASSERT_EQ(port.flush(0), 0);
    // stat sees the bytes only because flush() also pushes them through the stream's own buffer,
    // not just out of the port's cache.
    EXPECT_EQ(file_size(f), 17000);
    ASSERT_EQ(port.write(0, c.data(), (int)c.size()), 0);
    EXPECT_EQ(file_size(f), 37000); // written directly
    EXPECT_EQ(port.get_pass_bytes(0), 37000u);
    EXPECT_EQ(port.close(), 0);
    fclose(out);
    EXPECT_EQ(read_file(f), a + b + c);
}

TEST_F(PortTest, MultipassFilesAndPassNumbers) {
    port_class port;
    ASSERT_EQ(port.open(nullptr), 0);
    // A refused pass count changes nothing: there is still one pass, and pass 1 cannot be written.
    // Asking for the byte count of a pass that does not exist gives 0 and not an error code.
    EXPECT_EQ(port.begin_multipass(1), ERR_INVALID);
    EXPECT_EQ(port.begin_multipass(9), ERR_INVALID);
    EXPECT_EQ(port.get_pass_count(), 1);
    EXPECT_EQ(port.write(1, "x", 1), ERR_INVALID);
    EXPECT_EQ(port.get_pass_bytes(3), 0u);
    // Three passes are numbered 0 to 2. Pass 0 stays on out.prn and the others get out1.prn and
    // out2.prn, so index 3 is the first one refused below.
    ASSERT_EQ(port.begin_multipass(3), 0);
    EXPECT_TRUE(file_exists(path("out1.prn")));
    EXPECT_TRUE(file_exists(path("out2.prn")));
    EXPECT_FALSE(file_exists(path("out3.prn")));
    EXPECT_EQ(port.write(0, "zero", 4), 0);
    EXPECT_EQ(port.write(2, "two", 3), 0);
    EXPECT_EQ(port.write(3, "x", 1), ERR_INVALID);
    EXPECT_EQ(port.get_pass_bytes(2), 3u);
    EXPECT_EQ(port.end_multipass(), 0);
    EXPECT_EQ(port.close(), 0);
    EXPECT_EQ(read_file(path("out.prn")), "zero");
    EXPECT_EQ(read_file(path("out2.prn")), "two");
    // Nothing was written to pass 1, yet its file exists, as checked above, and stays empty.
    EXPECT_EQ(read_file(path("out1.prn")), "");
    EXPECT_NE(log_text().find("port_class::begin_multipass wrong pass number"), std::string::npos);
}

// Every write to /dev/full fails for lack of space. The 7 bytes are accepted because they only
// enter the cache, so close() is the first call that can report the loss.
TEST_F(PortTest, BytesLostAtCloseAreReported) {
    FILE* full = fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr) << "/dev/full is part of every Linux system";
    port_class port;
    ASSERT_EQ(port.open(full), 0);
    ASSERT_EQ(port.write(0, "pending", 7), 0);
    EXPECT_EQ(port.close(), ERR_SYSCALL);
    fclose(full);
}

// The receiving end for open_callback(). Its address is the callback's argument, so it has to
// outlive the port; the tests declare it first, which makes it the last to be destroyed.
struct collected {
    std::string bytes;
    int fail = 0;
};

// A non-zero return tells the port that the output failed. In that case no bytes are kept, so the
// collected string holds only what was accepted.
int collect(const unsigned char* data, int length, void* arg) {
    collected* c = static_cast<collected*>(arg);
    if (c->fail)
        return ERR_SYSCALL;
    c->bytes.append((const char*)data, (size_t)length);
    return 0;
}

TEST_F(PortTest, CallbackReceivesCachedAndDirectBytes) {
    collected c;
    port_class port;
    ASSERT_EQ(port.open_callback(collect, &c), 0);
    ASSERT_EQ(port.write(0, "ab", 2), 0);
    EXPECT_EQ(c.bytes, "");
    ASSERT_EQ(port.write_timeout("cd", 2, 100), 0); // the cache goes first
    EXPECT_EQ(c.bytes, "abcd");
    char buf[4];
    // Callback output has no way back, so a read gives 0 bytes and a log line instead of an error
    // code.
    EXPECT_EQ(port.read_timeout(buf, 4, 50), 0);
    EXPECT_NE(log_text().find("port_class::read_timeout: not supported for callback"),
              std::string::npos);
    c.fail = 1;
    // write_timeout() reports ERR_TIMEOUT for a failed write too, although the callback refused at
    // once with ERR_SYSCALL and no time ran out.
    EXPECT_EQ(port.write_timeout("ef", 2, 100), ERR_TIMEOUT);
    EXPECT_NE(log_text().find("port_class::write_timeout: write failed (timeout=100)"),
              std::string::npos);
    ASSERT_EQ(port.write(0, "gh", 2), 0);
    EXPECT_EQ(port.close(), ERR_SYSCALL); // the failed flush is not hidden
}

// reserve() lends the free end of the cache and commit() says how many of the bytes placed there
// count. Both work on the same cache as write(), so the order of the calls is the order of the
// output.
TEST_F(PortTest, BytesBuiltInTheCacheJoinTheWrittenOnesInOrder) {
    collected c;
    port_class port;
    // Starts at -1 so that the 0 below proves that reserve() sets the room even when it returns
    // nullptr.
    int room = -1;
    EXPECT_EQ(port.reserve(0, &room), nullptr); // not open: no cache
    EXPECT_EQ(room, 0);
    ASSERT_EQ(port.open_callback(collect, &c), 0);
    ASSERT_EQ(port.write(0, "ab", 2), 0);
    unsigned char* at = port.reserve(0, &room);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(room, PORT_CACHE_SIZE - 2);
    // Four bytes are placed but two are committed, so "XX" stays in free space and is overwritten
    // by the next fill.
    memcpy(at, "cdXX", 4);
    ASSERT_EQ(port.commit(0, 2), 0); // only what is committed is taken
    EXPECT_EQ(port.reserve(1, &room), nullptr);
    // Only PORT_CACHE_SIZE - 4 bytes are free after "abcd". The room found by the next reserve()
    // shows that the refused commit did not move the fill position.
    EXPECT_EQ(port.commit(0, PORT_CACHE_SIZE), ERR_INVALID); // past the room: nothing taken
    EXPECT_NE(log_text().find("port_class::commit"), std::string::npos);
    // A cache filled in place to the last byte is written out by the next write.
    at = port.reserve(0, &room);
    ASSERT_EQ(room, PORT_CACHE_SIZE - 4);
    memset(at, 'e', (size_t)room);
    ASSERT_EQ(port.commit(0, room), 0);
    // Filling the cache to the brim does not write it out; commit() only counts. The next write()
    // finds no room for "f" and empties the cache first.
    EXPECT_EQ(c.bytes, "");
    ASSERT_EQ(port.write(0, "f", 1), 0);
    const std::string first = "abcd" + std::string((size_t)room, 'e');
    EXPECT_TRUE(c.bytes == first);
    // The one byte beyond the cache size is "f", which still waits in the cache: the pass count
    // covers accepted bytes, not delivered ones.
    EXPECT_EQ(port.get_pass_bytes(0), (uint64_t)PORT_CACHE_SIZE + 1);
    // A failed write-out of bytes built in place is reported.
    at = port.reserve(0, &room);
    ASSERT_EQ(room, PORT_CACHE_SIZE - 1);
    at[0] = 'g';
    ASSERT_EQ(port.commit(0, 1), 0);
    c.fail = 1;
    // The failed flush drops "f" and "g" instead of keeping them for another try. close() then has
    // nothing left to write and returns 0, and the callback's bytes are still those of the first
    // write-out.
    EXPECT_EQ(port.flush(0), ERR_SYSCALL);
    c.fail = 0;
    EXPECT_EQ(port.close(), 0);
    EXPECT_TRUE(c.bytes == first);
}

TEST_F(PortTest, ScriptedRepliesAreReadBackOnAPty) {
    sim_printer printer;
    // The optional numbers after a reply are a delay in milliseconds and a limit on the bytes
    // sent: "late" comes after 300 ms, and of "0123456789" only "0123" is sent.
    printer.on("ST?", "STATUS:OK;");
    printer.on("LATE?", "late", 300);
    printer.on("SHORT?", "0123456789", 0, 4);
    // The stream does not belong to the temporary port object that opened it. The caller keeps it,
    // gives it to another port and closes it after that port.
    FILE* dev = port_class().open_device(printer.device_path().c_str());
    ASSERT_NE(dev, nullptr);
    port_class port;
    ASSERT_EQ(port.open(dev), 0);
    char buf[64] = {0};

    ASSERT_EQ(port.write_timeout("\x1b\x01ST?", 5, 1000), 0);
    int n = port.read_exact(buf, 10, 3000);
    EXPECT_EQ(std::string(buf, (size_t)n), "STATUS:OK;");

    ASSERT_EQ(port.write_timeout("LATE?", 5, 1000), 0);
    // read_timeout() returns with the first bytes that arrive and does not wait to fill the 64
    // byte buffer, whereas read_exact() goes on until it has the count asked for or the time is
    // up.
    n = port.read_timeout(buf, sizeof buf, 2000);
    EXPECT_EQ(std::string(buf, (size_t)n), "late");

    ASSERT_EQ(port.write_timeout("SHORT?", 6, 1000), 0);
    // Only 4 of the 10 bytes ever come, so this waits out its 500 ms and returns the short count,
    // not an error.
    n = port.read_exact(buf, 10, 500);
    EXPECT_EQ(std::string(buf, (size_t)n), "0123");

    // Raw line: bytes that a cooked tty would rewrite arrive unchanged.
    std::string raw("\n\r\x03\x11\x13\x7f\x04", 7);
    // Among these bytes are the interrupt, stop, start, erase and end-of-file characters of a
    // terminal, along with line ends that it may translate.
    ASSERT_EQ(port.write(0, raw.data(), (int)raw.size()), 0);
    ASSERT_EQ(port.flush(0), 0);
    printer.wait_received(5 + 5 + 6 + raw.size(), 3000);
    EXPECT_EQ(printer.received(), "\x1b\x01ST?LATE?SHORT?" + raw);
    port.close();
    fclose(dev);
}

TEST_F(PortTest, ComputedRepliesForFramedRequests) {
    // Held by pointer so that the destructor can be run inside returns_within() at the end of the
    // test.
    auto printer = std::make_unique<sim_printer>();
    // Frames of a length byte and a payload, answered once complete.
    printer->on_data([](const std::string& pending) {
        // An answer left at its defaults consumes nothing and sends nothing, so the bytes stay
        // pending until more arrive. After "\x03" and "ab" there are 3 bytes where 1 + 3 are
        // needed.
        sim_answer a;
        if (pending.empty() || pending.size() < 1u + (unsigned char)pending[0])
            return a;
        size_t n = (unsigned char)pending[0];
        // Takes exactly one frame off the pending bytes. When "c\x01z" arrives, 4 bytes are used
        // for "abc" and the 2 left form the frame for "z", which gives two replies of 7 and 5
        // bytes, the 12 read below.
        a.used = 1 + n;
        a.reply = "ok:" + pending.substr(1, n) + ";";
        return a;
    });
    // The frame handler does not claim this word: "F" as a length byte is 70, so five bytes are
    // never a complete frame. The reply of 1 MiB is more than the line buffers, so sending it
    // stalls while the host does not read.
    printer->on("FLOOD", std::string(1 << 20, 'x'));
    FILE* dev = port_class().open_device(printer->device_path().c_str());
    ASSERT_NE(dev, nullptr);
    port_class port;
    ASSERT_EQ(port.open(dev), 0);
    char buf[64] = {0};
    // The literal is split because "a" and "b" are hexadecimal digits and would otherwise become
    // part of the \x03 escape.
    ASSERT_EQ(port.write_timeout("\x03"
                                 "ab",
                                 3, 1000),
              0);
    EXPECT_EQ(port.read_timeout(buf, sizeof buf, 100), 0); // the frame is not complete
    ASSERT_EQ(port.write_timeout("c\x01z", 3, 1000), 0);
    int n = port.read_exact(buf, 12, 3000);
    EXPECT_EQ(std::string(buf, (size_t)n), "ok:abc;ok:z;");

    // A host that never reads a long reply does not keep the printer alive.
    ASSERT_EQ(port.write_timeout("FLOOD", 5, 1000), 0);
    // 3 + 3 + 5 bytes were sent: the flood has been triggered once all came.
    ASSERT_EQ(printer->wait_received(11, 3000), 11u);
    EXPECT_EQ(printer->received().substr(6), "FLOOD");
    EXPECT_TRUE(returns_within([&] { printer.reset(); }));
    port.close();
    fclose(dev);
}

TEST_F(PortTest, SilentPeerReadsAndStalledWritesReturn) {
    sim_printer printer;
    // The reply to "ST?" is scripted but held back, so the reads below end by their own time-outs.
    printer.set_silent(true);
    printer.on("ST?", "never");
    FILE* dev = port_class().open_device(printer.device_path().c_str());
    ASSERT_NE(dev, nullptr);
    port_class port;
    ASSERT_EQ(port.open(dev), 0);
    int n = -1, exact = -1;
    char buf[16];
    ASSERT_EQ(port.write_timeout("ST?", 3, 500), 0);
    EXPECT_TRUE(returns_within([&] { n = port.read_timeout(buf, 16, 200); }));
    EXPECT_EQ(n, 0);
    EXPECT_NE(log_text().find("port_class::read_timeout: nothing read (timeout=200"),
              std::string::npos);
    EXPECT_TRUE(returns_within([&] { exact = port.read_exact(buf, 16, 200); }));
    EXPECT_EQ(exact, 0);

    // An off-line printer stops taking bytes: the write gives up in time.
    printer.set_paused(true);
    // 4 MiB is far more than a terminal line buffers, so the write is certain to stall on the
    // paused printer.
    std::string big(4 << 20, 'x');
    int rc = 0;
    EXPECT_TRUE(returns_within([&] { rc = port.write_timeout(big.data(), (int)big.size(), 300); }));
    EXPECT_EQ(rc, ERR_TIMEOUT);
    // Bytes waiting in the cache go out within the same time-out.
    std::string cached(PORT_CACHE_SIZE, 'c');
    ASSERT_EQ(port.write(0, cached.data(), (int)cached.size()), 0);
    // Cleared so that the ERR_TIMEOUT of the previous write cannot satisfy the next check.
    rc = 0;
    EXPECT_TRUE(returns_within([&] { rc = port.write_timeout("x", 1, 300); }));
    EXPECT_EQ(rc, ERR_TIMEOUT);
    // The printer comes back on line so that closing the stream, which
    // flushes what stdio still holds, cannot block the test.
    printer.set_paused(false);
    port.close();
    fclose(dev);
}

// The back channel is a descriptor of its own, set apart from the output stream. Here both are the
// same socket, since a socket pair carries data in both directions.
TEST_F(PortTest, SocketpairBackChannel) {
    sim_printer printer(sim_printer::SOCKETPAIR);
    printer.on("Q", "answer");
    FILE* host = printer.open_host_stream();
    ASSERT_NE(host, nullptr);
    port_class port;
    ASSERT_EQ(port.open(host), 0);
    char buf[16];
    EXPECT_EQ(port.read_backchannel(buf, sizeof buf, 50), 0); // none set
    port.set_backchannel(fileno(host));
    ASSERT_EQ(port.write_timeout("Q", 1, 500), 0);
    int n = port.read_backchannel(buf, sizeof buf, 2000);
    // A negative result would turn into a huge length when converted to size_t, so it is read as
    // an empty string.
    EXPECT_EQ(std::string(buf, (size_t)(n > 0 ? n : 0)), "answer");
    EXPECT_EQ(port.read_backchannel(buf, sizeof buf, 100), 0);
    port.close();
    fclose(host);
}

// A device ID starts with a two-byte length, high byte first, that counts itself. A value below 2
// is impossible, so node 0 must yield an empty string although a well-formed text follows the
// length.
TEST_F(PortTest, DeviceIdLengthField) {
    sim_device_access nodes;
    write_text_file(path("node0"), "");
    write_text_file(path("node1"), "");
    std::string id = "MFG:HP;CMD:PCL;DES:HP DeskJet;";
    std::string raw;
    raw.push_back(0);
    raw.push_back(1); // length 1: below the two length bytes
    nodes.add_node_raw("/dev/usb/lp0", path("node0"), raw + id);
    nodes.add_node("/dev/usb/lp1", path("node1"), id);
    char buf[1024];
    for (int i = 0; i < 2; i++) {
        FILE* f = nodes.open_node(i == 0 ? "/dev/usb/lp0" : "/dev/usb/lp1");
        ASSERT_NE(f, nullptr);
        port_class port;
        ASSERT_EQ(port.open(f), 0);
        int n = port.read_idstring(buf, sizeof buf);
        if (i == 0) {
            EXPECT_EQ(n, 0);
            EXPECT_STREQ(buf, "");
        } else {
            EXPECT_EQ(std::string(buf, (size_t)n), id);
            // A size of 7 leaves room for 6 characters and the terminating zero. The ID can be
            // asked for again on the same open port.
            EXPECT_EQ(port.read_idstring(buf, 7), 6); // cut to the caller's size
            EXPECT_STREQ(buf, "MFG:HP");
        }
        port.close();
        fclose(f);
    }
}

// The simulated HP and Canon printers answer in their printers' formats,
// also long, late, in pieces and garbled, as the driver tests need them.
TEST_F(PortTest, SimulatedHpAndCanonReplies) {
    {
        hp_sim hp;
        hp_device_id id;
        hp.set_device_id(id);
        char buf[1024];
        // Opens the node afresh for each request. It returns -1 when the node or the port cannot
        // be opened, which keeps that apart from the 0 of an ID that could not be read.
        auto read_id = [&] {
            FILE* f = port_class().open_device(hp_sim::node());
            if (!f)
                return -1;
            port_class port;
            int n = port.open(f) == 0 ? port.read_idstring(buf, sizeof buf) : -1;
            port.close();
            fclose(f);
            return n;
        };
        ASSERT_GT(read_id(), 0);
        EXPECT_STREQ(buf, "MFG:HP;MDL:DeskJet 970C;CMD:MLC,PCL,PML,DW-PCL,DESKJET,DYN;CLS:PRINTER;"
                          "DES:Hewlett-Packard DeskJet 970C;"
                          "VSTATUS:$0B0,ff,DN,IDLE,CUT,K0,C0,DP,NR,KP060,CP025;");
        // Longer than the request buffer: cut to 1021 text bytes.
        id.vstatus = std::string(1500, 'x');
        hp.set_device_id(id);
        EXPECT_EQ(read_id(), 1021);
        // The length 0x0010 is 16 and includes its own two bytes, which leaves at most 14 bytes of
        // text.
        hp.set_device_id_raw(std::string("\x00\x10", 2) + garbled_bytes(14));
        EXPECT_LE(read_id(), 14);
        hp.set_device_id_failing();
        // The node still opens; only the ID request fails, and that gives 0 rather than -1.
        EXPECT_EQ(read_id(), 0);
    }
    sim_printer printer;
    canon_peer canon(printer);
    canon_status status;
    canon.set_status_reply(status);
    const std::string text = "PID:iP4000;CHD:BK,CL;DBS:NO;DJS:NO;DWS:NO;DOC:NO;DSC:NO;"
                             "CIR:Y=40,M=0,C=100,K=55;";
    EXPECT_EQ(status.text(), text);
    // Late, in three pieces 50 ms apart.
    canon.set_reply_timing(400, 3, 50);
    FILE* dev = port_class().open_device(printer.device_path().c_str());
    ASSERT_NE(dev, nullptr);
    port_class port;
    ASSERT_EQ(port.open(dev), 0);
    const std::string request = canon_status_request();
    char buf[256];
    ASSERT_EQ(port.write_timeout(request.data(), (int)request.size(), 1000), 0);
    // 20 ms is well within the 400 ms delay, so the reply has not begun.
    EXPECT_EQ(port.read_timeout(buf, sizeof buf, 20), 0); // not yet
    // Returns with the first piece alone, as the next one is 50 ms away. read_exact() then appends
    // the rest behind it, and all pieces together answer a single request.
    int n = port.read_timeout(buf, sizeof buf, 1000);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, (int)text.size()); // the first piece
    n += port.read_exact(buf + n, (int)text.size() - n, 1000);
    EXPECT_EQ(std::string(buf, (size_t)n), text);
    EXPECT_EQ(canon.status_requests(), 1);
    port.close();
    fclose(dev);
    // The same length gives the same bytes on each call, so a test that uses them can be repeated.
    // They still contain a ":" or ";", the separators of the real formats.
    EXPECT_EQ(garbled_bytes(64), garbled_bytes(64));
    EXPECT_NE(garbled_bytes(64).find_first_of(":;"), std::string::npos);
}

TEST_F(PortTest, UsbUriFindsTheNodeWhoseIdMatches) {
    // The rows fix the matching rules: %20 is a space, case is ignored, and the text may stand
    // under DES or DESCRIPTION. "HP" in the URI also matches "Hewlett-Packard" in the ID, but not
    // the other way round. A serial number counts against a device only if its ID has one: X
    // passes without SERN, AB12 fails against ZZ99. A maker's name without a description is not
    // enough.
    struct row {
        const char* uri;
        const char* des; // description of the device on node 1
        bool match;
    } rows[] = {
        {"usb://HP/DeskJet%20Pro?serial=X", "DES:Hewlett-Packard DeskJet Pro;", true},
        {"usb://HP/DeskJet%20Pro?serial=X", "DESCRIPTION:HP DeskJet Pro;", true},
        {"usb://hp/deskjet%20pro", "DES:HP DESKJET PRO;", true},
        {"usb://Hewlett-Packard/DeskJet%20Pro", "DES:Hewlett-Packard DeskJet Pro;", false},
        {"usb://HP/DeskJet%20Pro", "DES:HP DeskJet 500;", false},
        {"usb://HP/DeskJet%20Pro?serial=AB12", "DES:HP DeskJet Pro;SERN:ZZ99;", false},
        {"usb://HP/DeskJet%20Pro?serial=AB12", "DES:HP DeskJet Pro;SERN:AB12;", true},
        {"usb://EPSON/Stylus", "MFG:EPSON;", false},
    };
    write_text_file(path("n0"), "");
    write_text_file(path("n1"), "");
    write_text_file(path("n2"), "");
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.uri) + " / " + r.des);
        sim_device_access nodes;
        // The search has to get past this node, whose ID cannot be read, to reach the one on lp1.
        nodes.add_failing_node("/dev/usb/lp0", path("n0"));
        nodes.add_node("/dev/usb/lp1", path("n1"), std::string("MFG:X;CMD:ESCP;") + r.des);
        // Its ID would fit several of the URIs, but no file stands behind the node. Failing to
        // open it must neither match nor end the search.
        nodes.add_node("/dev/usb/lp2", path("nope"), "DES:HP DeskJet Pro;"); // cannot be opened
        nodes.add_node("/dev/usblp0", path("n2"), "DES:Other Printer;");
        int before = open_fd_count();
        FILE* f = port_class().open_device(r.uri);
        EXPECT_EQ(f != nullptr, r.match);
        if (f) {
            EXPECT_EQ(nodes.opened.size(), 2u); // stops at the match
            fclose(f);
        } else {
            // Attempts that failed are counted as well: without a match all four nodes are tried,
            // with a match only lp0 and lp1.
            EXPECT_EQ(nodes.opened.size(), 4u);
        }
        // Nodes that were looked at and rejected have been closed again, and so has the match
        // after fclose().
        EXPECT_EQ(open_fd_count(), before);
    }
    EXPECT_FALSE(file_exists(path("nope")));
}

TEST_F(PortTest, OnlyCharacterDevicesOpenAndNothingIsCreated) {
    std::string missing = path("no-such-device");
    EXPECT_EQ(port_class().open_device(missing.c_str()), nullptr);
    EXPECT_FALSE(file_exists(missing));
    // A regular file is not a device: refused, and left as it was.
    write_text_file(path("existing"), "keep me");
    EXPECT_EQ(port_class().open_device(path("existing").c_str()), nullptr);
    EXPECT_NE(
        log_text().find("port_class::open_device: not a character device: " + path("existing")),
        std::string::npos);
    EXPECT_EQ(read_file(path("existing")), "keep me");
    mkdir(path("dir").c_str(), 0755);
    EXPECT_EQ(port_class().open_device(path("dir").c_str()), nullptr);
    // Character devices open (without being created or truncated).
    FILE* f = port_class().open_device("/dev/null");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // The machine running the test may have a real printer node, so the state before and after is
    // compared instead of expecting the node to be absent.
    bool had_node = file_exists("/dev/usb/lp0");
    port_class().open_device("usb://Nobody/Nothing");
    EXPECT_EQ(file_exists("/dev/usb/lp0"), had_node);
}

// All numbers are written high byte first. A record is "META", a four-character tag and a 32-bit
// value; the value is stored as given and not checked against the data, as "PAGE" has 2 here with
// 13 bytes behind it.
TEST_F(PortTest, InformationFileHeaderAndRecords) {
    std::string f = path("job.info");
    port_class port;
    ASSERT_EQ(port.info_open(f.c_str()), 0);
    EXPECT_EQ(port.info_tag("PAGE", 2), 0);
    EXPECT_EQ(port.info_int16(0x0102), 0);
    EXPECT_EQ(port.info_int64(0x0102030405060708LL), 0);
    EXPECT_EQ(port.info_string("ab"), 0);
    // The tag is cut to its first four characters, "TOOL". The wrong length is logged, but the
    // record is written and the call succeeds.
    EXPECT_EQ(port.info_tag("TOOLONG", 1), 0);
    // The size includes the terminating zero, which info_string() writes to the file too.
    EXPECT_EQ(port_class::info_string_size("ab"), 3);
    EXPECT_EQ(port.info_close(), 0);
    // The header is 20 bytes: the tag, the value 8 for the two 32-bit numbers that follow, then 1
    // and 0. The length is passed explicitly because the literal contains zero bytes.
    std::string expect("METAORVA\0\0\0\x08\0\0\0\x01\0\0\0\0", 20);
    expect += std::string("METAPAGE\0\0\0\x02", 12);
    expect += std::string("\x01\x02\x01\x02\x03\x04\x05\x06\x07\x08"
                          "ab\0",
                          13);
    expect += std::string("METATOOL\0\0\0\x01", 12);
    EXPECT_EQ(read_file(f), expect);
    EXPECT_EQ(file_mode(f), 0644);
    EXPECT_NE(log_text().find("port::info_tag: wrong length"), std::string::npos);
    ASSERT_EQ(port.info_open(f.c_str()), 0); // the old header's value is kept
    ASSERT_EQ(port.info_close(), 0);
    // The last header number, at offset 16, was 0 in the new file. After the existing file is
    // opened again it is 1, the number the old header held at offset 12.
    EXPECT_EQ(read_file(f).substr(16, 4), std::string("\0\0\0\x01", 4));
    EXPECT_EQ(port.info_open(path("no/dir/x").c_str()), ERR_CANNOT_OPEN);
}

} // namespace

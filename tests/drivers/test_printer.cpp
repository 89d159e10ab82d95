// The driver base: command buffer, PackBits, dump files, and the x-factor /
// z-pass split seen through a recording driver.
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "drivers/printer.h"
#include "common/sim_printer.h"
#include "common/test_env.h"

namespace {

// A driver that records what the base hands it for each line.
class recording_driver : public printer_class {
  public:
    struct call {
        int direction;
        std::vector<std::string> plane0; // per channel
    };
    std::vector<call> lines;
    int empty_lines = 0, begun = 0, ended = 0;
    int fail_line = 0;

    using printer_class::set_z_pass;

  protected:
    int driver_begin_control() override { return ++begun, 0; }
    int driver_end_control() override { return ++ended, 0; }
    int driver_addline() override {
        call c{direction_, {}};
        for (int j = 0; j < current_line_->count; j++) {
            const line_channel& ch = current_line_->channel[j];
            c.plane0.emplace_back((const char*)ch.plane_data[0], (size_t)ch.plane_length[0]);
        }
        lines.push_back(c);
        return fail_line;
    }
    int driver_addemptyline() override { return ++empty_lines, 0; }
};

// Reverses PackBits.
std::string unpack(const unsigned char* p, int n) {
    std::string out;
    for (int i = 0; i < n;) {
        int h = (signed char)p[i++];
        if (h >= 0) {
            out.append((const char*)p + i, (size_t)h + 1);
            i += h + 1;
        } else {
            out.append((size_t)(1 - h), (char)p[i++]);
        }
    }
    return out;
}

std::string pack(const std::string& in) {
    std::vector<unsigned char> out(printer_class::max_packed_size((unsigned)in.size()));
    int n = printer_class::byterun1compress((int)in.size(), (const unsigned char*)in.data(),
                                            out.data());
    return std::string((const char*)out.data(), (size_t)n);
}

std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v)
        s.push_back((char)b);
    return s;
}

class DriverBaseTest : public gj_root_fixture {
  protected:
    // No buffer was written past its end: the allocator's guard bytes
    // around every block freed during the test are untouched.
    void TearDown() override {
        EXPECT_EQ(log_text().find("memfree:"), std::string::npos) << log_text();
        gj_root_fixture::TearDown();
    }
};

TEST_F(DriverBaseTest, PackBitsRuns) {
    EXPECT_EQ(pack(bytes({0x41, 0x41, 0x42})), bytes({0xFF, 0x41, 0x00, 0x42}));
    EXPECT_EQ(pack(bytes({0x41, 0x42, 0x42})), bytes({0x02, 0x41, 0x42, 0x42}));
    EXPECT_EQ(pack(bytes({0x41, 0x42, 0x42, 0x42})), bytes({0x00, 0x41, 0xFE, 0x42}));
    EXPECT_EQ(pack(std::string(130, 'v')), bytes({0x81, 'v', 0xFF, 'v'}));
    std::string diff;
    for (int i = 0; i < 129; i++)
        diff.push_back((char)i);
    std::string p = pack(diff);
    ASSERT_EQ(p.size(), 1u + 128 + 1 + 1);
    EXPECT_EQ((unsigned char)p[0], 127);
    EXPECT_EQ((unsigned char)p[129], 0);
    unsigned char out[8];
    EXPECT_EQ(printer_class::byterun1compress(0, out, out), 0);
    EXPECT_NE(log_text().find("printer::byterun1compress: length of 0"), std::string::npos);
}

TEST_F(DriverBaseTest, PackBitsRoundTripsWithinMaxPackedSize) {
    std::mt19937 rng(7);
    for (int round = 0; round < 400; round++) {
        int n = 1 + (int)(rng() % 1200);
        std::string in((size_t)n, 0);
        int style = round % 4; // noise, runs, pairs, mixed
        for (int i = 0; i < n; i++) {
            if (style == 0)
                in[i] = (char)rng();
            else if (style == 1)
                in[i] = (char)((i / 37) & 3);
            else if (style == 2)
                in[i] = (char)(i / 2);
            else
                in[i] = (char)((rng() % 3 == 0) ? rng() : 0);
        }
        std::vector<unsigned char> out(printer_class::max_packed_size((unsigned)n) + 64, 0xEE);
        int len = printer_class::byterun1compress(n, (const unsigned char*)in.data(), out.data());
        ASSERT_LE((unsigned)len, printer_class::max_packed_size((unsigned)n)) << "round " << round;
        EXPECT_EQ(out[(size_t)printer_class::max_packed_size((unsigned)n)], 0xEE);
        ASSERT_EQ(unpack(out.data(), len), in) << "round " << round;
    }
}

TEST_F(DriverBaseTest, ZeroRuns) {
    unsigned char out[16];
    int n = printer_class::pack_zeros(300, out);
    EXPECT_EQ(std::string((char*)out, (size_t)n), bytes({0x81, 0, 0x81, 0, 0xD5, 0}));
    n = printer_class::pack_zeros(1, out);
    EXPECT_EQ(std::string((char*)out, (size_t)n), bytes({0, 0}));
    const unsigned char z[] = {0, 0}, one[] = {1, 0};
    EXPECT_EQ(printer_class::trim_zeros(2, z), 0);
    EXPECT_EQ(printer_class::trim_zeros(2, one), 1);
}

TEST_F(DriverBaseTest, CommandBufferIsReusedAndNeverOverrun) {
    temp_dir dir;
    FILE* out = fopen(dir.file("cmd.prn").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    int before = support_object->memcount();
    port_class port;
    ASSERT_EQ(port.open(out), 0);
    docinfo doc{};
    controlinfo control{};
    recording_driver drv;
    ASSERT_EQ(drv.begin_control(&port, &doc, &control), 0);
    EXPECT_EQ(drv.begun, 1);

    const uint8_t* first = drv.command_buffer();
    EXPECT_EQ(drv.command_buffer_size(), 1024u);
    drv.put_bytes("ESC", 3);
    ASSERT_EQ(drv.alloc_b(1024), 0);
    EXPECT_EQ(drv.command_buffer(), first);
    EXPECT_EQ(drv.buffer_fill(), 0u); // position back at the start
    drv.put_byte('A');
    drv.put_bytes("BC", 2);
    EXPECT_EQ(drv.write_buffer(0), 0);
    ASSERT_EQ(drv.alloc_b(2048), 0);
    EXPECT_EQ(drv.command_buffer_size(), 2048u);

    // Filling past the end is refused whole: nothing is written.
    std::string block(2040, 'x');
    drv.put_bytes(block.data(), (int)block.size());
    drv.put_bytes("123456789", 9);
    drv.put_byte('!');
    EXPECT_EQ(drv.write_buffer(0), ERR_INVALID);
    EXPECT_NE(log_text().find("printer::write_buffer: buffer overrun"), std::string::npos);
    drv.put_bytes("ok", 2);
    EXPECT_EQ(drv.write_buffer_direct(), 0);

    EXPECT_EQ(drv.end_control(), 0);
    EXPECT_EQ(drv.ended, 1);
    EXPECT_EQ(port.close(), 0);
    EXPECT_EQ(support_object->memcount(), before);
    fclose(out);
    EXPECT_EQ(read_file(dir.file("cmd.prn")), "ABCok");
}

TEST_F(DriverBaseTest, DumpFilesAreSentAsTheyAre) {
    std::string dump = read_file(std::string(GJ_TEST_DATA_DIR) + "/dump/sample.prn");
    ASSERT_FALSE(dump.empty());
    mkdir(path("share/dump").c_str(), 0755);
    write_text_file(path("share/dump/reset.prn"), dump);
    temp_dir dir;
    FILE* out = fopen(dir.file("job.prn").c_str(), "wb");
    port_class port;
    ASSERT_EQ(port.open(out), 0);
    docinfo doc{};
    recording_driver drv;
    ASSERT_EQ(drv.begin_document(&port, &doc), 0);
    unsigned char* data = nullptr;
    int length = -1;
    ASSERT_EQ(drv.get_dump_file("reset", &data, &length), 0);
    EXPECT_EQ(std::string((char*)data, (size_t)length), dump);
    EXPECT_EQ(data[length], 0);
    drv.free_dump_file(data);
    EXPECT_EQ(drv.print_dump_file("reset"), 0);
    EXPECT_EQ(drv.get_dump_file("missing", &data, &length), ERR_CANNOT_OPEN);
    EXPECT_EQ(drv.print_dump_file("missing"), ERR_CANNOT_OPEN);
    std::string log = log_text();
    EXPECT_NE(log.find("printer::get_dump_file: file not found"), std::string::npos);
    EXPECT_NE(log.find(path("share/dump/missing.prn")), std::string::npos);
    EXPECT_EQ(drv.end_document(), 0);
    port.close();
    fclose(out);
    EXPECT_EQ(read_file(dir.file("job.prn")), dump);
}

// A page of one or two channels at the given resolutions.
struct page_setup {
    pageinfo page{};
    channelinfo channels{};
    page_setup(int pdpi_x, int pdpi_y, int ddpi_x, int ddpi_y, int pixels, int dot_type,
               int count = 1) {
        page.printerdpi_x = pdpi_x;
        page.printerdpi_y = pdpi_y;
        page.ditherdpi_x = ddpi_x;
        page.ditherdpi_y = ddpi_y;
        pageblock_set(page, PAGEBLOCK_PIXELS, pixels);
        channels.count = (uint16_t)count;
        for (int j = 0; j < count; j++) {
            channels.channel[j].id = (uint8_t)j;
            channels.channel[j].planes = 1;
            channels.channel[j].dot_type = (uint8_t)dot_type;
        }
    }
};

lineinfo make_line(std::vector<std::string>& data, const channelinfo& ch) {
    lineinfo line{};
    line.count = ch.count;
    for (int j = 0; j < ch.count; j++) {
        line.channel[j].desc = ch.channel[j];
        line.channel[j].length = (int32_t)data[j].size();
        line.channel[j].data = (uint8_t*)&data[j][0];
    }
    return line;
}

TEST_F(DriverBaseTest, EqualResolutionsPassLinesThrough) {
    page_setup s(360, 360, 360, 360, 4, 1, 2);
    recording_driver drv;
    int before = support_object->memcount();
    ASSERT_EQ(drv.begin_page(&s.page, &s.channels), 0);
    EXPECT_EQ(support_object->memcount(), before); // no temporary channels
    std::vector<std::string> data = {"abcd", "wxyz"};
    lineinfo line = make_line(data, s.channels);
    ASSERT_EQ(drv.addline(&line), 0);
    ASSERT_EQ(drv.lines.size(), 1u);
    EXPECT_EQ(drv.lines[0].plane0, (std::vector<std::string>{"abcd", "wxyz"}));
    EXPECT_EQ(drv.addemptyline(), 0);
    EXPECT_EQ(drv.empty_lines, 1);
    EXPECT_EQ(drv.end_page(), 0);
}

TEST_F(DriverBaseTest, ZPassSplit) {
    page_setup s(720, 720, 360, 360, 8, 1);
    recording_driver drv;
    int before = support_object->memcount();
    ASSERT_EQ(drv.begin_page(&s.page, &s.channels), 0);
    EXPECT_EQ(drv.get_xfactor(), 2);
    EXPECT_EQ(drv.get_zpasses(), 2);
    EXPECT_EQ(s.channels.channel[0].bits, 0); // the caller's record is not touched

    // One dot in the first pixel: successive lines put it on different passes.
    std::vector<std::string> data = {std::string("\x01\0\0\0\0\0\0\0", 8)};
    lineinfo line = make_line(data, s.channels);
    ASSERT_EQ(drv.addline(&line), 0);
    ASSERT_EQ(drv.addline(&line), 0);
    ASSERT_EQ(drv.lines.size(), 4u);
    EXPECT_EQ(drv.lines[0].direction, 1);
    EXPECT_EQ(drv.lines[1].direction, 0);
    // Each pass row holds (x factor * 8 pixels * 1 bit + 7) / 8 bytes.
    EXPECT_EQ(drv.lines[0].plane0[0], bytes({0x80, 0}));
    EXPECT_EQ(drv.lines[1].plane0[0], bytes({0, 0}));
    EXPECT_EQ(drv.lines[2].plane0[0], bytes({0, 0}));
    EXPECT_EQ(drv.lines[3].plane0[0], bytes({0x80, 0}));
    EXPECT_EQ(drv.addemptyline(), 0);
    EXPECT_EQ(drv.empty_lines, 2);
    EXPECT_EQ(drv.set_z_pass(2), ERR_INVALID);
    EXPECT_NE(log_text().find("printer::set_z_pass: pass number 2 >= 2"), std::string::npos);
    EXPECT_EQ(drv.end_page(), 0);
    EXPECT_EQ(support_object->memcount(), before);
}

TEST_F(DriverBaseTest, DotTypeTwoCountsPerPass) {
    page_setup s(360, 720, 360, 360, 2, 2);
    recording_driver drv;
    ASSERT_EQ(drv.begin_page(&s.page, &s.channels), 0);
    std::vector<std::string> data = {bytes({0x21, 0x01})};
    lineinfo line = make_line(data, s.channels);
    ASSERT_EQ(drv.addline(&line), 0);
    ASSERT_EQ(drv.lines.size(), 2u);
    // 0x21: a count in each nibble, a dot in both passes; 0x01 even only.
    EXPECT_EQ(drv.lines[0].plane0[0], bytes({0xC0}));
    EXPECT_EQ(drv.lines[1].plane0[0], bytes({0x80}));
    drv.end_page();
}

TEST_F(DriverBaseTest, DotTypeFourLargeMediumSmall) {
    page_setup s(720, 720, 360, 360, 1, 4);
    recording_driver drv;
    ASSERT_EQ(drv.begin_page(&s.page, &s.channels), 0);
    // One pixel: one large and one small dot for each of its two sub-pixels.
    std::vector<std::string> data = {bytes({0x41})};
    lineinfo line = make_line(data, s.channels);
    ASSERT_EQ(drv.addline(&line), 0);
    ASSERT_EQ(drv.lines.size(), 2u);
    // Sub-pixel 0 starts on pass 0 (large) then pass 1 (small); sub-pixel 1
    // starts on pass 1 (large) then pass 0 (small).
    EXPECT_EQ(drv.lines[0].plane0[0], bytes({0xC0 | 0x10}));
    EXPECT_EQ(drv.lines[1].plane0[0], bytes({0x40 | 0x30}));
    drv.end_page();
}

TEST_F(DriverBaseTest, UnknownDotTypesPlaceNoDotsAndStayInTheirRow) {
    // Dot types outside 1 to 4 get the one-bit row of the pass buffers;
    // the split must not write two-bit dots into it.
    for (int type : {0, 5}) {
        SCOPED_TRACE(type);
        page_setup s(720, 720, 360, 360, 8, type);
        recording_driver drv;
        ASSERT_EQ(drv.begin_page(&s.page, &s.channels), 0);
        std::vector<std::string> data = {std::string(8, '\x41')};
        lineinfo line = make_line(data, s.channels);
        ASSERT_EQ(drv.addline(&line), 0);
        ASSERT_EQ(drv.lines.size(), 2u);
        EXPECT_EQ(drv.lines[0].plane0[0], bytes({0, 0}));
        EXPECT_EQ(drv.lines[1].plane0[0], bytes({0, 0}));
        drv.end_page();
    }
}

TEST_F(DriverBaseTest, ImpossibleResolutionsAreRejected) {
    struct row {
        int px, py, dx, dy;
    } rows[] = {
        {180, 360, 360, 360},  // x factor would be 0
        {360, 180, 360, 360},  // no passes: would hang
        {360, 360, 0, 360},    // division by zero
        {360, 6120, 360, 360}, // 17 z passes
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.py);
        page_setup s(r.px, r.py, r.dx, r.dy, 8, 1);
        recording_driver drv;
        page_setup two(720, 720, 360, 360, 8, 1);
        ASSERT_EQ(drv.begin_page(&two.page, &two.channels), 0);
        EXPECT_EQ(drv.begin_page(&s.page, &s.channels), ERR_INVALID);
        // Nothing of the earlier page's split is left behind.
        EXPECT_EQ(drv.addemptyline(), 0);
        EXPECT_EQ(drv.empty_lines, 1);
    }
    page_setup ok(360, 5760, 360, 360, 8, 1); // 16 passes is the most
    recording_driver drv;
    EXPECT_EQ(drv.begin_page(&ok.page, &ok.channels), 0);
    drv.end_page();
}

TEST_F(DriverBaseTest, TimedWriteUsesTheDriverTimeOut) {
    sim_printer printer;
    printer.on("?", "!");
    FILE* dev = port_class().open_device(printer.device_path().c_str());
    ASSERT_NE(dev, nullptr);
    port_class port;
    ASSERT_EQ(port.open(dev), 0);
    docinfo doc{};
    controlinfo control{};
    EXPECT_EQ(recording_driver().get_timeout(), 3000);
    // The tests' seam: drivers created inside the scope start with its
    // time-out, those created after it with 3000 again.
    std::unique_ptr<driver_timeout_scope> scope(new driver_timeout_scope(300));
    recording_driver drv;
    EXPECT_EQ(drv.get_timeout(), 300);
    scope.reset();
    EXPECT_EQ(recording_driver().get_timeout(), 3000);
    ASSERT_EQ(drv.begin_control(&port, &doc, &control), 0);
    EXPECT_EQ(drv.print_timeout("?", 1), 0);
    char c = 0;
    EXPECT_EQ(drv.read_exact(&c, 1), 1);
    EXPECT_EQ(c, '!');
    printer.set_paused(true);
    std::string big(4 << 20, 'x');
    EXPECT_EQ(drv.print_timeout(big.data(), (int)big.size()), ERR_TIMEOUT);
    EXPECT_NE(log_text().find("write failed (timeout=300)"), std::string::npos);
    drv.end_control();
    port.close();
    fclose(dev);
}

} // namespace

// The image driver: pages through the print road become PPM pictures that a
// real reader (Python's image library) opens and that match the input page.
#include <random>
#include <string>
#include <vector>

#include "common/test_env.h"
#include "drivers/image.h"
#include "drivers/pdrivecontrol.h"
#include "foundation/spawn.h"
#include "print_road.h"

namespace {

// Opens the picture with PIL and compares it with the expected RGB bytes;
// prints "size W H" and "same" or the first differing pixel.
const char* const reader_script = R"(import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
print("format", im.format, im.mode)
print("size", im.size[0], im.size[1])
want = open(sys.argv[2], "rb").read()
got = im.tobytes()
if got == want:
    print("same")
else:
    n = min(len(got), len(want))
    i = next((k for k in range(n) if got[k] != want[k]), n)
    print("differs at pixel", i // 3, "lengths", len(got), len(want))
)";

// The tests share three helpers: page_at builds the page request for the driver, expected_page
// computes the same picture without any driver code, and read_back has an outside program compare
// the two. An error in the driver's own arithmetic therefore can't cancel itself out in the
// expected bytes.
class ImageDriver : public gj_root_fixture {
  protected:
    bool with_sample_data() const override { return true; }

    // The picture the driver should produce, built independently: margins
    // grey, printable area white, each given line inverted CMY.
    struct expected_page {
        // All in pixels. pw and ph are what the margins leave: a 100 by 100 picture with margins
        // of 25 has pw = ph = 50.
        int w, h, left, top, pw, ph;
        std::vector<uint8_t> rgb;
        // The whole picture starts at the margin grey 180, and the loops then whiten the printable
        // part. The cast to size_t comes before the multiplications so that the byte count is not
        // computed in int.
        expected_page(int w_, int h_, int l, int t, int r, int b)
            : w(w_), h(h_), left(l), top(t), pw(w_ - l - r), ph(h_ - t - b),
              rgb((size_t)w_ * h_ * 3, 180) {
            for (int y = top; y < top + ph; y++)
                for (int x = left; x < left + pw; x++)
                    for (int k = 0; k < 3; k++)
                        rgb[((size_t)y * w + x) * 3 + k] = 255;
        }
        // row counts from the top of the printable area, not of the picture. It isn't checked
        // here, so the caller must keep it below ph; cmy needs at least one channel.
        void line(int row, const std::vector<std::vector<uint8_t>>& cmy) {
            // The first channel alone sets the line's width, cut to the printable width. Pixels to
            // the right of a short line keep the white from the constructor.
            int n = std::min((int)cmy[0].size(), pw);
            for (int i = 0; i < n; i++)
                for (int k = 0; k < 3; k++) {
                    // A missing channel or a row that has run out counts as no ink. With 50 cyan
                    // and 20 magenta values, pixels 20 to 49 take magenta 0, which gives green
                    // 255.
                    uint8_t v = k < (int)cmy.size() && i < (int)cmy[k].size() ? cmy[k][i] : 0;
                    // The operand of ~ is promoted to int, so the cast back keeps the low byte,
                    // which is 255 - v: ink 0x10 becomes 0xEF.
                    rgb[((size_t)(top + row) * w + left + i) * 3 + k] = (uint8_t)~v;
                }
        }
    };

    // Runs the reader on the driver's output; returns its report.
    std::string read_back(const std::string& ppm, const expected_page& want) {
        std::string pic = path("tmp/page.ppm"), exp = path("tmp/page.rgb"), py = path("tmp/r.py");
        write_text_file(pic, ppm);
        // The length is passed explicitly because the pixels may contain zero bytes, which would
        // end a C string early.
        write_text_file(exp, std::string((const char*)want.rgb.data(), want.rgb.size()));
        write_text_file(py, reader_script);
        std::string out;
        int rc =
            spawn_capture({"/usr/bin/python3", py, pic, exp}, out); // the system Python has PIL
        // An exception in the script, such as PIL refusing the picture, ends Python with a nonzero
        // code. This is EXPECT because a fatal ASSERT can't be used in a function that returns a
        // value.
        EXPECT_EQ(rc, 0) << out;
        return out;
    }

    // Lengths are in thousandths of an inch. The margins come in the order left, right, top,
    // bottom, while expected_page takes left, top, right, bottom; a mix-up compiles silently
    // because all are int.
    pageinfo page_at(int dpi, int width, int height, int l, int r, int t, int b) {
        pageinfo p;
        memset(&p, 0, sizeof p);
        // Printer and dither resolution are equal, so one pixel of a given line stands for one
        // pixel of the picture.
        p.printerdpi_x = p.printerdpi_y = p.ditherdpi_x = p.ditherdpi_y = dpi;
        p.width = width;
        p.height = height;
        p.margin_left = (uint32_t)l;
        p.margin_right = (uint32_t)r;
        p.margin_top = (uint32_t)t;
        p.margin_bottom = (uint32_t)b;
        return p;
    }
};

// Each case sends random lines through a full document and checks the result twice: header and
// byte count directly, then every pixel through the Python reader.
TEST_F(ImageDriver, PagesBecomePicturesThatAReaderOpens) {
    struct page_case {
        const char* what;
        int dpi, width, height, l, r, t, b; // thousandths of an inch
        int lines;                          // lines added (may exceed the printable height)
        int line_pixels;                    // pixels per line (may exceed the printable width)
        int short_magenta;                  // magenta row this much shorter
        int channels;
    } const cases[] = {
        {"1 inch at 100 dpi, no margins", 100, 1000, 1000, 0, 0, 0, 0, 100, 100, 0, 3},
        {"quarter-inch margins", 100, 1000, 1000, 250, 250, 250, 250, 50, 50, 0, 3},
        {"long lines are cut, short ones padded", 100, 1000, 800, 100, 200, 50, 50, 30, 90, 0, 3},
        {"fewer lines than the printable height", 72, 2000, 1500, 500, 0, 0, 300, 10, 20, 0, 3},
        {"more lines than the printable height", 100, 500, 500, 0, 0, 100, 100, 60, 50, 0, 3},
        {"a short magenta row and one channel only", 50, 1000, 400, 0, 0, 0, 0, 20, 50, 30, 3},
        {"one channel", 50, 1000, 400, 0, 0, 0, 0, 20, 50, 0, 1},
    };
    // The fixed seed makes a failure repeatable. The generator runs on through all cases, so
    // adding or reordering cases changes the data of those after them.
    std::mt19937 rng(5);
    for (const page_case& c : cases) {
        SCOPED_TRACE(c.what);
        imgdriver_class* d = (imgdriver_class*)make_image_driver();
        print_road::memory_port out;
        docinfo doc;
        memset(&doc, 0, sizeof doc);
        ASSERT_EQ(d->begin_document(&out.port, &doc), 0);
        pageinfo p = page_at(c.dpi, c.width, c.height, c.l, c.r, c.t, c.b);
        // With one channel the resize leaves id 5 alone, whose row drives red; green and blue then
        // stay 255 inside the printable area.
        std::vector<int> ids = {5, 6, 7};
        ids.resize(c.channels);
        channelinfo ch = print_road::make_channels(ids, 8);
        ASSERT_EQ(d->begin_page(&p, &ch), 0);
        // Thousandths of an inch to pixels, rounded to nearest: the 300 margin at 72 dpi gives
        // (21600 + 500) / 1000 = 22, where plain division would give 21.
        auto px = [&](int v) { return (v * c.dpi + 500) / 1000; };
        expected_page want(px(c.width), px(c.height), px(c.l), px(c.t), px(c.r), px(c.b));
        for (int y = 0; y < c.lines; y++) {
            std::vector<std::vector<uint8_t>> rows(c.channels);
            for (int k = 0; k < c.channels; k++) {
                int n = c.line_pixels - (k == 1 ? c.short_magenta : 0);
                rows[k].resize(n);
                for (auto& v : rows[k])
                    v = (uint8_t)rng();
            }
            // Surplus lines still go to the driver, which must accept them and leave the bottom
            // margin grey. In the 500 by 500 case the printable height is 50 - 10 - 10 = 30, so 30
            // of the 60 lines count.
            if (y < want.ph)
                want.line(y, rows);
            lineinfo l = print_road::make_line(ch, rows);
            ASSERT_EQ(d->addline(&l), 0);
        }
        // Here the driver must fill up what the lines left open. At 72 dpi the page is 108 rows
        // high with a bottom margin of 22, so after 10 lines there are 76 white rows and the
        // margin still to come.
        ASSERT_EQ(d->end_page(), 0);
        ASSERT_EQ(d->end_document(), 0);
        delete d;
        ASSERT_EQ(out.flush(), 0);
        std::string header =
            "P6\n" + std::to_string(want.w) + " " + std::to_string(want.h) + "\n255\n";
        ASSERT_EQ(out.bytes.compare(0, header.size(), header), 0);
        EXPECT_EQ(out.bytes.size(), header.size() + want.rgb.size());
        std::string report = read_back(out.bytes, want);
        EXPECT_NE(report.find("format PPM RGB"), std::string::npos) << report;
        EXPECT_NE(report.find("size " + std::to_string(want.w) + " " + std::to_string(want.h)),
                  std::string::npos)
            << report;
        // The script's other report, "differs at pixel", doesn't contain this word, so finding it
        // means that all bytes matched.
        EXPECT_NE(report.find("same"), std::string::npos) << report;
    }
    // Checked after the loop, when every case's driver has been deleted, so a block left behind by
    // any case shows up here.
    EXPECT_EQ(support_object->memcount(), 0);
}

// Fixes the channel order with known values instead of random ones: full cyan must give red 0 and
// leave green and blue at 255. At 10 dpi the page is 10 by 3 pixels; one line is given and the
// page end supplies the other two.
TEST_F(ImageDriver, CyanBecomesRedlessAndNetpbmReadsTheHeader) {
    imgdriver_class* d = (imgdriver_class*)make_image_driver();
    print_road::memory_port out;
    docinfo doc;
    memset(&doc, 0, sizeof doc);
    ASSERT_EQ(d->begin_document(&out.port, &doc), 0);
    pageinfo p = page_at(10, 1000, 300, 0, 0, 0, 0);
    channelinfo ch = print_road::make_channels({5, 6, 7}, 8);
    ASSERT_EQ(d->begin_page(&p, &ch), 0);
    std::vector<std::vector<uint8_t>> rows = {
        std::vector<uint8_t>(10, 255), std::vector<uint8_t>(10, 0), std::vector<uint8_t>(10, 0)};
    lineinfo l = print_road::make_line(ch, rows);
    ASSERT_EQ(d->addline(&l), 0);
    ASSERT_EQ(d->end_page(), 0);
    // The document is still open here, so the picture has to be complete once end_page has
    // returned.
    delete d;
    ASSERT_EQ(out.flush(), 0);
    std::string header = "P6\n10 3\n255\n";
    ASSERT_EQ(out.bytes.substr(0, header.size()), header);
    // The explicit length is needed because the literal starts with a zero byte; without it the
    // string would be empty.
    EXPECT_EQ(out.bytes.substr(header.size(), 3), std::string("\x00\xFF\xFF", 3));
    std::string pic = path("tmp/c.ppm");
    write_text_file(pic, out.bytes);
    std::string info;
    ASSERT_EQ(spawn_capture({"pamfile", pic}, info), 0);
    EXPECT_NE(info.find("10 by 3"), std::string::npos) << info;
}

// A driver whose pass count the test can take away, as a page without any
// pass would have.
class passless_image : public imgdriver_class {
  public:
    void drop_passes() { zpasses_ = 0; }
};

TEST_F(ImageDriver, PageEndCompletesThePictureWithoutPassesAndFailsCleanlyWithoutAPage) {
    passless_image d;
    print_road::memory_port out;
    docinfo doc;
    memset(&doc, 0, sizeof doc);
    ASSERT_EQ(d.begin_document(&out.port, &doc), 0);
    pageinfo p = page_at(20, 1000, 1000, 0, 0, 0, 0);
    channelinfo ch = print_road::make_channels({5, 6, 7}, 8);
    ASSERT_EQ(d.begin_page(&p, &ch), 0);
    // Done after begin_page, so the page itself is set up in the normal way and just the pass
    // count is gone.
    d.drop_passes();
    ASSERT_EQ(d.end_page(), 0); // ends instead of waiting for rows that never come
    ASSERT_EQ(out.flush(), 0);
    // 13 header bytes and 20 * 20 * 3 = 1200 pixel bytes: the full picture, though no line was
    // added.
    EXPECT_EQ(out.bytes.size(), std::string("P6\n20 20\n255\n").size() + 20 * 20 * 3);

    // Line, empty line and page end without a page fail; nothing is written.
    size_t before = out.bytes.size();
    std::vector<std::vector<uint8_t>> rows = {{1}, {2}, {3}};
    lineinfo l = print_road::make_line(ch, rows);
    EXPECT_EQ(d.addline(&l), ERR_INVALID);
    EXPECT_EQ(d.end_page(), ERR_INVALID);
    // Printer resolution 0 with a valid dither resolution must be refused. The end_page after it
    // shows that a refused begin leaves no page open.
    pageinfo bad = page_at(0, 1000, 1000, 0, 0, 0, 0);
    bad.ditherdpi_x = bad.ditherdpi_y = 1;
    EXPECT_NE(d.begin_page(&bad, &ch), 0);
    EXPECT_EQ(d.end_page(), ERR_INVALID);
    ASSERT_EQ(out.flush(), 0);
    EXPECT_EQ(out.bytes.size(), before);
    EXPECT_EQ(d.end_document(), 0);
    EXPECT_EQ(d.printer_control(nullptr), ERR_UNSUPPORTED);
}

// The cases bracket the limit between 675 MB and 2.3 GB. The largest lengths times 150 don't fit
// in 32 bits, so a size computed in int could wrap to a small value and pass.
TEST_F(ImageDriver, APictureBeyondTheStatedSizeIsRefusedBeforeAnythingIsWritten) {
    struct size_case {
        const char* what;
        int dpi, width, height; // thousandths of an inch
        bool refused;
    } cases[] = {
        {"25 m square at 150 dpi (67.5 GB)", 150, 1000000, 1000000, true},
        {"largest lengths at 150 dpi", 150, 0x7FFFFFFF, 0x7FFFFFFF, true},
        {"a 44 in banner at 1440 dpi (2.3 GB)", 1440, 8500, 44000, true},
        {"100 in square at 150 dpi (675 MB)", 150, 100000, 100000, false},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.what);
        imgdriver_class d;
        print_road::memory_port out;
        docinfo doc;
        memset(&doc, 0, sizeof doc);
        ASSERT_EQ(d.begin_document(&out.port, &doc), 0);
        pageinfo p = page_at(c.dpi, c.width, c.height, 0, 0, 0, 0);
        channelinfo ch = print_road::make_channels({5, 6, 7}, 8);
        int rc = d.begin_page(&p, &ch);
        // Flushed before the checks, so bytes still waiting in the port would be counted as
        // written too.
        ASSERT_EQ(out.flush(), 0);
        if (c.refused) {
            EXPECT_EQ(rc, ERR_INVALID);
            EXPECT_TRUE(out.bytes.empty()) << out.bytes.size() << " bytes written";
            EXPECT_EQ(d.end_page(), ERR_INVALID);
        } else {
            // Only the header: the page has no top margin and no rows yet.
            EXPECT_EQ(rc, 0);
            // 100000 * 150 / 1000 = 15000 pixels a side. The page is not ended, which keeps the
            // 675 MB of pixels from being produced.
            EXPECT_EQ(out.bytes, "P6\n15000 15000\n255\n");
        }
    }
}

TEST_F(ImageDriver, TheSampleDescriptionSelectsTheImageDriver) {
    docinfo doc;
    pageinfo p;
    // Fills both records from the printer description; p is used again below as the page to print.
    ASSERT_EQ(print_road::complete_records("Image_PNG", 0, 0, 0, 0, &doc, &p), 0) << log_text();
    EXPECT_STREQ(doc.module, "Image");
    EXPECT_EQ(p.printerdpi_x, 150);

    pdrivecontrol_class pd;
    ASSERT_EQ(pd.set_driver_name("Image_PNG"), 0);
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pd.access_printer(f, nullptr, nullptr), 0) << log_text();
    EXPECT_TRUE(pd.has_driver());
    // The driver is released while the file it was given is still open; fclose comes after.
    pd.release_printer();
    fclose(f);

    // The whole sample page (US Letter at 150 dpi) through the print road.
    imgdriver_class* d = (imgdriver_class*)make_image_driver();
    print_road::memory_port out;
    ASSERT_EQ(d->begin_document(&out.port, &doc), 0);
    channelinfo ch = print_road::make_channels({5, 6, 7}, 8);
    ASSERT_EQ(d->begin_page(&p, &ch), 0);
    // No line was added, so the page end produces all the rows. Letter is 8.5 by 11 inches, which
    // at 150 dpi makes 1275 by 1650 pixels.
    ASSERT_EQ(d->end_page(), 0);
    delete d;
    ASSERT_EQ(out.flush(), 0);
    std::string header = "P6\n1275 1650\n255\n";
    EXPECT_EQ(out.bytes.substr(0, header.size()), header);
    EXPECT_EQ(out.bytes.size(), header.size() + 1275u * 1650u * 3u);
}

} // namespace

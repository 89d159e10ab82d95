/*
 * Renders a simple test pattern through a printer's own driver and collects the output bytes in a
 * string. A table entry names the model and the page ids; the model's description file completes
 * the document and page records, and those fix the row widths, the colour resolution and the
 * driver module. Each row is then built as one bit plane per ink and handed to the driver between
 * begin_page and end_page. The port's callback appends what the driver writes to the caller's
 * string.
 */
#include "drivers/canned_pages.h"

#include <cstring>
#include <memory>
#include <vector>

#include "drivers/pdrivecontrol.h"
#include "drivers/port.h"
#include "drivers/printer.h"
#include "foundation/errors.h"
#include "foundation/os.h"
#include "settings/gjfile.h"
#include "settings/valuenames.h"

const canned_page canned_pages[] = {
    // The DeskJet 970C's test page: Letter, colour cartridge, plain paper,
    // normal quality.
    {"dj970testpage", "HP_DeskJet_970C", 0, 0, 0, 1},
};
const int canned_page_count = (int)(sizeof canned_pages / sizeof canned_pages[0]);

namespace {

const int inks = 4;
const int ladder_rows = 96;

int collect(const unsigned char* data, int length, void* argument) {
    static_cast<std::string*>(argument)->append(reinterpret_cast<const char*>(data),
                                                (size_t)length);
    return 0;
}

// Sets the dots from up to but not including to, leftmost dot in the top bit: 6 to 10 gives 0x03
// in byte 0 and 0xC0 in byte 1.
void set_bits(std::vector<uint8_t>& row, int from, int to) {
    for (int x = from; x < to; x++)
        row[(size_t)x / 8] = (uint8_t)(row[(size_t)x / 8] | 0x80 >> (x % 8));
}

} // namespace

int print_canned_page(const canned_page& canned, std::string& out) {
    out.clear();
    gjfile_class gj;
    int rc = gj.open_description_file(canned.model);
    docinfo doc;
    memset(&doc, 0, sizeof doc);
    if (rc == 0)
        rc = gjfile_class::set_docinfo_name(&doc, canned.model);
    if (rc == 0)
        rc = gj.complete_docinfo(&doc);
    pageinfo page;
    memset(&page, 0, sizeof page);
    page.size_id = canned.size_id;
    page.cartridge_id = canned.cartridge_id;
    page.paper_id = canned.paper_id;
    page.quality_id = canned.quality_id;
    if (rc == 0)
        rc = gj.complete_pageinfo(&page);
    if (rc != 0)
        return rc;
    // The rows come at the printer's resolution.
    page.ditherdpi_x = page.printerdpi_x;
    page.ditherdpi_y = page.printerdpi_y;
    // Page widths are in thousandths of an inch: 8000 between the margins at 600 dpi gives 4800
    // dots. The 64-bit product keeps the multiplication from overflowing.
    const int width = (int)(((int64_t)page.width - page.margin_left - page.margin_right) *
                            page.printerdpi_x / 1000);
    pageblock_set(page, PAGEBLOCK_PIXELS, width);

    channelinfo channels;
    memset(&channels, 0, sizeof channels);
    const int ids[inks] = {CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y};
    for (int id : ids) {
        channel_desc& c = channels.channel[channels.count++];
        c.id = (uint8_t)id;
        c.bits = 1;
        c.planes = 1;
        c.levels = 2;
    }
    const int colour_dpi_x = page.colordpi_x ? page.colordpi_x : page.printerdpi_x;
    const int x_ratio = page.printerdpi_x / (colour_dpi_x > 0 ? colour_dpi_x : 1);
    // Half the ratio is added to round to nearest: 4801 black dots at a ratio of 2 make 2401
    // colour dots.
    const int colour_width = (x_ratio / 2 + width) / (x_ratio > 0 ? x_ratio : 1);
    const int band_rows = page.printerdpi_y / 4;
    const int dash = page.printerdpi_x / 50 > 0 ? page.printerdpi_x / 50 : 1;

    printer_class* raw = nullptr;
    if ((rc = pdrivecontrol_class::create_driver(doc.module, &raw)) != 0)
        return rc;
    std::unique_ptr<printer_class> driver(raw);
    port_class port;
    if ((rc = port.open_callback(collect, &out)) != 0)
        return rc;
    rc = driver->begin_document(&port, &doc);
    if (rc == 0)
        rc = driver->begin_page(&page, &channels);
    std::vector<std::vector<uint8_t>> rows((size_t)inks);
    for (int y = 0; rc == 0 && y < band_rows + ladder_rows; y++) {
        lineinfo line;
        memset(&line, 0, sizeof line);
        line.count = (uint16_t)inks;
        for (int c = 0; c < inks; c++) {
            const int w = c == 0 ? width : colour_width;
            const int scale = c == 0 ? 1 : x_ratio;
            std::vector<uint8_t>& row = rows[(size_t)c];
            // Clears the row from the last pass. Its storage lives in rows, outside this loop,
            // because lc.data still points at it during addline.
            row.assign((size_t)(w + 7) / 8, 0);
            const int x0 = w * c / inks, x1 = w * (c + 1) / inks;
            if (y < band_rows) {
                set_bits(row, x0, x1);
            } else {
                // A 12-dot black dash becomes 6 colour dots at a ratio of 2, so the steps are
                // equally wide on paper.
                const int d = dash / scale > 0 ? dash / scale : 1;
                const int at = x0 + (y - band_rows) * d;
                // A dash that would cross the right edge of its ink's column is left out.
                if (at + d <= x1)
                    set_bits(row, at, at + d);
            }
            line_channel& lc = line.channel[c];
            lc.desc = channels.channel[c];
            lc.length = (int32_t)row.size();
            lc.data = row.data();
        }
        rc = driver->addline(&line);
    }
    if (rc == 0)
        rc = driver->end_page();
    // The document is ended and the port flushed and closed even after a failed row; the earliest
    // error is the one returned.
    int end = driver->end_document();
    int flush = port.flush(0);
    port.close();
    return rc != 0 ? rc : end != 0 ? end : flush;
}

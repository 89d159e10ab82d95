// canon_class weave models: the S200 and the host-based i320, ip1500 and
// ip2200 print through the weave engine. The S200 takes each pass as
// ESC ( A rows; the host-based models take whole head sweeps in ESC ( z
// commands: a feed (z n), the sweep's column range and block count (z o),
// the nozzle rows of each ink (z p), then the sweep data in blocks of
// columns (z s), each block holding per ink the PackBits-compressed
// columns of the pass rows.
//
// Pass rows hold one bit per pixel, group 0 black and groups 1-3 yellow,
// magenta and cyan. The inks sit at their own column offsets on the head:
// at sweep column x an ink prints pixel x + offset of its row.
#include <algorithm>
#include <cstring>
#include <new>

#include "drivers/canon.h"
#include "drivers/canon_raster.h"
#include "foundation/errors.h"
#include "foundation/os.h"
#include "foundation/support.h"

namespace {

// Group colours: K, Y, M, C.
const int group_colour[4] = {CANON_K, CANON_Y, CANON_M, CANON_C};

// i320 column offsets by group and half (odd rows, even rows).
const int i320_shift[4][2] = {{0, 8}, {241, 247}, {274, 279}, {209, 214}};
// ip1500 and ip2200 column offsets by group (K, Y, M, C).
const int ip1500_offset[4] = {0, 240, 272, 208};
// The negative offsets put the colour inks to the right: yellow prints pixel x - 880 at column x,
// so its pixel 0 falls at column 880. The search limit of p.width + 999 in head_print_ip1500 must
// stay beyond that shift.
const int ip2200_offset[4] = {0, -880, -848, -816};
// Printer ink number -> pass group.
const int ip1500_group[4] = {0, 3, 1, 2}; // K, C, Y, M
// Indexed by the ink number that build_sweep_data counts through, not by group; number 0 is black
// in both tables, so a range 1 to 3 names the three colours in either numbering.
const int ip2200_group[4] = {0, 3, 2, 1}; // K, C, M, Y

// A column outside the row reads as blank, so callers can add a head offset without clipping
// first. The leftmost pixel sits in the high bit: x = 10 is byte 1, shifted right by 5.
inline bool pixel_set(const weave_pass& p, int row, int group, int x) {
    if (x < 0 || x >= p.width)
        return false;
    return (p.row(row, group)[x >> 3] >> (7 - (x & 7))) & 1;
}

// The first and last set pixel of one pass row, from its first and last
// non-zero bytes; false when the row is empty.
bool row_extent(const weave_pass& p, int row, int group, int* first, int* last) {
    // Whole zero bytes are skipped from both ends before single bits are looked at. With byte 0
    // empty and byte 1 = 0x28, x0 starts at 8 and stops at 10, while x1 starts at 15 and stops at
    // 12.
    const uint8_t* r = p.row(row, group);
    const int bytes = (p.width + 7) / 8;
    int a = 0;
    while (a < bytes && !r[a])
        a++;
    if (a == bytes)
        return false;
    int b = bytes - 1;
    // This loop needs no lower bound, because byte a is known to be non-zero.
    while (!r[b])
        b--;
    int x0 = a * 8, x1 = b * 8 + 7;
    while (!((r[a] >> (7 - (x0 & 7))) & 1))
        x0++;
    while (!((r[b] >> (7 - (x1 & 7))) & 1))
        x1--;
    // Bits beyond the width in the last byte are padding. A row whose first set bit lies there
    // counts as empty, and a last bit found there is pulled back to width - 1.
    if (x0 >= p.width)
        return false;
    *first = x0;
    *last = std::min(x1, p.width - 1);
    return true;
}

} // namespace

// The column offset of a group's nozzles (on the i320 by half: 0 the odd
// rows, 1 the even rows), halved at 300 dpi.
int canon_raster::column_offset(int group, int half) const {
    int offset;
    // The wide models have one offset per group, so half has no effect on them.
    if (wide_columns)
        offset = ip2200_mode ? ip2200_offset[group] : ip1500_offset[group];
    else
        offset = i320_shift[group][half];
    // The division drops the fraction towards zero: 241 becomes 120 and -880 becomes -440.
    return x300 ? offset / 2 : offset;
}

// The first and last sweep column in [from, to] at which one of the groups
// first_group .. last_group prints: the same columns that column_has_data
// finds, from the extents of the rows instead of a probe per pixel.
bool canon_raster::column_range(const weave_pass& p, int first_group, int last_group, int from,
                                int to, int* first, int* last) const {
    bool any = false;
    for (int g = first_group; g <= last_group; g++) {
        for (int half = 0; half < 2; half++) {
            const int offset = column_offset(g, half);
            // On the i320 half 0 must begin at row 1, because i320_shift lists the odd rows first.
            // On the wide models both halves share one offset, so the starting order does not
            // change the result.
            const int start = wide_columns ? half : 1 - half;
            for (int k = start; k < p.rows; k += 2) {
                int x0, x1;
                if (!row_extent(p, k, g, &x0, &x1))
                    continue;
                // Pixel x prints at column x - offset, the inverse of the lookup in
                // column_has_data. With offset 241, pixels 0 to 99 land on columns -241 to -142,
                // then are clipped to the caller's limits.
                const int c0 = std::max(x0 - offset, from), c1 = std::min(x1 - offset, to);
                if (c0 > c1)
                    continue;
                if (!any || c0 < *first)
                    *first = c0;
                if (!any || c1 > *last)
                    *last = c1;
                any = true;
            }
        }
    }
    // When nothing prints in the range, *first and *last are left untouched, so callers must
    // preset them or test the result before using them.
    return any;
}

// Clearing the pointers after freeing makes a repeated call harmless; init_weaving relies on this
// by calling it before it builds a new engine.
void canon_raster::release_weaving() {
    if (engine) {
        engine->release();
        delete engine;
    }
    engine = nullptr;
    if (sweep_rows)
        support_object->memfree(sweep_rows);
    if (sweep_out)
        support_object->memfree(sweep_out);
    sweep_rows = sweep_out = nullptr;
}

// The model picks the nozzle geometry and the vertical resolution picks the interleave and feed
// ratio; from these follow the head height in lines, the engine set-up and the sweep buffers. A
// failure after the engine is created for a known model leaves it in place for release_weaving to
// free.
int canon_raster::init_weaving() {
    os_object->printlogfile("canon::setup_printer_info: S200/i320 softweaving");
    release_weaving();
    const pageinfo& page = d_->page_;
    try {
        engine = new weave();
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    }
    // The resolution cases below set just what differs from these defaults, so 1200 dpi changes
    // the interleave alone and keeps the feed ratio at 1/1. The flags are reset too, since a
    // former page may have set them.
    feed_num = feed_den = interleave = 1;
    x300 = high_res = drop_mode = wide_columns = ip2200_mode = z_pad = 0;
    sweep_reverse = 0;
    media_word = (uint16_t)d_->doc_.param[2];
    const bool no_margins = page.minmargin_left == 0 && page.minmargin_right == 0 &&
                            page.minmargin_top == 0 && page.minmargin_bottom == 0;
    // The arguments are the nozzle count, the first offset, the colour nozzle count and the
    // offsets of groups K, Y, M and C.
    auto set = [&](int n, int first, int colour, int o0, int o1, int o2, int o3) {
        geometry.nozzles = (uint16_t)n;
        geometry.first_offset = (uint16_t)first;
        geometry.colour_nozzles = (uint16_t)colour;
        geometry.group_offset[0] = (uint16_t)o0;
        geometry.group_offset[1] = (uint16_t)o1;
        geometry.group_offset[2] = (uint16_t)o2;
        geometry.group_offset[3] = (uint16_t)o3;
    };
    const int dpi_y = page.printerdpi_y;
    if (is("S200")) {
        set(64, 96, 24, 96, 0, 32, 64);
        // The head height is the first offset plus the nozzle count, here 96 + 64 = 160; the
        // ip2200 likewise has 80 + 320 = 400. Change both together.
        head_height = 160;
        res_x = res_y = 720;
        // Feeds are counted in 1/720 inch on this model, so a line at 1440 dpi is half a unit.
        // Interleave 2 at 720 dpi and 4 at 1440 dpi both give a nozzle spacing of 1/360 inch.
        if (dpi_y == 720) {
            interleave = 2;
        } else if (dpi_y == 1440) {
            interleave = 4;
            feed_den = 2;
        } else {
            feed_num = 2;
        }
    } else if (is("i320") || is("ip1500") || is("ip2200")) {
        if (is("i320")) {
            set(320, 0, 128, 176, 16, 16, 16);
            head_height = 320;
            z_pad = 1;
            res_x = res_y = 600;
        } else if (is("ip1500")) {
            set(320, 0, 128, 176, 16, 16, 16);
            head_height = 320;
            wide_columns = 1;
            z_pad = 1;
        } else {
            set(320, 80, 192, 192, 0, 0, 0);
            head_height = 400;
            wide_columns = 1;
            ip2200_mode = 1;
        }
        // With zero margins on all four sides the wide models work with 96 nozzles, the same for
        // black and colour. This has to follow the model's own set call, because it replaces those
        // values.
        if (!is("i320") && no_margins) {
            set(96, 0, 96, 0, 0, 0, 0);
            head_height = 96;
        }
        x300 = page.printerdpi_x == 300;
        // The ratio feed_num / feed_den equals 1200 / dpi: 4 at 300 dpi, 2/3 at 1800 and 1/5 at
        // 6000. From 600 dpi upwards dpi / interleave stays 600, the nozzle spacing of the head.
        switch (dpi_y) {
        case 300:
            feed_num = 4;
            break;
        case 600:
            feed_num = 2;
            break;
        case 1200:
            interleave = 2;
            break;
        case 1800:
            interleave = 3;
            feed_num = 2;
            feed_den = 3;
            break;
        case 2400:
            interleave = 4;
            feed_den = 2;
            high_res = 1;
            break;
        case 3600:
            interleave = 6;
            feed_den = 3;
            high_res = 1;
            // Mode 2 lets head_print_ip1500 choose the drop size for each pass from the pass
            // direction, whereas mode 1 asks for small drops throughout.
            if (d_->channels_.count > 1 && d_->channels_.channel[1].dot_type == 2) {
                drop_mode = 2;
                os_object->printlogfile("canon::init_weaving: ip1500large & small drops");
            }
            break;
        case 4800:
            interleave = 8;
            feed_num = 1;
            feed_den = 4;
            high_res = 1;
            drop_mode = 1;
            break;
        case 6000:
            interleave = 10;
            feed_den = 5;
            high_res = 1;
            drop_mode = 1;
            break;
        default:
            break;
        }
    } else {
        delete engine;
        engine = nullptr;
        return ERR_INVALID;
    }
    // From here the height is counted in page lines rather than nozzles, as neighbouring nozzles
    // lie interleave lines apart: 320 nozzles at interleave 2 cover 640 lines. The largest case,
    // 400 * 10 = 4000, still fits the 16-bit max_delay.
    head_height *= interleave;
    max_delay = (uint16_t)head_height;
    geometry.groups = 4;
    engine->set_geometry(geometry);
    weave_lines lines{};
    lines.width = pixels;
    lines.line_bytes = (pixels * bits_per_pixel + 7) / 8;
    lines.line_count = pageblock_get(page, PAGEBLOCK_ROWS);
    lines.interleave = interleave;
    for (int g = 0; g < 4; g++)
        lines.bits[g] = 1;
    if (engine->init(lines) != 0)
        return ERR_NO_MEMORY;
    // The S200 does not use these buffers; it compresses each row into a head buffer slot instead.
    if (host_based) {
        // One block: per group and section the PackBits form of its columns
        // and three end bytes.
        const int rows = geometry.nozzles;
        // This is the larger of the two raw section layouts: 256 columns of half the rows at one
        // bit each, or 8 units of 16 columns with two bytes for each row. With 320 nozzles both
        // come to 5120 bytes. Larger blocks in write_blocks would need more room here.
        const int section = std::max(256 * ((rows / 2 + 7) / 8), rows * 16);
        // Eight sections are four groups in two halves, each at its worst packed size plus up to
        // three end bytes.
        sweep_out_size = 8 * ((int)printer_class::max_packed_size((unsigned)section) + 3) + 8;
        sweep_rows = (uint8_t*)support_object->memalloc(
            head_height * 16 > section ? head_height * 16 : section, "canon_c::alloc_h(i320r)");
        sweep_out = (uint8_t*)support_object->memalloc(sweep_out_size, "canon_c::alloc_h(i320o)");
        if (!sweep_rows || !sweep_out)
            return ERR_NO_MEMORY;
    }
    line_count = 0;
    line_pos = -head_height;
    return 0;
}

// Hands one page line to the engine and then prints at most one finished pass. Empty lines must
// come through here too, because the engine places lines by the running number.
int canon_raster::weave_addline(bool has_data) {
    const lineinfo* line = d_->current_line_;
    weave_line l{};
    l.number = line_count;
    l.count = 1;
    l.all_empty = !has_data;
    l.direction = d_->direction_;
    if (has_data && line) {
        // Channels are matched by colour code, so their order in the line record does not matter.
        // The first channel of a colour that has data is taken, and a group without one keeps its
        // initial empty entry.
        for (int g = 0; g < 4; g++) {
            for (int j = 0; j < line->count && j < GJ_MAX_CHANNELS; j++) {
                const line_channel& c = line->channel[j];
                if (c.desc.id != group_colour[g] || !c.data)
                    continue;
                l.data[g] = c.data;
                l.length[g] = printer_class::trim_zeros(c.length, c.data);
                break;
            }
        }
    }
    int rc = engine->send_line(l);
    if (rc != 0)
        return rc;
    // The count rises after the engine has accepted the line, so a rejected line does not use up a
    // number.
    line_count++;
    return weave_step();
}

int canon_raster::weave_step() {
    const weave_pass* p = nullptr;
    int rc = engine->get_head_any(&p);
    // No pass ready is a normal outcome: rc is then 0 and nothing is printed.
    if (rc != 0 || !p)
        return rc;
    if (is("S200"))
        return head_print_s200(*p);
    // wide_columns is set for the ip1500 and the ip2200 alike, so both share one print routine.
    if (wide_columns)
        return head_print_ip1500(*p);
    return head_feed_i320(*p);
}

int32_t canon_raster::weave_feed(int32_t position) {
    // The division drops any part of a unit. At 2400 dpi (1/2) a distance of 5 lines gives 2
    // units; callers then advance line_pos by 2 * 2 / 1 = 4 lines, not 5, so the odd line is
    // carried into the next feed instead of being lost.
    return (position - line_pos) * feed_num / feed_den;
}

// Writes the command head; the caller must then put exactly length data bytes. The announced size
// adds four bytes for the media word, kind and letter, and one more when z_pad is set: a z n with
// 3 data bytes announces 8 on the i320 and 7 on the ip2200.
void canon_raster::put_z(int length, int kind, int letter) {
    canon_class* d = d_;
    d->put_bytes("\x1b(z", 3);
    const int payload = length + 4 + z_pad;
    d->put_byte(payload & 0xFF);
    d->put_byte(payload >> 8);
    d->put_byte(media_word & 0xFF);
    d->put_byte(media_word >> 8);
    if (z_pad)
        d->put_byte(0);
    d->put_byte(kind);
    d->put_byte(letter);
}

// The commands are gathered in the driver's buffer and leave in a single write at the end, so a
// failure is reported once by write_buffer.
int canon_raster::page_commands_z() {
    canon_class* d = d_;
    const bool i320 = !wide_columns && !ip2200_mode;
    const bool ip1500 = wide_columns && !ip2200_mode;
    d->clear_buffer();
    put_z(0, 0, 'H');
    put_z(1, 1, 'a');
    d->put_byte(1);
    put_z(4, 1, 'd');
    d->put_bytes("\xb0\x04", 2);
    // The low byte goes first: 0x2C 0x01 is 300 and 0x58 0x02 is 600, in step with x300.
    d->put_bytes(x300 ? "\x2c\x01" : "\x58\x02", 2);
    put_z(1, 1, 'g');
    d->put_byte(0);
    // The length must match the bytes put below: 2 + 1 + 3 = 6, and one more on the wide models
    // for the drop byte.
    const int h_length = 6 + (i320 ? 0 : 1);
    put_z(h_length, 1, 'h');
    d->put_bytes("\0\0", 2);
    d->put_byte(borderless ? 0x80 : 0);
    if (x300)
        d->put_bytes("\0\0\0", 3);
    else
        d->put_bytes(high_res ? "\x03\x01\x01" : "\x01\x03\x01", 3);
    if (!i320)
        d->put_byte(drop_mode && ip2200_mode ? 1 : 0);
    put_z(1, 1, 'b');
    d->put_byte(ip1500 ? 0 : 1);
    put_z(2, 1, 'r');
    d->put_bytes(i320 ? "\x00\x01" : "\x80\x00", 2);
    put_z(1, 1, 'f');
    d->put_byte(0);
    if (i320) {
        // The entries contain zero bytes, so they are sent with a fixed length of 3 and must not
        // be measured as strings. Their first bytes are the row ids that head_feed_i320 names in
        // its z p commands.
        const char* const j[8] = {"\x10\x01\x00",
                                  "\x20\x01\x00",
                                  "\x13\x00\x00",
                                  x300 ? "\x23\x00\x00" : "\x23\x01\x01",
                                  "\x12\x01\x01",
                                  "\x22\x00\x00",
                                  x300 ? "\x11\x00\x00" : "\x11\x01\x01",
                                  x300 ? "\x21\x01\x01" : "\x21\x00\x00"};
        for (const char* s : j) {
            put_z(3, 1, 'j');
            d->put_bytes(s, 3);
        }
        put_z(3, 2, 'm');
        d->put_bytes("\x00\x01\x01", 3);
    } else {
        // The top margin is scaled by 1200 / 1000 before a fixed model offset is added: a margin
        // of 118 gives 141, then 255 on the ip1500 or 207 on the ip2200. The product is formed in
        // 64 bits so that it cannot overflow.
        int v = (int)((int64_t)d->page_.minmargin_top * 1200 / 1000) + (ip2200_mode ? 66 : 114);
        if (borderless)
            v += ip2200_mode ? 567 : 227;
        put_z(3, 2, 'm');
        d->put_byte(v & 0xFF);
        d->put_byte((v >> 8) & 0xFF);
        d->put_byte(0);
    }
    return d->write_buffer(0);
}

int canon_raster::end_page_z() {
    d_->clear_buffer();
    put_z(0, 0, 'N');
    return d_->write_buffer(0);
}

// Whether any pass row of the first `groups` groups prints at this column.
bool canon_raster::column_has_data(const weave_pass& p, int column, int groups) const {
    for (int g = 0; g < groups; g++) {
        for (int half = 0; half < 2; half++) {
            const int offset = column_offset(g, half);
            const int x = column + offset;
            if (x < 0 || x >= p.width)
                continue;
            // i320: half 0 the odd rows, 1 the even rows; the wide models
            // test both halves with one offset.
            const int start = wide_columns ? half : 1 - half;
            // Rows are taken in steps of two, so the two halves together cover each row once.
            for (int k = start; k < p.rows; k += 2)
                if (pixel_set(p, k, g, x))
                    return true;
        }
    }
    return false;
}

// The data of one block: per ink its sections, each compressed and ended.
int canon_raster::build_sweep_data(const weave_pass& p, int start, int columns, bool reverse,
                                   int first_group, int last_group, int small_drops,
                                   uint8_t* out) const {
    // n is the length written to out so far, and raw holds one section at a time. The buffers are
    // sized for at most 256 columns on the i320 and 128 on the wide models, so callers must not
    // ask for more.
    int n = 0;
    uint8_t* raw = sweep_rows;
    auto section_out = [&](int length, const uint8_t* end, int end_length) {
        // A section without data still gets its end bytes, which keeps the number of sections in
        // step with the row ids sent before.
        if (length > 0)
            n += printer_class::byterun1compress(length, raw, out + n);
        memcpy(out + n, end, (size_t)end_length);
        n += end_length;
    };
    if (!wide_columns) {
        // The i320 data runs from the last group to the first, odd rows before even rows, and
        // column by column within a section.
        for (int g = last_group; g >= first_group; g--) {
            for (int half = 0; half < 2; half++) {
                const int shift = column_offset(g, half);
                const int first_row = half == 0 ? 1 : 0;
                // Rounding differs by half so that an odd row count works: with 5 rows the odd
                // half has 2 (rows 1 and 3) and the even half 3 (rows 0, 2 and 4).
                const int rows = (p.rows - first_row + 1) / 2;
                const int bytes = (rows + 7) / 8;
                int length = 0;
                for (int c = 0; c < columns; c++) {
                    const int column = reverse ? start - c : start + c;
                    const int x = column + shift;
                    uint8_t* b = raw + length;
                    memset(b, 0, (size_t)bytes);
                    // The rows of a half are packed with the first in the low bit. Pass row 21 is
                    // r = 10 of the odd half and so sets 0x04 in byte 1 of its column. Columns off
                    // the row stay zero but keep their bytes.
                    if (x >= 0 && x < p.width)
                        for (int r = 0; r < rows; r++)
                            if (pixel_set(p, first_row + 2 * r, g, x))
                                b[r >> 3] |= (uint8_t)(1 << (r & 7));
                    length += bytes;
                }
                static const uint8_t end = 0x80;
                section_out(length, &end, 1);
            }
        }
        return n;
    }
    const int* order = ip2200_mode ? ip2200_group : ip1500_group;
    static const uint8_t end1500[3] = {0xE2, 0x00, 0x80};
    static const uint8_t end2200[1] = {0x80};
    // Columns go out in units of 16, and a partial unit is rounded up. head_print_ip1500 widens
    // its range to whole units, so its blocks divide evenly.
    const int units_count = (columns + 15) / 16;
    for (int i = 0; i <= last_group - first_group; i++) {
        // The ip2200 sends its inks by rising number and the ip1500 by falling number, so on the
        // ip1500 black comes last. This order must agree with the z p commands sent by
        // head_print_ip1500.
        const int number = ip2200_mode ? first_group + i : last_group - i;
        const int g = order[number];
        const int offset = column_offset(g, 0);
        int sections = 2;
        int first_row[2] = {0, 1};
        int step = 2;
        // Colour inks on the ip2200 form one section of consecutive rows; black, and the ip1500
        // inks, are split into even and odd rows. Small drops on the ip1500 swap the two halves of
        // the colour inks.
        if (ip2200_mode && number != 0) {
            sections = 1;
            step = 1;
        } else if (!ip2200_mode && small_drops && number != 0) {
            first_row[0] = 1;
            first_row[1] = 0;
        }
        for (int s = 0; s < sections; s++) {
            int length = 0;
            for (int u = 0; u < units_count; u++) {
                const int unit = reverse ? start - 16 * u : start + 16 * u;
                for (int r = first_row[s]; r < p.rows; r += step) {
                    uint8_t b[2] = {0, 0};
                    for (int j = 0; j < 16; j++) {
                        const int column = reverse ? unit - j : unit + j;
                        if (!pixel_set(p, r, g, column + offset))
                            continue;
                        // In reverse the unit is read from its right end, so byte 0 holds the
                        // right-hand eight columns, yet the leftmost of them still lands in the
                        // high bit. From unit 127, column 124 is j = 3 and sets 0x08 in byte 0.
                        if (reverse)
                            b[j >> 3] |= (uint8_t)(1 << (j & 7));
                        else
                            b[j >> 3] |= (uint8_t)(0x80 >> (j & 7));
                    }
                    raw[length++] = b[0];
                    raw[length++] = b[1];
                }
            }
            if (ip2200_mode)
                section_out(length, end2200, 1);
            else
                section_out(length, end1500, 3);
        }
    }
    return n;
}

// Sends the blocks of a sweep: z s with the data length, then the data.
int canon_raster::write_blocks(const weave_pass& p, int first, int last, int blocks,
                               int block_columns, int first_group, int last_group,
                               int small_drops) {
    canon_class* d = d_;
    const bool reverse = sweep_reverse != 0;
    // A reverse sweep takes its blocks from the right. For columns 0 to 299 in blocks of 256,
    // forward blocks start at 0 and 256; reverse blocks start at 299 and 43, the second running 44
    // columns down to 0.
    for (int k = 0; k < blocks; k++) {
        const int done = block_columns * k;
        const int columns = std::min(block_columns, last - first + 1 - done);
        const int start = reverse ? last - done : first + done;
        const int n = build_sweep_data(p, start, columns, reverse, first_group, last_group,
                                       small_drops, sweep_out);
        // The z s command carries the data length in two bytes, so a longer block could not be
        // announced.
        if (n > 0xFFFF) {
            os_object->printerror("canon::write_blocks: sweep block too long (%d)", n);
            return ERR_INVALID;
        }
        d->clear_buffer();
        put_z(2, 2, 's');
        d->put_byte(n & 0xFF);
        d->put_byte(n >> 8);
        // The command is flushed first because the block itself goes straight to the port and
        // would otherwise overtake it.
        int rc = d->write_buffer(0);
        if (rc == 0)
            rc = d->port_write(0, sweep_out, n);
        if (rc != 0)
            return rc;
    }
    // The next sweep runs the other way unless its caller forces it forward. A sweep that fails
    // leaves the direction unchanged.
    sweep_reverse = !sweep_reverse;
    return 0;
}

// Feeds the paper, then prints black and colour as two separate sweeps, each with its own column
// range. A pass of kind 1 carries black alone and ends after the first sweep.
int canon_raster::head_feed_i320(const weave_pass& p) {
    canon_class* d = d_;
    const int o = x300 ? (-406 - 10 * area_extra) / 2 : -406 - 10 * area_extra;
    const int end = p.width + 299;
    const int f = weave_feed(p.head_pos);
    // The position advances by the lines the sent units really cover, so a fraction dropped by
    // weave_feed stays due.
    line_pos += f * feed_den / feed_num;
    d->clear_buffer();
    put_z(3, 2, 'n');
    d->put_byte(f & 0xFF);
    d->put_byte((f >> 8) & 0xFF);
    d->put_byte(1);
    int rc = d->write_buffer(0);
    if (rc != 0)
        return rc;
    // Sweep columns run from the origin, so they may be negative.
    int bfirst = 0, blast = 0, cfirst = 0, clast = 0;
    const bool black = column_range(p, 0, 0, o, end, &bfirst, &blast);
    // The colour range is searched over groups 0 to 3, black included, so it comes up empty just
    // when no ink prints at all.
    const bool colour = p.kind == 0 && column_range(p, 0, 3, o, end, &cfirst, &clast);
    if (p.kind == 0 && !colour) {
        os_object->printerror("canon::head_feed_i320: empty sweep");
        return ERR_INVALID;
    }
    auto positions = [&](int first, int last) {
        // Positions count from the origin o, and a reverse sweep names its right end first, moved
        // by 7. With o = -406 and columns 0 to 99, forward sends 406 and 505, reverse 512 and 413.
        if (sweep_reverse) {
            const int a = last - o + 7, b = first - o + 7;
            d->put_byte(a & 0xFF);
            d->put_byte((a >> 8) & 0xFF);
            d->put_byte(b & 0xFF);
            d->put_byte((b >> 8) & 0xFF);
        } else {
            const int a = first - o, b = last - o;
            d->put_byte(a & 0xFF);
            d->put_byte((a >> 8) & 0xFF);
            d->put_byte(b & 0xFF);
            d->put_byte((b >> 8) & 0xFF);
        }
    };
    bool black_sweep = false;
    if (black) {
        // The third c byte limits printing in both directions: above 1 black is forced forward,
        // and above 2 colour is forced forward as well.
        if (c_bytes[2] > 1)
            sweep_reverse = 0;
        // Rounds up to whole blocks: 256 columns need one block and 257 need two.
        const int B = (blast - bfirst + 1 + 255) / 256;
        d->clear_buffer();
        put_z(9, 1, 'o');
        positions(bfirst, blast);
        d->put_byte(x300 ? 0 : 1);
        d->put_byte(0);
        d->put_byte(p.kind == 0 ? 2 : 1);
        d->put_byte(0);
        d->put_byte(B);
        for (int id : {0x10, 0x20}) {
            put_z(3, 1, 'p');
            d->put_byte(id);
            d->put_bytes(p.kind == 0 ? "\x0b\x04" : "\x00\x0a", 2);
        }
        rc = d->write_buffer(0);
        if (rc == 0)
            rc = write_blocks(p, bfirst, blast, B, 256, 0, 0, 0);
        if (rc != 0)
            return rc;
        black_sweep = true;
    }
    if (p.kind == 1)
        return 0;
    if (c_bytes[2] > 2)
        sweep_reverse = 0;
    const int B = (clast - cfirst + 1 + 255) / 256;
    d->clear_buffer();
    // The paper was already moved for the black sweep, so a feed of zero comes between the two
    // sweeps.
    if (black_sweep) {
        put_z(3, 2, 'n');
        d->put_bytes("\x00\x00\x01", 3);
    }
    put_z(9, 1, 'o');
    positions(cfirst, clast);
    d->put_byte(x300 ? 1 : 0);
    d->put_byte(1);
    d->put_byte(0);
    d->put_byte(x300 ? 1 : 2);
    d->put_byte(B);
    // Six ids announce the six sections that build_sweep_data writes for three groups in two
    // halves.
    for (int id : {0x13, 0x23, 0x12, 0x22, 0x11, 0x21}) {
        put_z(3, 1, 'p');
        d->put_byte(id);
        d->put_bytes("\x00\x04", 2);
    }
    rc = d->write_buffer(0);
    if (rc == 0)
        rc = write_blocks(p, cfirst, clast, B, 256, 1, 3, 0);
    return rc;
}

int canon_raster::head_print_ip1500(const weave_pass& p) {
    canon_class* d = d_;
    // The origin moves left with the left margin: a margin of 118 adds 70, giving -456 on the
    // ip1500, or -228 once halved at 300 dpi.
    int o = (ip2200_mode ? -114 : -386) - (int)((int64_t)d->page_.minmargin_left * 600 / 1000) +
            (borderless ? 46 : 0);
    if (x300)
        o /= 2;
    const int m = x300 ? 20 : 40;
    d->clear_buffer();
    // Feeds are kept even. Of 7 units 6 are sent, and since line_pos follows the sent amount, the
    // remaining unit is made up by a later pass.
    const int f = weave_feed(p.head_pos) & ~1;
    if (f != 0) {
        put_z(3, 2, 'n');
        d->put_byte(f & 0xFF);
        d->put_byte((f >> 8) & 0xFF);
        d->put_byte(0);
        int rc = d->write_buffer(0);
        if (rc != 0)
            return rc;
        line_pos += f * feed_den / feed_num;
    }
    const int s = drop_mode == 0 ? 0 : drop_mode == 1 ? 1 : (p.direction != 0 ? 1 : 0);
    int first = -1, last = -1, bfirst = -1, blast = -1, f0 = 0, f1 = 0;
    const int end = p.width + 999;
    const bool black = column_range(p, 0, 0, o, end, &bfirst, &blast);
    bool colour = false;
    if (p.kind == 0) {
        if (!column_range(p, 0, 3, o, end, &first, &last)) {
            os_object->printerror("canon::head_feed_i320: empty sweep");
            return ERR_INVALID;
        }
        colour = column_range(p, 1, 3, o, end, &f0, &f1);
    } else {
        // Black has offset 0, so column 0 is the leftmost it can reach. If black is empty too, the
        // return below comes before these limits are used.
        first = 0;
        last = blast;
    }
    if (!black && !colour)
        return 0;
    // The range is aligned to 16 columns from the origin, then widened by two units on the left
    // and one on the right. With o = -386 and columns 0 to 99 it becomes -34 to 125, which is 160
    // columns and two blocks.
    first = o + ((first - o) & ~15) - 32;
    last = o + ((last - o) & ~15) + 31;
    const int B = (last - first + 128) / 128;
    // One command carries a single drop size for the inks in its sweep. The ip2200 is exempt
    // because its black travels in a sweep of its own.
    if (s == 1 && black && colour && !ip2200_mode) {
        // The weave has taken these lines: the page would lose them.
        os_object->printerror(
            "canon::head_print_ip1500: can't print small color drops & black ink in one pass");
        return ERR_INVALID;
    }
    auto header = [&](bool with_colour, int small) {
        // The direction is read when the header is written, so a second sweep in the same pass
        // sees the direction as turned by write_blocks. For columns -34 to 125 with o = -386 and m
        // = 40, forward sends 352 and 535, reverse 551 and 368.
        if (sweep_reverse) {
            const int a = last - o + m, b = first - o + m - 24;
            d->put_byte(a & 0xFF);
            d->put_byte((a >> 8) & 0xFF);
            d->put_byte(b & 0xFF);
            d->put_byte((b >> 8) & 0xFF);
        } else {
            const int a = first - o, b = last - o + 24;
            d->put_byte(a & 0xFF);
            d->put_byte((a >> 8) & 0xFF);
            d->put_byte(b & 0xFF);
            d->put_byte((b >> 8) & 0xFF);
        }
        d->put_byte(x300 ? 0 : 1);
        d->put_byte(with_colour ? 1 : 0);
        d->put_bytes(high_res ? "\x04\x04" : "\x02\x02", 2);
        d->put_byte(B);
        d->put_byte(small);
    };
    int rc = 0;
    const bool combined_black = black && !ip2200_mode;
    if (combined_black || colour) {
        const int small = colour ? s : 0;
        d->clear_buffer();
        put_z(10, 1, 'o');
        header(colour, small);
        if (!ip2200_mode) {
            // The colour rows are announced before the black ones, as build_sweep_data writes
            // black last on this model.
            if (colour)
                for (int id : {0x12, 0x22, 0x13, 0x23, 0x11, 0x21}) {
                    put_z(3, 1, 'p');
                    d->put_byte(id);
                    d->put_bytes(borderless ? "\x02\x03" : "\x00\x04", 2);
                }
            if (black)
                for (int id : {0x10, 0x20}) {
                    put_z(3, 1, 'p');
                    d->put_byte(id);
                    d->put_bytes(borderless    ? "\x03\x03"
                                 : p.kind == 0 ? "\x0b\x04"
                                               : "\x00\x0a",
                                 2);
                }
        } else {
            for (int id : {0x11, 0x12, 0x13}) {
                put_z(3, 1, 'p');
                d->put_byte(small ? id + 0x10 : id);
                d->put_byte(0);
                d->put_byte(borderless ? 6 : 0x0C);
            }
        }
        rc = d->write_buffer(0);
        if (rc == 0)
            rc =
                write_blocks(p, first, last, B, 128, combined_black ? 0 : 1, colour ? 3 : 0, small);
        if (rc != 0)
            return rc;
    }
    // On the ip2200 black follows as a second sweep over the same columns without a feed between,
    // always with the drop flag at 0.
    if (ip2200_mode && black) {
        d->clear_buffer();
        put_z(10, 1, 'o');
        header(false, 0);
        for (int id : {0x10, 0x20}) {
            put_z(3, 1, 'p');
            d->put_byte(id);
            d->put_bytes(borderless ? "\x00\x03" : p.kind == 0 ? "\x07\x06" : "\x00\x0a", 2);
        }
        rc = d->write_buffer(0);
        if (rc == 0)
            rc = write_blocks(p, first, last, B, 128, 0, 0, 0);
    }
    return rc;
}

int canon_raster::head_print_s200(const weave_pass& p) {
    canon_class* d = d_;
    const int f = weave_feed(p.head_pos);
    line_pos += f * feed_den / feed_num;
    d->clear_buffer();
    d->put_bytes("\x1b(e\x04\x00\x00\x00", 7);
    // The feed goes high byte first here, unlike in the z commands.
    d->put_byte((f >> 8) & 0xFF);
    d->put_byte(f & 0xFF);
    // A pass of kind 1 may run in reverse while the third c byte is at most 1; other passes need
    // it to be 0.
    if (p.kind == 1 ? c_bytes[2] > 1 : c_bytes[2] != 0)
        sweep_reverse = 0;
    d->put_bytes("\x1b(r\x03\x00\x63", 6);
    d->put_byte(sweep_reverse ? 0x81 : 0x01);
    d->put_byte(0);
    int rc = d->write_buffer(0);
    // The first slot of head 0 serves as the compression buffer, so the head buffers must be
    // allocated before a pass is printed.
    canon_head_buffer* h = heads[0];
    if (!h || !h->slot[0])
        return ERR_INVALID;
    static const char colour_letters_s200[4] = {'D', 'Y', 'M', 'C'};
    const int groups = p.kind == 1 ? 1 : 4;
    for (int k = 0; k < p.rows && rc == 0; k++) {
        // Before each row after the first, a feed command with the value 1 moves on to the next
        // row.
        d->clear_buffer();
        if (k > 0)
            d->put_bytes("\x1b(e\x02\x00\x00\x01", 7);
        rc = d->write_buffer(0);
        for (int g = 0; g < groups && rc == 0; g++) {
            const uint8_t* row = p.row(k, g);
            const int n = printer_class::trim_zeros(p.row_bytes, row);
            // An empty row is still sent, with no data and a length of 1 for the colour letter
            // alone.
            const int length = n > 0 ? printer_class::byterun1compress(n, row, h->slot[0]) : 0;
            d->clear_buffer();
            d->put_bytes("\x1b(A", 3);
            d->put_byte((length + 1) & 0xFF);
            d->put_byte((length + 1) >> 8);
            d->put_byte(p.kind == 1 ? 'K' : colour_letters_s200[g]);
            rc = d->write_buffer(0);
            if (rc == 0)
                rc = d->port_write(0, h->slot[0], length);
            if (rc == 0)
                rc = d->port_write(0, "\r", 1);
        }
    }
    sweep_reverse = !sweep_reverse;
    return rc;
}

/*
 * Walks a printer byte stream once, front to back, and turns it into a document record with its
 * finished pages. The parser splits each escape sequence into value fields and hands them one at a
 * time to a dispatcher, which updates either the settings gathered before a page or the page now
 * open. Row data goes on to the PackBits or delta-row decoder, and the delta decoder carries a
 * seed row from one row to the next. Failure is a message in the result, not an exception: the
 * first one is kept and stops the walk.
 */
#include "pcl_decoder.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Blue's lowest bit is clear because decoded delta-row colours carry only 23 bits. The bytes 7F FF
// FF shifted left by one give exactly this value.
const uint32_t white = 0xFFFFFE;

std::string hex(const uint8_t* p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; i++) {
        snprintf(b, sizeof b, "%02X", p[i]);
        s += b;
    }
    return s;
}

// Reads the low five bits as two's complement: 15 stays 15, 16 becomes -16 and 31 becomes -1.
int sign5(int v) {
    return v & 16 ? v - 32 : v;
}

// Keeps a bare pointer into the caller's string, so that string must outlive the parser. An
// instance is good for one run, since nothing resets its position or state.
class parser {
  public:
    explicit parser(const std::string& s)
        : p_(reinterpret_cast<const uint8_t*>(s.data())), n_(s.size()) {}

    pcl_document run() {
        while (pos_ < n_ && doc_.error.empty()) {
            uint8_t c = p_[pos_++];
            if (c == 0x1B)
                escape();
            else if (c == '\f')
                form_feed();
            else if (c == 0 && !page_)
                continue; // leading zero bytes of an inkjet job
            else
                fail("stray byte " + hex(&c, 1));
        }
        // Reaching the end is not enough: an open row or a page without its closing form feed is
        // an error too. Pages finished before a failure stay in the result.
        if (doc_.error.empty() && row_open_)
            fail("a raster row was never closed with W");
        if (doc_.error.empty() && page_)
            fail("a page was never ended");
        return doc_;
    }

  private:
    void fail(const std::string& why) {
        if (doc_.error.empty())
            doc_.error = why + " at byte " + std::to_string(pos_);
    }

    // A form feed means one of two things: it closes a page whose raster has ended, or, with no
    // page open, it ejects an announced back side. Settings are cleared only in the first case, so
    // they never leak from one page into the next.
    void form_feed() {
        if (page_ && page_->ended) {
            doc_.pages.push_back(*page_);
            page_.reset();
            pending_ = pcl_page();
        } else if (!page_ && back_side_pending_) {
            doc_.back_sides++;
            back_side_pending_ = false;
        } else {
            fail("form feed inside an open page");
        }
    }

    void escape() {
        if (pos_ >= n_)
            return fail("escape at the end");
        uint8_t c = p_[pos_++];
        if (c == 'E') {
            doc_.resets++;
            return;
        }
        if (c == '%') {
            static const char uel[] = "-12345X";
            // Comparing against the bytes left, rather than adding to the position, keeps the
            // unsigned arithmetic from wrapping; the position never passes the end.
            if (n_ - pos_ < 7 || memcmp(p_ + pos_, uel, 7) != 0)
                return fail("bad universal exit");
            pos_ += 7;
            doc_.universal_exits++;
            while (n_ - pos_ >= 4 && memcmp(p_ + pos_, "@PJL", 4) == 0) {
                size_t end = pos_;
                while (end < n_ && p_[end] != '\n')
                    end++;
                if (end == n_)
                    return fail("PJL line without its line end");
                doc_.pjl.emplace_back(reinterpret_cast<const char*>(p_ + pos_), end - pos_);
                pos_ = end + 1;
            }
            return;
        }
        if (c != '&' && c != '*')
            return fail("unknown escape");
        if (pos_ >= n_)
            return fail("escape without its group");
        const char family = (char)c;
        const char group = (char)p_[pos_++];
        if (group < 'a' || group > 'z')
            return fail("escape without its group");
        // A lower-case letter ends a field but keeps the sequence going with the same family and
        // group. ESC *b2m5W is handled as *b2M and then *b5W, whose five data bytes follow the W.
        for (;;) {
            // One value field: sign, digits, then its parameter letter.
            std::string value;
            while (pos_ < n_ &&
                   (p_[pos_] == '-' || p_[pos_] == '+' || (p_[pos_] >= '0' && p_[pos_] <= '9')))
                value += (char)p_[pos_++];
            if (pos_ >= n_)
                return fail("escape without its parameter letter");
            char letter = (char)p_[pos_++];
            bool more = letter >= 'a' && letter <= 'z';
            char upper = more ? (char)(letter - 32) : letter;
            if (upper < 'A' || upper > 'Z')
                return fail(std::string("bad parameter letter ") + letter);
            // A field without digits counts as 0, while the recorded command text keeps it empty.
            long v = value.empty() ? 0 : strtol(value.c_str(), nullptr, 10);
            command(family, group, value, v, upper);
            if (!doc_.error.empty() || !more)
                return;
        }
    }

    // Before the raster starts, settings collect in the pending page; from then on they change the
    // open page directly.
    pcl_page& target() { return page_ ? *page_ : pending_; }

    // Claims the v bytes after the parameter letter and moves past them, so binary data is never
    // parsed as commands. The pointer is set only on success.
    bool data(long v, const uint8_t** bytes) {
        if (v < 0 || (size_t)v > n_ - pos_) {
            fail("declared length " + std::to_string(v) + " beyond the stream");
            return false;
        }
        *bytes = p_ + pos_;
        pos_ += (size_t)v;
        return true;
    }

    void command(char family, char group, const std::string& value, long v, char letter) {
        std::string text = std::string(1, family) + group + value + letter;
        const uint8_t* bytes = nullptr;
        // Row data comes first because V and W are the only commands allowed while a row is open.
        // They return early and so stay out of the command list.
        if (family == '*' && group == 'b' && (letter == 'V' || letter == 'W')) {
            if (!page_)
                return fail("row data outside a page");
            if (!data(v, &bytes))
                return;
            plane(bytes, (size_t)v, letter == 'W');
            return;
        }
        if (row_open_)
            return fail("command " + text + " inside an open row");
        if ((family == '*' && (group == 'g' || group == 'o' || group == 'v') && letter == 'W')) {
            if (!data(v, &bytes))
                return;
            text += ":" + hex(bytes, (size_t)v);
            if (group == 'g')
                config(bytes, (size_t)v);
            if (group == 'v')
                target().rgb_rows = true;
        } else if (family == '*' && group == 'b' && letter == 'Y') {
            if (!page_)
                return fail("skip outside a page");
            for (long i = 0; i < v; i++)
                page_->rows.emplace_back();
            // Skipped rows count as blank, so the next delta row is coded against white and not
            // against the last printed row.
            seed_.assign(seed_.size(), white);
        } else if (family == '*' && group == 'b' && letter == 'M') {
            target().compression = (int)v;
        } else if (family == '*' && group == 'r' && letter == 'S') {
            target().raster_width = (int)v;
        } else if (family == '*' && group == 'r' && letter == 'A') {
            if (page_)
                return fail("raster started twice");
            // The new page starts as a copy of the pending settings, including the commands
            // recorded so far. The seed gets its width here, so the raster width must arrive
            // before this command.
            page_.reset(new pcl_page(pending_));
            seed_.assign(page_->raster_width > 0 ? (size_t)page_->raster_width : 0, white);
        } else if (family == '*' && group == 'r' && (letter == 'B' || letter == 'C')) {
            if (!page_)
                return fail("raster ended outside a page");
            // The page stays open until the form feed, which is what moves it into the document.
            page_->ended = true;
        } else if (family == '&' && group == 'l' && letter == 'H' && v == -2) {
            back_side_pending_ = true;
        }
        // Recorded after the handling above, so the command that starts the raster is listed in
        // the page it has just created.
        target().commands.push_back(text);
    }

    void config(const uint8_t* b, size_t n) {
        pcl_page& t = target();
        if (n < 2)
            return fail("short raster configuration");
        t.config_format = b[0];
        if (b[0] == 2) {
            t.components = b[1];
            // Two header bytes, then six per component: four components need 26 bytes. The level
            // count is the big-endian pair at the end of each entry, bytes 6 and 7 for the first.
            if (n != 2 + 6 * (size_t)t.components)
                return fail("raster configuration length does not match its components");
            t.levels.clear();
            for (int i = 0; i < t.components; i++)
                t.levels.push_back(b[2 + 6 * i + 4] << 8 | b[2 + 6 * i + 5]);
        } else if (b[0] == 6) {
            if (n != 12)
                return fail("RGB configuration of other than 12 bytes");
        } else {
            fail("unknown raster configuration format");
        }
    }

    // Decodes one plane and adds it to the current row; V leaves the row open for more planes, W
    // stores it. Configuration format 6 selects delta coding whatever compression was set.
    void plane(const uint8_t* b, size_t n, bool last) {
        std::vector<uint8_t> out;
        if (page_->config_format == 6) {
            size_t width = seed_.size();
            // No data must be caught here: the delta decoder would see zero pixels covered and
            // reject any row of nonzero width.
            if (n == 0) {
                // An empty row repeats its seed row.
            } else if (!decode_delta_row(b, n, seed_)) {
                return fail("bad delta row");
            }
            out.resize(width * 3);
            for (size_t i = 0; i < width; i++) {
                out[3 * i] = (uint8_t)(seed_[i] >> 16);
                out[3 * i + 1] = (uint8_t)(seed_[i] >> 8);
                out[3 * i + 2] = (uint8_t)seed_[i];
            }
        } else if (page_->compression == 2) {
            if (!unpack_bits(b, n, 1 << 22, out))
                return fail("bad PackBits data");
        } else {
            return fail("row data without a known compression");
        }
        row_.push_back(out);
        row_open_ = !last;
        if (last) {
            page_->rows.push_back(row_);
            row_.clear();
        }
    }

    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
    pcl_document doc_;
    pcl_page pending_;
    std::unique_ptr<pcl_page> page_;
    std::vector<std::vector<uint8_t>> row_;
    bool row_open_ = false;
    bool back_side_pending_ = false;
    // The last delta-decoded row, one masked colour per pixel; white at the raster start and after
    // a skip.
    std::vector<uint32_t> seed_;
};

} // namespace

pcl_document decode_pcl(const std::string& stream) {
    return parser(stream).run();
}

bool unpack_bits(const uint8_t* data, size_t length, size_t limit, std::vector<uint8_t>& out) {
    out.clear();
    size_t i = 0;
    while (i < length) {
        // As a signed byte, 02 copies the next three bytes, FE (-2) repeats the next byte three
        // times, and 80 (-128) does nothing.
        int c = (int8_t)data[i++];
        if (c >= 0) {
            if (i + (size_t)c + 1 > length)
                return false;
            out.insert(out.end(), data + i, data + i + c + 1);
            i += (size_t)c + 1;
        } else if (c != -128) {
            if (i >= length)
                return false;
            out.insert(out.end(), (size_t)(1 - c), data[i++]);
        }
        // Checked after each run, so the output can pass the limit by at most 128 bytes before the
        // call fails. Exactly the limit is accepted.
        if (out.size() > limit)
            return false;
    }
    return true;
}

// Each command byte holds a run flag (bit 7), a colour source (bits 6-5), a skip (bits 4-3) and a
// length (bits 2-0). E7 01 fills a ten-pixel row with white: cached colour, no skip, 7 + 2 + 1
// pixels. Work happens on a copy, so the seed still shows the row above throughout.
bool decode_delta_row(const uint8_t* data, size_t length, std::vector<uint32_t>& seed) {
    const size_t width = seed.size();
    std::vector<uint32_t> row = seed;
    size_t i = 0, p = 0;
    uint32_t cache = white;
    // Adds bytes until one is below 255: a skip of 3 followed by FF 02 becomes 260.
    auto count = [&](size_t* n) {
        for (;;) {
            if (i >= length)
                return false;
            uint8_t b = data[i++];
            *n += b;
            if (b != 255)
                return true;
        }
    };
    auto colour = [&](size_t at, uint32_t* out) {
        if (i >= length || at >= width)
            return false;
        uint8_t b0 = data[i++];
        uint32_t s = seed[at];
        // Two bytes hold signed five-bit steps from the seed pixel, blue in steps of two. With
        // seed 102030, 84 3F means +1, +1, -1 and gives 11212E. A step out of range fails instead
        // of wrapping.
        if (b0 & 0x80) {
            if (i >= length)
                return false;
            uint8_t b1 = data[i++];
            int r = (int)(s >> 16) + sign5((b0 >> 2) & 31);
            int g = (int)((s >> 8) & 0xFF) + sign5((b0 & 3) << 3 | b1 >> 5);
            int b = (int)(s & 0xFE) + 2 * sign5(b1 & 31);
            if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255)
                return false;
            *out = (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
        } else {
            if (i + 2 > length)
                return false;
            *out = ((uint32_t)b0 << 16 | (uint32_t)data[i] << 8 | data[i + 1]) << 1;
            i += 2;
        }
        return true;
    };
    while (i < length) {
        uint8_t cmd = data[i++];
        const bool run = cmd & 0x80;
        const int source = (cmd >> 5) & 3;
        size_t s = (cmd >> 3) & 3;
        const int r = cmd & 7;
        if (s == 3 && !count(&s))
            return false;
        if (p + s > width)
            return false;
        p += s; // those pixels stay as the seed has them
        // A command must produce at least one pixel, so a row cannot end in a bare skip.
        if (p >= width)
            return false;
        uint32_t first = 0;
        switch (source) {
        case 0:
            if (!colour(p, &first))
                return false;
            // Only an explicit first colour refreshes the cache; later pixels of a literal leave
            // it alone.
            cache = first;
            break;
        case 1:
            if (p == 0)
                return false;
            // Taken from the row being built, so it is the decoded left neighbour, whereas source
            // 2 looks at the row above, one pixel to the right.
            first = row[p - 1];
            break;
        case 2:
            if (p + 1 >= width)
                return false;
            first = seed[p + 1];
            break;
        default:
            first = cache;
        }
        if (run) {
            size_t k = (size_t)r + 2;
            if (r == 7 && !count(&k))
                return false;
            if (p + k > width)
                return false;
            for (size_t j = 0; j < k; j++)
                row[p + j] = first;
            p += k;
        } else {
            // A literal: after its eighth pixel, and after every 255th after
            // that, a byte with the count of pixels still to come, as long as
            // the count before was 255.
            size_t k = (size_t)r + 1;
            bool counted = r == 7;
            row[p] = first;
            for (size_t j = 0; j < k; j++) {
                if (j > 0 && (p + j >= width || !colour(p + j, &row[p + j])))
                    return false;
                // With a first count of 255 the total grows from 8 to 263, and the next count is
                // read after pixel index 262, the last one known so far.
                if (counted && j >= 7 && (j - 7) % 255 == 0) {
                    if (i >= length)
                        return false;
                    uint8_t more = data[i++];
                    k += more;
                    counted = more == 255;
                }
            }
            if (p + k > width)
                return false;
            p += k;
        }
    }
    seed = row;
    return p == width;
}

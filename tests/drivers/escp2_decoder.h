// A decoder of the ESC/P2 streams of the Epson print road, written from the
// command set (not from the driver): it walks the stream, checks every
// length field against the bytes that follow, follows the vertical and
// horizontal position, and returns each raster block with its rows
// decompressed from PackBits.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace escp2 {

struct raster_block {
    long y_units;   // vertical position: sum of the feeds before it
    int colour;     // ESC i colour byte, or (density << 8 | colour) of ESC r / ESC ( r
    int x_units;    // horizontal position in its unit
    int x_unit_dpi; // the unit of that position
    int bits;       // bits per pixel
    int g;          // bytes per row
    int nozzles;    // rows in the block
    int vdensity;   // ESC . vertical density (3600 / nozzle pitch), 0 for ESC i
    std::vector<std::string> rows;
};

// ESC ( K 03 00 00 f 01: f 1 announces a complete group of black passes.
struct group_mark {
    int complete;  // f
    size_t blocks; // raster blocks before it
};

struct stream {
    std::vector<raster_block> blocks;
    std::vector<group_mark> group_marks;
    std::vector<std::string> problems;
    std::vector<std::string> remote;   // remote-mode commands, two letters and data
    std::map<char, std::string> setup; // last ESC ( X data of each command letter
    int leading_zeros = 0;
    int resets = 0;     // ESC @
    int form_feeds = 0; // FF
    long feed_units = 0;
    int feed_commands = 0;
    int direction = -1;
};

inline int le16(const std::string& s, size_t i) {
    return (unsigned char)s[i] | ((unsigned char)s[i + 1] << 8);
}
inline long le32(const std::string& s, size_t i) {
    return (long)(int32_t)((uint32_t)(unsigned char)s[i] |
                           ((uint32_t)(unsigned char)s[i + 1] << 8) |
                           ((uint32_t)(unsigned char)s[i + 2] << 16) |
                           ((uint32_t)(unsigned char)s[i + 3] << 24));
}

// Decodes one row of `bytes` bytes of PackBits at in[i]; a run that crosses
// the end of the row is a problem.
inline bool unpack_row(const std::string& in, size_t& i, int bytes, std::string& out,
                       std::string& problem) {
    out.clear();
    while ((int)out.size() < bytes) {
        if (i >= in.size()) {
            problem = "PackBits row runs past the end of the stream";
            return false;
        }
        int h = (signed char)in[i++];
        if (h >= 0) {
            if (i + h + 1 > in.size() || (int)out.size() + h + 1 > bytes) {
                problem = "PackBits literal run crosses the row end";
                return false;
            }
            out.append(in, i, (size_t)h + 1);
            i += (size_t)h + 1;
        } else if (h == -128) {
            continue; // no-op
        } else {
            if (i >= in.size() || (int)out.size() + 1 - h > bytes) {
                problem = "PackBits repeat run crosses the row end";
                return false;
            }
            out.append((size_t)(1 - h), in[i++]);
        }
    }
    return true;
}

inline stream decode(const std::string& s, const std::string& ejl_entry) {
    stream d;
    size_t i = 0;
    while (i < s.size() && s[i] == 0 && s.compare(i, ejl_entry.size(), ejl_entry) != 0) {
        d.leading_zeros++;
        i++;
    }
    // Expected data lengths of the ESC ( commands (0: any of the listed).
    const std::map<char, std::vector<int>> lengths = {
        {'G', {1}},    {'K', {2, 3}}, {'U', {1, 5}}, {'s', {1}}, {'i', {1}}, {'e', {2}},
        {'C', {2, 4}}, {'c', {4, 8}}, {'S', {8}},    {'D', {4}}, {'m', {1}}, {'v', {2}},
        {'$', {4}},    {'\\', {4}},   {'r', {2}},    {'R', {8}}};
    int colour = 0, xpos = 0, xunit = 0;
    char problem[160];
    auto fail = [&](const char* what) {
        snprintf(problem, sizeof problem, "%s at byte %zu", what, i);
        d.problems.push_back(problem);
    };
    while (i < s.size() && d.problems.size() < 20) {
        if (!ejl_entry.empty() && s.compare(i, ejl_entry.size(), ejl_entry) == 0) {
            i += ejl_entry.size();
            continue;
        }
        unsigned char c = (unsigned char)s[i];
        if (c == '\r') {
            xpos = 0;
            i++;
            continue;
        }
        if (c == 0x0c) {
            d.form_feeds++;
            i++;
            continue;
        }
        if (c != 0x1b || i + 1 >= s.size()) {
            fail("unexpected byte");
            i++;
            continue;
        }
        char cmd = s[i + 1];
        if (cmd == '@') {
            d.resets++;
            i += 2;
        } else if (cmd == 'U') {
            d.direction = (unsigned char)s[i + 2];
            i += 3;
        } else if (cmd == 'r') {
            colour = (unsigned char)s[i + 2];
            i += 3;
        } else if (cmd == '\\') {
            xpos = le16(s, i + 2);
            xunit = 0; // relative, in the unit of ESC ( U
            i += 4;
        } else if (cmd == '(') {
            if (i + 5 > s.size()) {
                fail("truncated ESC (");
                break;
            }
            char x = s[i + 2];
            int n = le16(s, i + 3);
            size_t data = i + 5;
            if (data + n > s.size()) {
                fail("ESC ( length beyond the stream");
                break;
            }
            auto it = lengths.find(x);
            if (it == lengths.end()) {
                fail("unknown ESC ( command");
            } else {
                bool ok = false;
                for (int l : it->second)
                    ok = ok || l == n;
                if (!ok)
                    fail("ESC ( length field does not match its command");
            }
            std::string arg = s.substr(data, (size_t)n);
            i = data + n;
            if (x == 'K' && n == 3) {
                if (arg[0] != 0 || (arg[1] != 0 && arg[1] != 1) || arg[2] != 1)
                    fail("group mark");
                d.group_marks.push_back({(int)arg[1], d.blocks.size()});
                continue;
            }
            d.setup[x] = arg;
            if (x == 'v') {
                int units = le16(arg, 0);
                if (units > 0x7FFF)
                    fail("feed above 0x7FFF");
                d.feed_units += units;
                d.feed_commands++;
            } else if (x == '$') {
                xpos = (int)le32(arg, 0);
                xunit = -1; // in the unit of ESC ( U
            } else if (x == '\\') {
                xunit = le16(arg, 0);
                xpos = le16(arg, 2);
            } else if (x == 'r') {
                colour = ((unsigned char)arg[0] << 8) | (unsigned char)arg[1];
            } else if (x == 'R') {
                if (arg != std::string("\x00REMOTE1", 8))
                    fail("remote mode entry");
                // Remote commands: two letters, a 16-bit length, the data;
                // ESC 00 00 00 ends remote mode.
                while (i < s.size()) {
                    if (s.compare(i, 4, std::string("\x1b\x00\x00\x00", 4)) == 0) {
                        i += 4;
                        break;
                    }
                    if (i + 4 > s.size() || s[i] < 'A' || s[i] > 'Z' || s[i + 1] < 'A' ||
                        s[i + 1] > 'Z') {
                        fail("bad remote command");
                        break;
                    }
                    int rn = le16(s, i + 2);
                    if (i + 4 + rn > s.size()) {
                        fail("remote length beyond the stream");
                        break;
                    }
                    d.remote.push_back(s.substr(i, 2) + s.substr(i + 4, (size_t)rn));
                    i += 4 + (size_t)rn;
                }
            }
        } else if (cmd == 'i' || cmd == '.') {
            raster_block b;
            b.y_units = d.feed_units;
            b.x_units = xpos;
            b.x_unit_dpi = xunit;
            int compression;
            int bytes;
            if (cmd == 'i') {
                if (i + 9 > s.size()) {
                    fail("truncated ESC i");
                    break;
                }
                b.colour = (unsigned char)s[i + 2];
                compression = (unsigned char)s[i + 3];
                b.bits = (unsigned char)s[i + 4];
                b.g = le16(s, i + 5);
                b.nozzles = le16(s, i + 7);
                b.vdensity = 0;
                bytes = b.g;
                i += 9;
            } else {
                if (i + 8 > s.size()) {
                    fail("truncated ESC .");
                    break;
                }
                b.colour = colour;
                compression = (unsigned char)s[i + 2];
                b.vdensity = (unsigned char)s[i + 3];
                b.nozzles = (unsigned char)s[i + 5];
                int dots = le16(s, i + 6);
                bytes = (dots + 7) / 8;
                b.g = bytes;
                b.bits = 0;
                i += 8;
            }
            if (compression != 1)
                fail("raster block not compressed");
            for (int r = 0; r < b.nozzles; r++) {
                std::string row, why;
                if (!unpack_row(s, i, bytes, row, why)) {
                    fail(why.c_str());
                    break;
                }
                b.rows.push_back(row);
            }
            d.blocks.push_back(b);
        } else {
            fail("unknown ESC command");
            i += 2;
        }
    }
    return d;
}

} // namespace escp2

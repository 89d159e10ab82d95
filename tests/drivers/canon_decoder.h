// A decoder of the Canon raster streams, written from the command set (not
// from the driver): it walks the stream, checks every length field against
// the bytes that follow, follows the vertical position (ESC ( e feeds, in
// packages with multi-raster, and the packages themselves) and returns each raster line by colour
// letter and line, decompressed from PackBits.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "settings/gjfile_records.h"
#include "settings/pagerecord.h"

namespace canon_stream {

struct stream {
    int leading_zeros = 0;
    std::vector<std::string> bjl;                     // text of each BJL block
    std::map<char, std::string> setup;                // last payload of each ESC ( letter
    std::vector<std::string> commands;                // "e", "A", ... in stream order (not A, F)
    std::map<std::pair<int, long>, std::string> rows; // (letter, line) -> bytes
    std::vector<std::string> problems;
    int resets = 0, form_feeds = 0, feeds = 0, packages = 0;
    long y = 0;         // the position after the last feed
    long last_feed = 0; // the largest single ESC ( e count
    int control_frames = 0;
};

// Records of models that the sample data does not describe: an A4 page
// with margins 134, 134, 118, 197 (thousandths of an inch).
inline docinfo synthesized_doc(const char* id, int command_set, int level) {
    docinfo doc;
    memset(&doc, 0, sizeof doc);
    snprintf(doc.id, sizeof doc.id, "%s", id);
    snprintf(doc.module, sizeof doc.module, "Canon");
    doc.param[0] = command_set;
    doc.param[1] = level;
    return doc;
}
inline pageinfo synthesized_page(int dpi_x, int dpi_y, std::vector<int> mode) {
    pageinfo page;
    memset(&page, 0, sizeof page);
    page.width = 8268;
    page.height = 11693;
    page.minmargin_left = page.minmargin_right = 134;
    page.minmargin_top = 118;
    page.minmargin_bottom = 197;
    page.printerdpi_x = page.ditherdpi_x = page.appdpi_x = dpi_x;
    page.printerdpi_y = page.ditherdpi_y = page.appdpi_y = dpi_y;
    for (size_t k = 0; k < mode.size() && k < 4; k++)
        page.mode_param[k] = mode[k];
    return page;
}

// One command of the stream at i: ESC @ (letter '@'), ESC ( or ESC [ with
// its payload, or a single byte FF or CR (letter the byte). Returns false
// with a problem at a stray byte or a length past the end; i moves past it.
struct command {
    char kind = 0; // '(' or '[' or 0
    char letter = 0;
    std::string payload;
    size_t end = 0; // index after the payload
};
inline bool next_command(const std::string& s, size_t& i, command& c, std::string& problem) {
    c = command();
    const unsigned char b = (unsigned char)s[i];
    if (b == 0x0C || b == '\r') {
        c.letter = (char)b;
        i++;
        return true;
    }
    if (b != 0x1B || i + 1 >= s.size()) {
        problem = "stray byte " + std::to_string(b) + " at " + std::to_string(i);
        return false;
    }
    if (s[i + 1] == '@') {
        c.letter = '@';
        i += 2;
        return true;
    }
    if ((s[i + 1] != '(' && s[i + 1] != '[') || i + 5 > s.size()) {
        problem = "unknown command at " + std::to_string(i);
        return false;
    }
    c.kind = s[i + 1];
    c.letter = s[i + 2];
    const size_t n = (size_t)((unsigned char)s[i + 3] | ((unsigned char)s[i + 4] << 8));
    if (i + 5 + n > s.size()) {
        problem = std::string("length of ESC ") + c.kind + c.letter + " past the stream end";
        return false;
    }
    c.payload = s.substr(i + 5, n);
    i += 5 + n;
    c.end = i;
    // A BJL block: its text runs to "BJLEND\n".
    if (c.kind == '[' && c.payload == std::string("\x00\x1f", 2)) {
        const size_t e = s.find("BJLEND\n", i);
        if (e == std::string::npos) {
            problem = "BJL block without its end";
            return false;
        }
        c.payload = s.substr(i, e + 7 - i);
        c.letter = 'B';
        i = e + 7;
    }
    return true;
}

inline int le16(const std::string& s, size_t i) {
    return (unsigned char)s[i] | ((unsigned char)s[i + 1] << 8);
}
inline int be16(const std::string& s, size_t i) {
    return ((unsigned char)s[i] << 8) | (unsigned char)s[i + 1];
}

// PackBits of one line up to `end`; with stop80, a header byte 80 ends the
// line (multi-raster). Returns false with a problem when a run crosses the end.
inline bool unpack(const std::string& in, size_t& i, size_t end, bool stop80, std::string& out,
                   std::string& problem) {
    out.clear();
    while (i < end) {
        const int h = (signed char)in[i];
        if (h == -128 && stop80) {
            i++;
            return true;
        }
        i++;
        if (h >= 0) {
            if (i + (size_t)h + 1 > end) {
                problem = "PackBits literal run crosses the line end";
                return false;
            }
            out.append(in, i, (size_t)h + 1);
            i += (size_t)h + 1;
        } else if (h != -128) {
            if (i >= end) {
                problem = "PackBits repeat run crosses the line end";
                return false;
            }
            out.append((size_t)(1 - h), in[i++]);
        }
    }
    if (stop80) {
        problem = "multi-raster line without its end byte";
        return false;
    }
    return true;
}

inline void put_row(stream& st, int letter, long y, const std::string& row) {
    if (!st.rows.emplace(std::make_pair(letter, y), row).second)
        st.problems.push_back("line " + std::to_string(y) + " of letter " + std::to_string(letter) +
                              " printed twice");
}

inline stream decode(const std::string& s) {
    stream st;
    size_t i = 0;
    while (i < s.size() && s[i] == 0) {
        st.leading_zeros++;
        i++;
    }
    std::string letters; // ESC ( L
    int package = 1;     // ESC ( J
    int f_in_set = 0;
    while (i < s.size()) {
        command cmd;
        std::string problem;
        if (!next_command(s, i, cmd, problem)) {
            st.problems.push_back(problem);
            return st;
        }
        if (cmd.letter == 0x0C) {
            st.form_feeds++;
            continue;
        }
        if (cmd.letter == '@') {
            st.resets++;
            continue;
        }
        if (cmd.kind != '(') {
            if (cmd.kind != '[' || (cmd.letter != 'K' && cmd.letter != 'B')) {
                st.problems.push_back("unexpected byte or command before " + std::to_string(i));
                return st;
            }
            st.control_frames++;
            if (cmd.letter == 'B')
                st.bjl.push_back(cmd.payload);
            continue;
        }
        const char letter = cmd.letter;
        const std::string& payload = cmd.payload;
        const size_t n = payload.size();
        const size_t p = cmd.end - n;
        switch (letter) {
        case 'e':
            st.commands.push_back("e");
            if (n == 2) {
                // Multi-raster feeds count whole packages.
                const int count = be16(payload, 0);
                st.y += (long)count * package;
                st.feeds++;
                st.last_feed = std::max<long>(st.last_feed, count);
            } else {
                st.problems.push_back("ESC ( e of length " + std::to_string(n));
            }
            break;
        case 'A': {
            if (n < 1) {
                st.problems.push_back("ESC ( A without its letter");
                return st;
            }
            std::string row, problem;
            size_t k = p + 1;
            if (!unpack(s, k, p + n, false, row, problem)) {
                st.problems.push_back(problem);
                return st;
            }
            if (i >= s.size() || s[i] != '\r') {
                st.problems.push_back("ESC ( A not ended by CR");
                return st;
            }
            i++;
            put_row(st, (unsigned char)payload[0], st.y, row);
            break;
        }
        case 'F': {
            if (letters.empty()) {
                st.problems.push_back("ESC ( F before ESC ( L");
                return st;
            }
            size_t k = p;
            for (int line = 0; line < package; line++) {
                std::string row, problem;
                if (!unpack(s, k, p + n, true, row, problem)) {
                    st.problems.push_back(problem);
                    return st;
                }
                if (!row.empty())
                    put_row(st, (unsigned char)letters[(size_t)f_in_set], st.y + line, row);
            }
            if (k != p + n) {
                st.problems.push_back("ESC ( F size " + std::to_string(n) + " but its lines take " +
                                      std::to_string(k - p));
                return st;
            }
            if (++f_in_set == (int)letters.size()) {
                f_in_set = 0;
                st.y += package;
                st.packages++;
            }
            break;
        }
        case 'L':
            letters = payload;
            st.setup['L'] = payload;
            break;
        case 'J':
            package = n == 1 ? (unsigned char)payload[0] : 1;
            st.setup['J'] = payload;
            break;
        default:
            st.commands.push_back(std::string(1, letter));
            st.setup[letter] = payload;
            break;
        }
    }
    return st;
}

} // namespace canon_stream

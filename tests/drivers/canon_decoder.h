// A decoder of the Canon raster streams, written from the command set (not
// from the driver): it walks the stream, checks every length field against
// the bytes that follow, follows the vertical position (ESC ( e feeds, in
// packages with multi-raster, and the packages themselves) and returns each raster line by colour
// letter and line, decompressed from PackBits.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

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
        const unsigned char c = (unsigned char)s[i];
        if (c == 0x0C) {
            st.form_feeds++;
            i++;
            continue;
        }
        if (c != 0x1B || i + 1 >= s.size()) {
            st.problems.push_back("stray byte " + std::to_string(c) + " at " + std::to_string(i));
            return st;
        }
        const char kind = s[i + 1];
        if (kind == '@') {
            st.resets++;
            i += 2;
            continue;
        }
        if ((kind != '(' && kind != '[') || i + 5 > s.size()) {
            st.problems.push_back("unknown command at " + std::to_string(i));
            return st;
        }
        const char letter = s[i + 2];
        const size_t n = (size_t)le16(s, i + 3);
        const size_t p = i + 5;
        if (p + n > s.size()) {
            st.problems.push_back(std::string("length of ESC ") + kind + letter +
                                  " past the stream end");
            return st;
        }
        const std::string payload = s.substr(p, n);
        i = p + n;
        if (kind == '[') {
            if (letter != 'K') {
                st.problems.push_back("unknown ESC [ command");
                return st;
            }
            st.control_frames++;
            if (payload == std::string("\x00\x1f", 2)) {
                const size_t e = s.find("BJLEND\n", i);
                if (e == std::string::npos) {
                    st.problems.push_back("BJL block without its end");
                    return st;
                }
                st.bjl.push_back(s.substr(i, e + 7 - i));
                i = e + 7;
            }
            continue;
        }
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

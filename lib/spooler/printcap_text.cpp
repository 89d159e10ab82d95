#include "spooler/printcap_text.h"

#include <algorithm>
#include <cstring>

#include "foundation/support.h"

#ifndef GJ_VERSION_TEXT
#define GJ_VERSION_TEXT "unknown"
#endif

namespace {

const char header_warning[] = "#   Warning: Written by Glimmerjet";
const char header_use[] = "#            use gjsetup to edit printers";

// True when the n characters at text[pos] (within length) equal the first n
// of literal, without regard to case.
bool starts_ci(const char* text, size_t length, size_t pos, const char* literal, size_t n) {
    if (pos > length || length - pos < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (support_class::ascii_tolower(static_cast<unsigned char>(text[pos + i])) !=
            support_class::ascii_tolower(static_cast<unsigned char>(literal[i])))
            return false;
    }
    return true;
}

// White space as LPRng trims it from lines, names and fields (isspace in
// the "C" locale). A backspace is no white space: LPRng keeps it in names.
bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// s from from to to without white space at either end.
std::string trimmed(const std::string& s, size_t from, size_t to) {
    while (from < to && is_white(s[from]))
        ++from;
    while (to > from && is_white(s[to - 1]))
        --to;
    return s.substr(from, to - from);
}

// R (the rest of a line) begins with name, exactly, as its first name:
// followed by ":" or "|", or by the end of the line or a continuation
// backslash there (after white space, which LPRng trims from names).
bool names_start_with(const char* r, size_t rlen, const char* name) {
    if (!name || !*name)
        return false;
    size_t n = strlen(name);
    if (rlen < n || memcmp(r, name, n) != 0)
        return false;
    size_t i = n;
    while (i < rlen && is_white(r[i]))
        ++i;
    if (i < rlen && (r[i] == ':' || r[i] == '|'))
        return true;
    if (i < rlen && r[i] == '\\')
        ++i;
    while (i < rlen && is_white(r[i]))
        ++i;
    return i == rlen;
}

// A name the package gives its entries: a section such as glimm3, with the
// suffix "raw" or "remote" or none.
bool is_package_name(const std::string& name) {
    if (name.compare(0, 5, "glimm") != 0)
        return false;
    size_t i = 5;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9')
        ++i;
    if (i == 5)
        return false;
    std::string rest = name.substr(i);
    return rest.empty() || rest == "raw" || rest == "remote";
}

bool names_are_package(const std::string& names) {
    size_t start = 0;
    for (;;) {
        size_t bar = names.find('|', start);
        if (is_package_name(names.substr(start, bar == std::string::npos ? bar : bar - start)))
            return true;
        if (bar == std::string::npos)
            return false;
        start = bar + 1;
    }
}

bool is_package_comment(const char* text, const printcap_line& line) {
    size_t n = line.end - line.q;
    const char* q = text + line.q;
    if (n == 1 && q[0] == '#')
        return true;
    if (n >= sizeof header_warning - 1 && memcmp(q, header_warning, sizeof header_warning - 1) == 0)
        return true;
    return n >= sizeof header_use - 1 && memcmp(q, header_use, sizeof header_use - 1) == 0;
}

// A name as the clash check and the renaming compare it: without regard to
// case, which keeps apart more than LPRng would merge, never less.
std::string folded(const std::string& name) {
    std::string f = name;
    for (char& c : f)
        c = static_cast<char>(support_class::ascii_tolower(static_cast<unsigned char>(c)));
    return f;
}

// The names that entries renamed from "lp" get: "lp-old", else "lp-old2",
// "lp-old3" and so on, the first that no entry of the file or of the block
// has yet, so that LPRng does not merge the renamed entry with another (a
// printcap may still hold the "lp-old" of an earlier rewrite).
class old_lp_names {
  public:
    old_lp_names(const char* text, size_t length, const std::string& block);
    std::string next();

  private:
    void take(const std::vector<printcap_parsed_entry>& entries);
    std::vector<std::string> taken_; // folded
};

old_lp_names::old_lp_names(const char* text, size_t length, const std::string& block) {
    take(printcap_foreign_entries(text, length));
    take(printcap_block_entries(block));
}

void old_lp_names::take(const std::vector<printcap_parsed_entry>& entries) {
    for (const printcap_parsed_entry& e : entries)
        for (const std::string& n : printcap_names_of(e.names))
            taken_.push_back(folded(n));
}

std::string old_lp_names::next() {
    for (int k = 1;; ++k) {
        std::string name = k == 1 ? "lp-old" : "lp-old" + std::to_string(k);
        bool free = true;
        for (const std::string& t : taken_)
            free = free && t != name;
        if (free) {
            taken_.push_back(name);
            return name;
        }
    }
}

// The alias "lp" moves to the default configuration: it is taken out of the
// names of a foreign entry wherever it stands after the first name (the
// first place is handled by the caller). The names end at the first ":" or
// at a continuation backslash; a backslash before that is part of a name.
// With rename, each such "lp" becomes a free "lp-old" name instead.
void remove_later_lp(std::string& body, size_t names_at, bool rename, old_lp_names& old) {
    size_t names_end = body.find(':', names_at);
    if (names_end == std::string::npos)
        names_end = body.size();
    size_t last = body.size();
    while (last > names_at && is_white(body[last - 1]))
        --last;
    if (last > names_at && body[last - 1] == '\\' && last - 1 < names_end)
        names_end = last - 1;
    size_t first_bar = body.find('|', names_at);
    if (first_bar == std::string::npos || first_bar >= names_end)
        return;
    std::string kept(body, names_at, first_bar - names_at);
    bool named = !trimmed(kept, 0, kept.size()).empty();
    bool removed = false;
    size_t start = first_bar + 1;
    for (;;) {
        size_t bar = body.find('|', start);
        size_t stop = bar == std::string::npos || bar > names_end ? names_end : bar;
        std::string name(body, start, stop - start);
        std::string bare = trimmed(name, 0, name.size());
        if (support_class::stricmp(bare.c_str(), "lp") != 0) {
            (kept += "|") += name;
            named = named || !bare.empty();
        } else {
            if (rename)
                (kept += "|") += old.next();
            removed = true;
        }
        if (stop == names_end)
            break;
        start = stop + 1;
    }
    if (!removed)
        return;
    // An entry whose only name was "lp" keeps one, as "lp:" does (LPRng
    // leaves out empty names and trims the others).
    if (!named && !rename)
        kept = old.next();
    body.replace(names_at, names_end - names_at, kept);
}

const char* or_empty(const char* s) {
    return s ? s : "";
}

} // namespace

bool printcap_value_ok(const char* value) {
    return !value || strpbrk(value, ":\\\n\r") == nullptr;
}

bool printcap_device_ok(const char* device) {
    const char* p = device ? device : "";
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p != '|';
}

bool printcap_is_remote(const printcap_queue& q) {
    return support_class::stricmp(or_empty(q.connection), "remote") == 0;
}

bool printcap_is_device(const printcap_queue& q) {
    return support_class::stricmp(or_empty(q.connection), "device") == 0;
}

const char* printcap_find_bad_value(const printcap_queue& q, const char* spool_path,
                                    const char* filter_path) {
    struct checked {
        const char* label;
        const char* value;
        bool used;
    };
    const bool remote = printcap_is_remote(q);
    const checked values[] = {
        {"short name", q.short_name, true},
        {"section name", q.section, true},
        {"name", q.name, true},
        {"device name", q.device, printcap_is_device(q)},
        {"remote server", q.remote_server, remote},
        {"remote printer", q.remote_printer, remote},
        {"spool directory", spool_path, true},
        {"filter directory", filter_path, true}, // the main entry always has its input filter
    };
    for (const checked& c : values) {
        if (c.used && !printcap_value_ok(c.value))
            return c.label;
    }
    return nullptr;
}

bool printcap_spool_dir(char* out, const char* spool_path, const char* section,
                        printcap_entry_kind kind) {
    static const char* const suffix[] = {"", "raw", "remote"};
    std::string dir = or_empty(spool_path);
    ((dir += "/") += or_empty(section)) += suffix[kind];
    if (dir.size() > 255) {
        out[0] = 0;
        return false;
    }
    memcpy(out, dir.c_str(), dir.size() + 1);
    return true;
}

void printcap_append_header(std::string& out) {
    out += GJ_PRINTCAP_BEGIN "\n";
    out += header_warning;
    out += " " GJ_VERSION_TEXT " - do not edit!\n";
    out += header_use;
    out += "\n";
}

void printcap_append_footer(std::string& out) {
    out += "#\n" GJ_PRINTCAP_END "\n";
}

void printcap_append_entry(std::string& out, const printcap_queue& q, const char* spool_path,
                           const char* filter_path, bool lp_alias, printcap_entry_kind kind) {
    char sd[256];
    printcap_spool_dir(sd, spool_path, q.section, kind);
    const char* s = or_empty(q.short_name);
    const char* n = or_empty(q.section);
    const char* m = or_empty(q.name);

    if (kind == PRINTCAP_MAIN) {
        if (lp_alias)
            out += "lp|";
        ((((out += s) += "|") += n) += "|") += m;
    } else {
        ((((out += s) += "raw|") += n) += kind == PRINTCAP_REMOTE ? "remote|" : "raw|") += m;
        out += "raw";
    }
    out += ":\\\n";
    if (kind == PRINTCAP_REMOTE) {
        ((out += "\t:rm=") += or_empty(q.remote_server)) += ":\\\n";
        ((out += "\t:rp=") += or_empty(q.remote_printer)) += ":\\\n";
        out += "\t:force_localhost@:\\\n";
    } else {
        ((out += "\t:lp=") += printcap_is_device(q) ? or_empty(q.device) : "/dev/null") += ":\\\n";
        ((out += "\t:if=") += or_empty(filter_path)) +=
            kind == PRINTCAP_RAW ? "/gjfilterraw:\\\n" : "/gjfilter:\\\n";
    }
    ((out += "\t:sd=") += sd) += ":\\\n";
    ((out += "\t:lf=") += sd) += "/log:\\\n";
    ((out += "\t:af=") += sd) += "/acct:\\\n";
    out += "\t:la@:mx#0:\\\n";
    out += "\t:tr=:cl:sh:\n";
    out += "#\n";
}

printcap_line printcap_line_at(const char* text, size_t length, size_t pos) {
    printcap_line line;
    line.start = pos;
    const void* nl = pos < length ? memchr(text + pos, '\n', length - pos) : nullptr;
    line.end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text) : length;
    line.next = line.end < length ? line.end + 1 : length;
    line.q = pos;
    while (line.q < line.end && is_white(text[line.q]))
        ++line.q;
    line.last = line.end;
    while (line.last > line.q && is_white(text[line.last - 1]))
        --line.last;
    return line;
}

bool printcap_line_continues(const char* text, const printcap_line& line) {
    return line.last > line.q && text[line.last - 1] == '\\';
}

namespace {

// A marker counts after white space and backspaces.
bool is_marker(const char* text, const printcap_line& line, const char* marker) {
    size_t p = line.q;
    while (p < line.end && (text[p] == '\b' || is_white(text[p])))
        ++p;
    return starts_ci(text, line.end, p, marker, GJ_PRINTCAP_MARKER_LENGTH);
}

} // namespace

bool printcap_is_begin(const char* text, size_t length, const printcap_line& line) {
    (void)length;
    return is_marker(text, line, GJ_PRINTCAP_BEGIN);
}

bool printcap_is_end(const char* text, size_t length, const printcap_line& line) {
    (void)length;
    return is_marker(text, line, GJ_PRINTCAP_END);
}

bool printcap_line_is_text(const char* text, const printcap_line& line) {
    return line.q < line.end && text[line.q] != '#';
}

bool printcap_line_adds_fields(const char* text, const printcap_line& line) {
    return line.q < line.end && (text[line.q] == ':' || text[line.q] == '|');
}

size_t printcap_block_end(const char* text, size_t length, size_t pos, bool* end_marker) {
    // The end marker closes the block unless another begin marker comes first.
    for (size_t p = pos; p < length;) {
        printcap_line line = printcap_line_at(text, length, p);
        if (printcap_is_end(text, length, line)) {
            *end_marker = true;
            return line.start;
        }
        if (printcap_is_begin(text, length, line))
            break;
        p = line.next;
    }
    // No end marker: the block is what the package writes, and the first
    // line of anything else begins the foreign lines again.
    *end_marker = false;
    size_t p = pos;
    while (p < length) {
        printcap_line line = printcap_line_at(text, length, p);
        if (is_package_comment(text, line)) {
            p = line.next;
            continue;
        }
        if (line.q == line.end || text[line.q] == '#')
            break;
        printcap_parsed_entry entry;
        printcap_parse_entry(text, length, line.q, entry);
        if (!names_are_package(entry.names))
            break;
        p = printcap_line_at(text, length, entry.end).next;
    }
    return p;
}

namespace {

// The next text line after line, over empty lines and comments, as LPRng
// looks for the line that a continuation joins or that adds fields to an
// entry. A marker of the package's block ends the entry instead, as does
// the end of the text (false).
bool next_text_line(const char* text, size_t length, const printcap_line& line,
                    printcap_line* joined) {
    for (size_t p = line.next; p < length;) {
        printcap_line n = printcap_line_at(text, length, p);
        if (printcap_is_begin(text, length, n) || printcap_is_end(text, length, n))
            return false;
        if (printcap_line_is_text(text, n)) {
            *joined = n;
            return true;
        }
        p = n.next;
    }
    return false;
}

// One logical line as LPRng reads it, from line on: each line without its
// leading and trailing white space; a backslash at its end is taken off and
// the next line follows after one blank. Returns the last line taken.
printcap_line join_lines(const char* text, size_t length, printcap_line line, std::string& out) {
    out.clear();
    for (;;) {
        const bool more = printcap_line_continues(text, line);
        out.append(text + line.q, line.last - line.q - (more ? 1 : 0));
        printcap_line joined;
        if (!more || !next_text_line(text, length, line, &joined))
            return line;
        out += ' ';
        line = joined;
    }
}

// The names, each without white space, the empty ones left out.
std::string clean_names(const std::string& field) {
    std::string names;
    for (size_t start = 0;;) {
        size_t bar = field.find('|', start);
        size_t stop = bar == std::string::npos ? field.size() : bar;
        std::string name = trimmed(field, start, stop);
        if (!name.empty()) {
            if (!names.empty())
                names += '|';
            names += name;
        }
        if (bar == std::string::npos)
            return names;
        start = bar + 1;
    }
}

// The fields of a logical line from offset from: they are parted by ":"
// (one after a backslash is part of the field), each without white space
// around it. The last "lp" and "sd" capability counts; one that is not of
// the form key=value (such as "lp@") takes the value away.
void read_fields(const std::string& logical, size_t from, printcap_parsed_entry& out) {
    size_t start = from;
    for (size_t i = from; i <= logical.size(); ++i) {
        if (i < logical.size() && (logical[i] != ':' || (i > 0 && logical[i - 1] == '\\')))
            continue;
        std::string field = trimmed(logical, start, i);
        start = i + 1;
        size_t k = field.find_first_of("=#@");
        std::string key = trimmed(field, 0, k == std::string::npos ? field.size() : k);
        std::string value =
            k != std::string::npos && field[k] == '=' ? field.substr(k + 1) : std::string();
        if (key == "lp")
            out.device = value;
        else if (key == "sd")
            out.spooldir = value;
    }
}

} // namespace

void printcap_parse_entry(const char* text, size_t length, size_t start,
                          printcap_parsed_entry& out) {
    out = printcap_parsed_entry();
    std::string logical;
    printcap_line line = join_lines(text, length, printcap_line_at(text, length, start), logical);
    // The names are all up to the first ":".
    size_t colon = logical.find(':');
    out.names = clean_names(logical.substr(0, colon));
    if (colon != std::string::npos)
        read_fields(logical, colon + 1, out);
    // Lines that begin with ":" or "|" add fields to the entry, over empty
    // lines and comments.
    for (;;) {
        out.end = line.end;
        printcap_line more;
        if (!next_text_line(text, length, line, &more) || !printcap_line_adds_fields(text, more))
            return;
        line = join_lines(text, length, more, logical);
        read_fields(logical, 0, out);
    }
}

printcap_entry_names printcap_split_names(const std::string& names) {
    std::string part[3];
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        size_t bar = names.find('|', start);
        part[i] = names.substr(start, bar == std::string::npos ? bar : bar - start);
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    printcap_entry_names result;
    if (part[0] == "lp") {
        part[0] = part[2];
        result.is_default = true;
    } else if (part[1] == "lp") {
        part[1] = part[2];
        result.is_default = true;
    } else {
        result.is_default = part[2] == "lp";
    }
    if (part[0].size() < part[1].size()) {
        result.short_name = part[0];
        result.name = part[1];
    } else {
        result.short_name = part[1];
        result.name = part[0];
    }
    return result;
}

void printcap_walk_entries(const char* text, size_t length,
                           const std::function<size_t(size_t start)>& on_entry) {
    size_t pos = 0;
    // Some entry came before: a line that begins with ":" or "|" adds to it.
    bool after_entry = false;
    while (pos < length) {
        printcap_line line = printcap_line_at(text, length, pos);
        if (printcap_is_begin(text, length, line)) {
            bool marker = false;
            size_t stop = printcap_block_end(text, length, line.next, &marker);
            pos = marker ? printcap_line_at(text, length, stop).next : stop;
            after_entry = true;
            continue;
        }
        if (printcap_is_end(text, length, line)) {
            // The block goes here.
            after_entry = true;
        } else if (after_entry && printcap_line_adds_fields(text, line)) {
            // Fields for the package's last entry (a foreign entry takes
            // its own with it): no foreign entry.
            std::string ignored;
            pos = join_lines(text, length, line, ignored).next;
            continue;
        } else if (printcap_line_is_text(text, line)) {
            after_entry = true;
            size_t end = on_entry(line.q);
            pos = printcap_line_at(text, length, end < line.q ? line.q : end).next;
            continue;
        }
        pos = line.next;
    }
}

std::vector<printcap_parsed_entry> printcap_foreign_entries(const char* text, size_t length) {
    std::vector<printcap_parsed_entry> entries;
    printcap_walk_entries(text, length, [&](size_t start) {
        printcap_parsed_entry entry;
        printcap_parse_entry(text, length, start, entry);
        size_t end = entry.end;
        // A line of white space or a stray continuation names nothing.
        if (!entry.names.empty())
            entries.push_back(std::move(entry));
        return end;
    });
    return entries;
}

namespace {

// Closes the continuation that the last foreign text line before a marker
// left open: open_backslash is where in out that line ended with a
// continuation backslash that no later line closed (LPRng carries a
// continuation over empty lines and comments), npos when none. Such an
// entry would take the block's first entry, or the line after a dropped
// old block, into itself. The backslash goes, so that LPRng reads the entry
// as it read it at the end of the text; where what is left would still end
// with a backslash (two at the end of the line) or leave a line that the
// one before joins empty, it becomes " :", an empty field, instead. (A
// backslash alone on the first line of an entry, which names nothing,
// simply goes.)
void close_continuation(std::string& out, size_t open_backslash, bool joined_line) {
    if (open_backslash == std::string::npos || open_backslash >= out.size() ||
        out[open_backslash] != '\\')
        return;
    size_t before = open_backslash;
    while (before > 0 && out[before - 1] != '\n' && is_white(out[before - 1]))
        --before;
    const bool alone = before == 0 || out[before - 1] == '\n';
    if (alone ? !joined_line : out[before - 1] != '\\')
        out.erase(open_backslash, 1);
    else
        out.replace(open_backslash, 1, " :");
}

// Adds the block to the new file; a last foreign line without its newline
// gets one.
void insert_block(std::string& out, const std::string& block) {
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    out += block;
}

// A names line as the rewrite writes it: the alias "lp" moves to the
// default configuration (default_short or default_name), "lp" alone becomes
// a free "lp-old" name. lead is the line's leading white space, which stays
// in front.
std::string rewrite_names_line(const char* lead, size_t leadlen, const char* q, size_t qlen,
                               const char* default_short, const char* default_name,
                               old_lp_names& old) {
    const char* r = q;
    size_t rlen = qlen;
    // ("lp|lp|..." names it twice: every one goes.)
    while (starts_ci(r, rlen, 0, "lp|", 3)) {
        r += 3;
        rlen -= 3;
    }
    std::string body(lead, leadlen);
    if (names_start_with(r, rlen, default_short) || names_start_with(r, rlen, default_name)) {
        body += "lp|";
    } else if (r != q && (rlen == 0 || (*r && strchr(":|\\#\b", *r)) || is_white(*r))) {
        // "lp" was the first name and what follows cannot begin one (an
        // empty name, a comment mark or a marker behind backspaces, a
        // blank, nothing): without "lp" the entry would lose its name or
        // turn into a comment, a marker or a continuation, and the lines
        // after it would add their fields to the entry before, so "lp"
        // becomes "lp-old" as "lp:" does.
        body += old.next();
        if (rlen > 0 && (*r == '#' || *r == '\b' || is_white(*r)))
            body += '|';
    } else if (starts_ci(r, rlen, 0, "lp:", 3)) {
        body += old.next() + ":";
        r += 3;
        rlen -= 3;
        body.append(r, rlen);
        return body;
    }
    body.append(r, rlen);
    std::string names = body;
    old_lp_names tried = old;
    remove_later_lp(names, leadlen, false, tried);
    // A name that ends with a backslash must not come to stand last on its
    // line: the line would join the next one to itself.
    printcap_line was = printcap_line_at(q, qlen, 0);
    printcap_line now = printcap_line_at(names.data(), names.size(), 0);
    if (printcap_line_continues(q, was) != printcap_line_continues(names.data(), now)) {
        names = body;
        tried = old;
        remove_later_lp(names, leadlen, true, tried);
    }
    old = tried;
    return names;
}

} // namespace

std::string printcap_rewrite(const char* text, size_t length, const char* default_short,
                             const char* default_name, const std::string& block) {
    std::string out;
    out.reserve(length + block.size() + 16);
    old_lp_names old(text, length, block);
    bool written = false;
    // The last text line ended with a continuation backslash: LPRng joins
    // the next text line to it.
    bool joined = false;
    // Some entry came before: a line that begins with ":" or "|" adds to it.
    bool after_entry = false;
    // That entry is the package's (an old block or a marker came since the
    // last names line): lines that add to it are the old block's and go
    // with it, as does what a continuation joins to them.
    bool after_block = false;
    bool dropping = false;
    // Where in out the still open continuation backslash stands, if any,
    // and whether its line is joined to the one before.
    size_t open_backslash = std::string::npos;
    bool open_joined = false;
    size_t pos = 0;
    while (pos < length) {
        printcap_line line = printcap_line_at(text, length, pos);
        // The old block, both markers included, is never copied: the new
        // block takes the place of the first one.
        if (printcap_is_begin(text, length, line) || printcap_is_end(text, length, line)) {
            close_continuation(out, open_backslash, open_joined);
            if (!written)
                insert_block(out, block);
            written = true;
            open_backslash = std::string::npos;
            joined = false;
            after_entry = true;
            after_block = true;
            if (printcap_is_end(text, length, line)) {
                pos = line.next;
                continue;
            }
            bool marker = false;
            size_t stop = printcap_block_end(text, length, line.next, &marker);
            pos = marker ? printcap_line_at(text, length, stop).next : stop;
            continue;
        }
        pos = line.next;
        const bool has_newline = line.end < length;
        // Empty lines, lines of blanks and comments stay as they are (the
        // text outside the block is the site's, kept byte for byte); LPRng
        // carries a continuation over them.
        if (!printcap_line_is_text(text, line)) {
            out.append(text + line.start, line.end - line.start);
            if (has_newline)
                out += '\n';
            continue;
        }
        const bool adds = !joined && after_entry && printcap_line_adds_fields(text, line);
        // Only the first line of an entry holds its names.
        const bool names_line = !joined && !adds;
        const bool is_joined = joined;
        dropping = joined ? dropping : adds && after_block;
        joined = printcap_line_continues(text, line);
        if (dropping)
            continue;
        if (names_line) {
            after_entry = true;
            after_block = false;
            out += rewrite_names_line(text + line.start, line.q - line.start, text + line.q,
                                      line.end - line.q, default_short, default_name, old);
        } else {
            out.append(text + line.start, line.end - line.start);
        }
        // The backslash stands where it stood, before the same trailing
        // white space.
        open_backslash = joined ? out.size() - (line.end - line.last) - 1 : std::string::npos;
        open_joined = is_joined;
        if (has_newline)
            out += "\n";
    }
    if (!written) {
        close_continuation(out, open_backslash, open_joined);
        insert_block(out, block);
    }
    return out;
}

std::vector<printcap_parsed_entry> printcap_block_entries(const std::string& block) {
    std::vector<printcap_parsed_entry> entries;
    const char* text = block.data();
    const size_t length = block.size();
    for (size_t pos = 0; pos < length;) {
        printcap_line line = printcap_line_at(text, length, pos);
        if (line.q == line.end || text[line.q] == '#') {
            pos = line.next;
            continue;
        }
        printcap_parsed_entry entry;
        printcap_parse_entry(text, length, line.q, entry);
        pos = printcap_line_at(text, length, entry.end).next;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::string> printcap_names_of(const std::string& names) {
    std::vector<std::string> out;
    for (size_t start = 0;;) {
        size_t bar = names.find('|', start);
        out.push_back(names.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos)
            return out;
        start = bar + 1;
    }
}

bool printcap_names_clash(const char* text, size_t length, const std::string& block,
                          std::string* name, std::string* ours, std::string* theirs,
                          const char* old_text, size_t old_length) {
    // Every name with the entry it belongs to; names compare without regard
    // to case, which refuses more than LPRng would merge, never less.
    struct owner {
        std::string folded;
        const std::string* names;
        bool own;
    };
    std::vector<printcap_parsed_entry> own = printcap_block_entries(block);
    std::vector<printcap_parsed_entry> foreign = printcap_foreign_entries(text, length);
    // Foreign entries that already shared a name before the rewrite are the
    // site's own affair; a name that the rewrite makes shared is not.
    std::vector<std::string> shared_before;
    if (old_text) {
        std::vector<std::string> seen;
        for (const printcap_parsed_entry& e : printcap_foreign_entries(old_text, old_length)) {
            std::vector<std::string> mine;
            for (const std::string& n : printcap_names_of(e.names)) {
                std::string f = folded(n);
                if (std::find(seen.begin(), seen.end(), f) != seen.end())
                    shared_before.push_back(f);
                mine.push_back(f);
            }
            seen.insert(seen.end(), mine.begin(), mine.end());
        }
    }
    std::vector<owner> taken;
    auto check = [&](const printcap_parsed_entry& e, bool is_own) {
        std::vector<owner> mine;
        for (const std::string& n : printcap_names_of(e.names)) {
            std::string f = folded(n);
            if (f.empty() || f == "lp")
                continue;
            for (const owner& t : taken) {
                if (t.folded != f)
                    continue;
                if (!is_own && !t.own && (!old_text || std::find(shared_before.begin(),
                                                                 shared_before.end(),
                                                                 f) != shared_before.end()))
                    continue;
                *name = n;
                *ours = is_own || !t.own ? e.names : *t.names;
                *theirs = is_own || !t.own ? *t.names : e.names;
                return false;
            }
            mine.push_back({f, &e.names, is_own});
        }
        taken.insert(taken.end(), mine.begin(), mine.end());
        return true;
    };
    for (const printcap_parsed_entry& e : own)
        if (!check(e, true))
            return true;
    for (const printcap_parsed_entry& e : foreign)
        if (!check(e, false))
            return true;
    return false;
}

std::string printcap_old_entries(const char* text, size_t length, const char* section) {
    std::string kept;
    if (!text || !section || !*section)
        return kept;
    const std::string own[] = {section, std::string(section) + "raw",
                               std::string(section) + "remote"};
    bool inside = false;
    bool taking = false;
    for (size_t pos = 0; pos < length;) {
        printcap_line line = printcap_line_at(text, length, pos);
        pos = line.next;
        if (!inside) {
            inside = printcap_is_begin(text, length, line);
            continue;
        }
        if (printcap_is_end(text, length, line))
            break;
        std::string raw(text + line.start, line.end - line.start);
        if (line.q == line.end || text[line.q] == '#') {
            // The "#" line closes an entry.
            if (taking)
                kept += "#\n";
            taking = false;
            continue;
        }
        if (text[line.start] == '\t') {
            if (taking)
                (kept += raw) += "\n";
            continue;
        }
        // A names line "[lp|]S|N|M:": N is the entry's section name.
        std::string names = raw.substr(0, raw.find(':'));
        if (names.compare(0, 3, "lp|") == 0) {
            names.erase(0, 3);
            raw.erase(0, 3);
        }
        std::vector<std::string> parts = printcap_names_of(names);
        taking = parts.size() > 1 && (parts[1] == own[0] || parts[1] == own[1] || parts[1] == own[2]);
        if (taking)
            (kept += raw) += "\n";
    }
    if (taking)
        kept += "#\n";
    return kept;
}

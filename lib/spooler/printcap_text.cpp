#include "spooler/printcap_text.h"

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

// R begins with name, exactly, directly followed by ":" or "|".
bool names_start_with(const char* r, size_t rlen, const char* name) {
    if (!name || !*name)
        return false;
    size_t n = strlen(name);
    return rlen > n && memcmp(r, name, n) == 0 && (r[n] == ':' || r[n] == '|');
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

// The alias "lp" moves to the default configuration: it is taken out of the
// names of a foreign entry wherever it stands after the first name (the
// first place is handled by the caller).
void remove_later_lp(std::string& body, size_t names_at) {
    size_t names_end = body.find_first_of(":\\", names_at);
    if (names_end == std::string::npos)
        names_end = body.size();
    size_t first_bar = body.find('|', names_at);
    if (first_bar == std::string::npos || first_bar >= names_end)
        return;
    std::string kept(body, names_at, first_bar - names_at);
    size_t start = first_bar + 1;
    for (;;) {
        size_t bar = body.find('|', start);
        size_t stop = bar == std::string::npos || bar > names_end ? names_end : bar;
        std::string name(body, start, stop - start);
        if (support_class::stricmp(name.c_str(), "lp") != 0)
            (kept += "|") += name;
        if (stop == names_end)
            break;
        start = stop + 1;
    }
    // An entry whose only name was "lp" keeps one, as "lp:" does.
    if (kept.find_first_not_of('|') == std::string::npos)
        kept = "lp-old";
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
    while (line.q < line.end && (text[line.q] == ' ' || text[line.q] == '\b'))
        ++line.q;
    return line;
}

bool printcap_is_begin(const char* text, size_t length, const printcap_line& line) {
    return starts_ci(text, line.end, line.q, GJ_PRINTCAP_BEGIN, GJ_PRINTCAP_MARKER_LENGTH);
}

bool printcap_is_end(const char* text, size_t length, const printcap_line& line) {
    return starts_ci(text, line.end, line.q, GJ_PRINTCAP_END, GJ_PRINTCAP_MARKER_LENGTH);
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

void printcap_parse_entry(const char* text, size_t length, size_t start,
                          printcap_parsed_entry& out) {
    out = printcap_parsed_entry();
    bool first = true;
    size_t p = start;
    for (;;) {
        while (p < length && (text[p] == ' ' || text[p] == '\t' || text[p] == '\b'))
            ++p;
        if (p < length && text[p] == ':')
            ++p;
        size_t field = p;
        while (p < length && text[p] != ':' && text[p] != '\\' && text[p] != '\n')
            ++p;
        if (first) {
            out.names.assign(text + field, p - field);
            first = false;
        } else if (starts_ci(text, p, field, "lp=", 3)) {
            out.device.assign(text + field + 3, p - field - 3);
        } else if (starts_ci(text, p, field, "sd=", 3)) {
            out.spooldir.assign(text + field + 3, p - field - 3);
        }
        if (p >= length || text[p] == '\n') {
            out.end = p;
            return;
        }
        if (text[p] == '\\' || (p + 1 < length && text[p + 1] == '\\')) {
            // Continuation: the entry goes on at the next line.
            const void* nl = memchr(text + p, '\n', length - p);
            if (!nl) {
                out.end = length;
                return;
            }
            size_t newline = static_cast<size_t>(static_cast<const char*>(nl) - text);
            p = newline + 1;
            if (p >= length) {
                out.end = length;
                return;
            }
            // A comment line (such as the package's begin marker) is never
            // part of an entry: a dangling continuation ends before it.
            size_t c = p;
            while (c < length && (text[c] == ' ' || text[c] == '\t' || text[c] == '\b'))
                ++c;
            if (c < length && text[c] == '#') {
                out.end = newline;
                return;
            }
            continue;
        }
        ++p; // the ":" that ended the field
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
    while (pos < length) {
        printcap_line line = printcap_line_at(text, length, pos);
        if (printcap_is_begin(text, length, line)) {
            bool marker = false;
            size_t stop = printcap_block_end(text, length, line.next, &marker);
            pos = marker ? printcap_line_at(text, length, stop).next : stop;
            continue;
        }
        if (line.q < line.end && text[line.q] != '#') {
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

// Adds the block to the new file; a last foreign line without its newline
// gets one. open_backslash is where the last foreign entry line ended with
// a continuation backslash that no later entry line closed (LPRng carries a
// continuation over empty lines and comments, up to the next line without
// one): such an entry would take the block's first entry into itself, so
// that one backslash, and nothing else of the foreign text, goes. LPRng
// reads the foreign entry the same with or without it.
void insert_block(std::string& out, const std::string& block, size_t open_backslash) {
    if (open_backslash != std::string::npos && open_backslash < out.size() &&
        out[open_backslash] == '\\')
        out.erase(open_backslash, 1);
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    out += block;
}

} // namespace

std::string printcap_rewrite(const char* text, size_t length, const char* default_short,
                             const char* default_name, const std::string& block) {
    std::string out;
    out.reserve(length + block.size() + 16);
    bool written = false;
    bool continued = false; // the previous line ended with a backslash
    // Where in out the still open continuation backslash stands, if any.
    size_t open_backslash = std::string::npos;
    size_t pos = 0;
    while (pos < length) {
        printcap_line line = printcap_line_at(text, length, pos);
        // The old block, both markers included, is never copied: the new
        // block takes its place.
        if (printcap_is_begin(text, length, line) || printcap_is_end(text, length, line)) {
            if (!written)
                insert_block(out, block, open_backslash);
            written = true;
            open_backslash = std::string::npos;
            continued = false;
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
        const bool names_line = !continued && line.q < line.end && text[line.q] != '#' &&
                                text[line.q] != '\t' && text[line.q] != ':';
        continued = line.end > line.start && text[line.end - 1] == '\\';

        const char* q = text + line.q;
        size_t qlen = line.end - line.q;
        const char* r = q;
        size_t rlen = qlen;
        std::string body(text + line.start, line.end - line.start);
        size_t names_at = line.q - line.start; // where the names begin in body
        // ("lp|lp|..." names it twice: every one goes.)
        while (starts_ci(r, rlen, 0, "lp|", 3)) {
            r += 3;
            rlen -= 3;
            body.assign(r, rlen);
            names_at = 0;
        }
        const bool has_newline = line.end < length;
        if (qlen == 0) {
            // Empty lines and lines of blanks stay as they are: the text
            // outside the block is the site's, kept byte for byte.
            out.append(text + line.start, line.end - line.start);
            if (has_newline)
                out += '\n';
            continue;
        }
        if (rlen == 0)
            continue; // a line of the alias "lp|" alone names nothing
        if (names_start_with(r, rlen, default_short) || names_start_with(r, rlen, default_name)) {
            out += "lp|";
        } else if (r != q && *r && strchr(":|\\# \t", *r)) {
            // "lp" was the first name and what follows cannot begin one (an
            // empty name, a comment mark, a blank): without "lp" the entry
            // would lose its name or turn into a comment or a continuation,
            // so "lp" becomes "lp-old" as "lp:" does.
            out += "lp-old";
            if (*r == '#' || *r == ' ' || *r == '\t')
                out += '|';
        } else if (starts_ci(r, rlen, 0, "lp:", 3)) {
            out += "lp-old:";
            body.assign(r + 3, rlen - 3);
            names_at = std::string::npos;
        }
        if (names_line && names_at != std::string::npos)
            remove_later_lp(body, names_at);
        out += body;
        if (text[line.q] != '#')
            open_backslash = continued ? out.size() - 1 : std::string::npos;
        if (has_newline)
            out += "\n";
    }
    if (!written)
        insert_block(out, block, open_backslash);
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
                          std::string* name, std::string* ours, std::string* theirs) {
    // Every name with the entry it belongs to; names compare without regard
    // to case, which refuses more than LPRng would merge, never less.
    struct owner {
        std::string folded;
        const std::string* names;
    };
    std::vector<printcap_parsed_entry> own = printcap_block_entries(block);
    std::vector<printcap_parsed_entry> foreign = printcap_foreign_entries(text, length);
    auto fold = [](const std::string& n) {
        std::string f = n;
        for (char& c : f)
            c = static_cast<char>(support_class::ascii_tolower(static_cast<unsigned char>(c)));
        return f;
    };
    std::vector<owner> taken;
    auto check = [&](const printcap_parsed_entry& e, bool is_own) {
        std::vector<owner> mine;
        for (const std::string& n : printcap_names_of(e.names)) {
            std::string f = fold(n);
            if (f.empty() || f == "lp")
                continue;
            for (const owner& t : taken) {
                if (t.folded == f) {
                    *name = n;
                    *ours = is_own ? e.names : *t.names;
                    *theirs = is_own ? *t.names : e.names;
                    return false;
                }
            }
            mine.push_back({f, &e.names});
        }
        // Foreign entries that share a name among themselves are the
        // site's own affair.
        if (is_own)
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

// The ini writers: the text form, the packed form and the binary form. Every
// file goes through the safe writer, so a failed write leaves the old file.
#include <cstdio>
#include <cstring>
#include <new>

#include "errors.h"
#include "inifile.h"
#include "os.h"
#include "safe_file.h"
#include "support.h"

namespace {

// The reader ends a line at these bytes; LF inside a quoted text has an
// escape, the others have none and cannot be written.
bool is_unwritable(char c) {
    return c == '\r' || c == '\f';
}
bool has_line_end(const char* t) {
    for (; *t; ++t)
        if (*t == '\n' || is_unwritable(*t))
            return true;
    return false;
}
bool has_unwritable(const char* t) {
    for (; *t; ++t)
        if (is_unwritable(*t))
            return true;
    return false;
}

// A name fit for the log line (it may be the very text that was refused):
// control bytes and bytes above ASCII are shown as \xNN.
std::string loggable(const char* name) {
    std::string out;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c; ++c) {
        if (*c < 0x20 || *c >= 0x7f || *c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", *c);
            out += hex;
        } else {
            out += static_cast<char>(*c);
        }
    }
    return out;
}

// A section name the reader gives back unchanged from "[" name "]": it runs
// to the first "]", a ";" starts a comment, a line end ends the line.
bool section_name_readable(const char* name) {
    return !has_line_end(name) && !std::strpbrk(name, "];");
}

// An item name the reader gives back unchanged from name "=": it runs to the
// first "=" and loses blanks at either end; a line that begins with "[" or
// ";" is a section header or a comment.
bool item_name_readable(const char* name) {
    size_t n = std::strlen(name);
    if (n > 0 && (name[0] == ' ' || name[0] == '[' || name[n - 1] == ' '))
        return false;
    return !has_line_end(name) && !std::strpbrk(name, "=;");
}

void put_quoted(std::string& out, const char* t) {
    out += '"';
    for (; *t; ++t) {
        if (*t == '\n')
            out += "\\n";
        else if (*t == '"')
            out += "\\\"";
        else if (*t == '\\')
            out += "\\\\";
        else
            out += *t;
    }
    out += '"';
}

// An unquoted text that the reader would not give back as it is: one with a
// separator or comment sign, a leading quote, blanks at either end or a byte
// that starts a packed run.
bool needs_quotes(const char* t) {
    size_t n = std::strlen(t);
    if (n == 0)
        return false;
    if (t[0] == '"' || t[0] == ' ' || t[n - 1] == ' ')
        return true;
    for (const char* c = t; *c; ++c)
        if (*c == ',' || *c == ';' || *c == 0x01 || *c == 0x02 || *c == 0x06)
            return true;
    return false;
}

// True when the reader would turn the text back (uncryptstring works on a
// copy: it empties a text that fails).
bool is_scrambled_form(const char* t) {
    std::string copy(t);
    return support_object && support_object->uncryptstring(&copy[0]) == 0;
}

// Text form of one parameter. A value that was read scrambled is scrambled
// again when it is the item's last parameter (the only place the reader
// turns it back), so that neither the plain text reaches the file nor its
// commas split it; in any other place it is written quoted.
void put_param(std::string& out, const iniparam* p, bool first) {
    const char* t = p->get_text();
    bool last = !p->get_next();
    if (p->is_scrambled() && last && support_object) {
        if (const char* scrambled = support_object->cryptstring(t)) {
            put_quoted(out, scrambled);
            return;
        }
    }
    // An empty last parameter after a comma would read back as no parameter.
    const bool empty_after_comma = !*t && last && !first;
    if (p->is_quoted() || p->is_scrambled() || needs_quotes(t) || empty_after_comma)
        put_quoted(out, t);
    else
        out += t;
    // A plain text with the scrambled mark that is no scrambled form, last
    // on its line, would be unscrambled by the reader and come back empty: a
    // comma ends it instead of the line end, and the reader drops the empty
    // parameter after it. A complete scrambled form stays as it is: that is
    // how ini_class::add_param_crypt stores a value for the file.
    if (last && !p->is_scrambled() && t[0] == '$' && t[1] == '&' && !is_scrambled_form(t))
        out += ',';
}

// The value of a parameter that the packed form may store as a number: an
// unquoted text that is exactly the decimal form of 0..65535. Texts of
// digits and dashes ("2026-03-09") and numbers with leading zeros stay text.
long packable_value(const iniparam* p) {
    if (p->is_quoted() || p->is_scrambled())
        return -1;
    long v = p->get_int();
    if (v < 0 || v > 65535)
        return -1;
    char canonical[16];
    std::snprintf(canonical, sizeof canonical, "%ld", v);
    return std::strcmp(canonical, p->get_text()) == 0 ? v : -1;
}

// An even number (0..254) of the characters 0-9 and a-f.
bool is_hex_run(const char* t) {
    size_t n = std::strlen(t);
    if (n % 2 != 0 || n > 254)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (!((t[i] >= '0' && t[i] <= '9') || (t[i] >= 'a' && t[i] <= 'f')))
            return false;
    return true;
}

int hex_value(char c) {
    return c <= '9' ? c - '0' : c - 'a' + 10;
}

// Packed form of one item's parameters: one run of bytes or words when every
// value fits, else parameter by parameter with hex texts as 0x06 runs.
void put_packed_params(std::string& out, const iniitem* item) {
    long count = 0;
    long max_value = 0;
    for (const iniparam* p = item->get_first_param(); p; p = p->get_next()) {
        long v = packable_value(p);
        ++count;
        if (v < 0)
            max_value = -1;
        else if (max_value >= 0 && v > max_value)
            max_value = v;
    }
    if (count >= 1 && count <= 255 && max_value >= 0 && max_value <= 255) {
        out += '\x01';
        out += static_cast<char>(count);
        for (const iniparam* p = item->get_first_param(); p; p = p->get_next())
            out += static_cast<char>(p->get_int());
        return;
    }
    if (count >= 1 && count <= 65535 && max_value >= 0) {
        out += '\x02';
        out += static_cast<char>(count >> 8);
        out += static_cast<char>(count & 0xFF);
        for (const iniparam* p = item->get_first_param(); p; p = p->get_next()) {
            long v = p->get_int();
            out += static_cast<char>(v >> 8);
            out += static_cast<char>(v & 0xFF);
        }
        return;
    }
    for (const iniparam* p = item->get_first_param(); p; p = p->get_next()) {
        if (p != item->get_first_param())
            out += ',';
        const char* t = p->get_text();
        if (!p->is_quoted() && !p->is_scrambled() && is_hex_run(t)) {
            size_t n = std::strlen(t) / 2;
            out += '\x06';
            out += static_cast<char>(n);
            for (size_t i = 0; i < n; ++i)
                out += static_cast<char>(hex_value(t[2 * i]) << 4 | hex_value(t[2 * i + 1]));
        } else {
            put_param(out, p, p == item->get_first_param());
        }
    }
}

// Comment lines a tree kept from its file (each ends in a line feed; none
// holds a line end of its own).
void put_comment(std::string& out, const char* comment) {
    if (comment)
        out += comment;
}

} // namespace

int inifile::format(std::string& out, int packed) const {
    out.clear();
    try {
        for (const inisection* s = first_section_; s; s = s->get_next()) {
            if (!section_name_readable(s->get_name())) {
                os_object->printerror("inifile::write: the name of section %s cannot be read back",
                                      loggable(s->get_name()).c_str());
                return ERR_INVALID;
            }
            out += '\n';
            put_comment(out, s->get_comment());
            out += '[';
            out += s->get_name();
            out += "]\n";
            for (const iniitem* item = s->get_first_item(); item; item = item->get_next()) {
                if (!item_name_readable(item->get_name())) {
                    os_object->printerror(
                        "inifile::write: the name of item %s of section %s cannot be read back",
                        loggable(item->get_name()).c_str(), loggable(s->get_name()).c_str());
                    return ERR_INVALID;
                }
                bool bad = false;
                for (const iniparam* p = item->get_first_param(); p && !bad; p = p->get_next())
                    bad = p->is_quoted() || p->is_scrambled() ? has_unwritable(p->get_text())
                                                              : has_line_end(p->get_text());
                if (bad) {
                    os_object->printerror(
                        "inifile::write: line break in item %s of section %s cannot be written",
                        loggable(item->get_name()).c_str(), loggable(s->get_name()).c_str());
                    return ERR_INVALID;
                }
                put_comment(out, item->get_comment());
                out += item->get_name();
                out += '=';
                if (packed) {
                    put_packed_params(out, item);
                } else {
                    for (const iniparam* p = item->get_first_param(); p; p = p->get_next()) {
                        if (p != item->get_first_param())
                            out += ',';
                        put_param(out, p, p == item->get_first_param());
                    }
                }
                out += '\n';
            }
        }
        put_comment(out, trailing_comment_);
    } catch (const std::bad_alloc&) {
        out.clear();
        return ERR_NO_MEMORY;
    }
    return 0;
}

// Replaces path with the bytes; a new file gets 0644, an existing one keeps
// its permission bits and, where the process may, its owner and group (as
// rewriting it in place did), unless a mode is given. Both come from the file
// itself: a link at path is replaced by a file of the defaults.
int inifile::write_bytes(const char* path, const std::string& bytes, int mode) {
    safe_file_writer out;
    int rc = mode >= 0 ? out.open(path, static_cast<mode_t>(mode)) : out.open_replacing(path, 0644);
    if (rc != 0) {
        os_object->printerror("inifile::write: could not open output file");
        os_object->printlogfile("%s", path);
        return ERR_CANNOT_OPEN;
    }
    if (out.write(bytes.data(), bytes.size()) != 0 || out.commit() != 0) {
        os_object->printerror("inifile::write: could not write output file");
        os_object->printlogfile("%s", path);
        return ERR_SYSCALL;
    }
    return 0;
}

int inifile::write(const char* path, int packed, int mode) {
    std::string bytes;
    if (int rc = format(bytes, packed))
        return rc;
    return write_bytes(path, bytes, mode);
}

int inifile::write_binary(const char* path, int mode) {
    std::string bytes;
    if (int rc = format(bytes, 1))
        return rc;
    uint32_t sum = support_class::checksum(bytes.data(), bytes.size());
    try {
        for (char& c : bytes)
            c = static_cast<char>(~static_cast<unsigned char>(c));
        for (int k = 0; k < 4; ++k)
            bytes += static_cast<char>(sum >> (8 * k) & 0xFF);
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    }
    return write_bytes(path, bytes, mode);
}

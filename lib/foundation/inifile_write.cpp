// The ini writers: the text form, the packed form and the binary form. Every
// file goes through the safe writer, so a failed write leaves the old file.
#include <sys/stat.h>
#include <unistd.h>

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

// A name fit for the log line (it may be the very text that was refused).
const char* loggable(const char* name) {
    return has_line_end(name) ? "?" : name;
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

// Text form of one parameter.
void put_param(std::string& out, const iniparam* p) {
    if (p->is_quoted())
        put_quoted(out, p->get_text());
    else
        out += p->get_text();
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
        long v = p->get_int();
        ++count;
        if (v < 0 || v > 65535)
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
        if (!p->is_quoted() && is_hex_run(t)) {
            size_t n = std::strlen(t) / 2;
            out += '\x06';
            out += static_cast<char>(n);
            for (size_t i = 0; i < n; ++i)
                out += static_cast<char>(hex_value(t[2 * i]) << 4 | hex_value(t[2 * i + 1]));
        } else {
            put_param(out, p);
        }
    }
}

} // namespace

int inifile::format(std::string& out, int packed) const {
    out.clear();
    try {
        for (const inisection* s = first_section_; s; s = s->get_next()) {
            if (has_line_end(s->get_name())) {
                os_object->printerror("inifile::write: line break in the name of section %s",
                                      loggable(s->get_name()));
                return ERR_INVALID;
            }
            out += "\n[";
            out += s->get_name();
            out += "]\n";
            for (const iniitem* item = s->get_first_item(); item; item = item->get_next()) {
                bool bad = has_line_end(item->get_name());
                for (const iniparam* p = item->get_first_param(); p && !bad; p = p->get_next())
                    bad = p->is_quoted() ? has_unwritable(p->get_text())
                                         : has_line_end(p->get_text());
                if (bad) {
                    os_object->printerror(
                        "inifile::write: line break in item %s of section %s cannot be written",
                        loggable(item->get_name()), loggable(s->get_name()));
                    return ERR_INVALID;
                }
                out += item->get_name();
                out += '=';
                if (packed) {
                    put_packed_params(out, item);
                } else {
                    for (const iniparam* p = item->get_first_param(); p; p = p->get_next()) {
                        if (p != item->get_first_param())
                            out += ',';
                        put_param(out, p);
                    }
                }
                out += '\n';
            }
        }
    } catch (const std::bad_alloc&) {
        out.clear();
        return ERR_NO_MEMORY;
    }
    return 0;
}

// Replaces path with the bytes; a new file gets 0644, an existing one keeps
// its permission bits and, where the process may, its owner and group (as
// rewriting it in place did), unless a mode is given.
int inifile::write_bytes(const char* path, const std::string& bytes, int mode) {
    mode_t m = 0644;
    struct stat st;
    bool keep_old = false;
    if (mode >= 0)
        m = static_cast<mode_t>(mode);
    else if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
        m = st.st_mode & 07777;
        keep_old = true;
    }
    safe_file_writer out;
    if (out.open(path, m) != 0) {
        os_object->printerror("inifile::write: could not open output file");
        os_object->printlogfile("%s", path);
        return ERR_CANNOT_OPEN;
    }
    if (keep_old && (st.st_uid != geteuid() || st.st_gid != getegid()))
        out.try_owner(st.st_uid, st.st_gid);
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

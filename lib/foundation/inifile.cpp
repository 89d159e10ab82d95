// Ini tree nodes, reading a file and the parser of the text form (packed runs
// included). The writers are in inifile_write.cpp.
#include "inifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "errors.h"
#include "os.h"
#include "support.h"

namespace {

// Texts that nobody set yet point here; they are never written through.
const char empty_text[] = "";

// Owned heap copy of a text, or null when memory runs out.
char* copy_text(const char* text) {
    if (!text)
        text = "";
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// Replaces a node's text with an owned copy; the old one is freed when owned.
int replace_text(const char*& field, int& owned, const char* text) {
    char* copy = copy_text(text);
    if (!copy)
        return ERR_NO_MEMORY;
    if (owned)
        std::free(const_cast<char*>(field));
    field = copy;
    owned = 1;
    return 0;
}

// Deletes every node of a list (the nodes do not follow their own links).
template <class T> void delete_list(T*& head) {
    while (head) {
        T* next = head->get_next();
        delete head;
        head = next;
    }
}

// support_class::stricmp(a, b) == 0, inline for the lookups by name, which
// compare every name of a list: bytes that differ are alike only as the two
// cases of one ASCII letter.
inline bool same_name(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const unsigned char x = static_cast<unsigned char>(*a);
        const unsigned char y = static_cast<unsigned char>(*b);
        if (x == y) {
            if (x == 0)
                return true;
            continue;
        }
        const unsigned char lower = static_cast<unsigned char>(x | 0x20);
        if (lower != (y | 0x20) || lower < 'a' || lower > 'z')
            return false;
    }
}

void release_text(const char*& field, int& owned) {
    if (owned)
        std::free(const_cast<char*>(field));
    field = empty_text;
    owned = 0;
}

} // namespace

// ---------------------------------------------------------------- iniparam

iniparam::iniparam() : text_(empty_text), next_(nullptr), quoted_(0), owned_(0), scrambled_(0) {}

iniparam::~iniparam() {
    if (support_object)
        support_object->mark_stack("iniparam::~iniparam");
    release_text(text_, owned_);
}

int iniparam::set_text(const char* text) {
    int rc = replace_text(text_, owned_, text);
    if (rc == 0) {
        quoted_ = 1;
        scrambled_ = 0;
    }
    return rc;
}

int iniparam::set_int(long value) {
    // %ld never uses the locale's grouping or digits.
    char number[32];
    std::snprintf(number, sizeof number, "%ld", value);
    int rc = set_text(number);
    if (rc == 0)
        quoted_ = 0;
    return rc;
}

long iniparam::get_int() const {
    // One pass that reads as strtol does: an optional "-", the digits up to
    // the first other character, held at LONG_MAX or LONG_MIN when the
    // number is too large. The rest must hold only digits and "-" as well.
    const char* p = text_ ? text_ : "";
    const bool negative = *p == '-';
    if (negative)
        ++p;
    if (!(*p >= '0' && *p <= '9'))
        return -1; // no number at all
    const unsigned long limit =
        negative ? static_cast<unsigned long>(LONG_MAX) + 1 : static_cast<unsigned long>(LONG_MAX);
    unsigned long magnitude = 0;
    bool too_large = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const unsigned long digit = static_cast<unsigned long>(*p - '0');
        if (magnitude > (limit - digit) / 10)
            too_large = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    for (; *p; ++p)
        if (!(*p >= '0' && *p <= '9') && *p != '-')
            return -1;
    if (too_large)
        return negative ? LONG_MIN : LONG_MAX;
    if (negative)
        return magnitude == limit ? LONG_MIN : -static_cast<long>(magnitude);
    return static_cast<long>(magnitude);
}

// ----------------------------------------------------------------- iniitem

iniitem::iniitem()
    : ordinal_(0), name_(empty_text), next_(nullptr), first_param_(nullptr), owned_(0),
      comment_(nullptr) {}

iniitem::~iniitem() {
    delete_list(first_param_);
    release_text(name_, owned_);
    std::free(comment_);
}

int iniitem::set_name(const char* text) {
    return replace_text(name_, owned_, text);
}

// -------------------------------------------------------------- inisection

inisection::inisection()
    : name_(empty_text), next_(nullptr), children_(nullptr), first_item_(nullptr), owned_(0),
      comment_(nullptr) {}

inisection::~inisection() {
    delete_list(first_item_);
    delete_list(children_);
    release_text(name_, owned_);
    std::free(comment_);
}

int inisection::set_name(const char* text) {
    return replace_text(name_, owned_, text);
}

iniitem* inisection::find_item(const char* name) const {
    for (iniitem* item = first_item_; item; item = item->next_)
        if (same_name(item->name_, name))
            return item;
    return nullptr;
}

// ----------------------------------------------------------------- inifile

inifile::inifile()
    : first_section_(nullptr), buffer_(nullptr), plain_heap_(0), length_(0), keep_comments_(0),
      trailing_comment_(nullptr) {
    hex_buffer_[0] = 0;
}

inifile::~inifile() {
    clear();
}

void inifile::clear() {
    delete_list(first_section_);
    // A tree that outlives the support object (a static owner destroyed at
    // exit) leaves its buffer to the process's end.
    if (buffer_ && plain_heap_)
        std::free(buffer_);
    else if (buffer_ && support_object)
        support_object->memfree(buffer_);
    buffer_ = nullptr;
    plain_heap_ = 0;
    length_ = 0;
    std::free(trailing_comment_);
    trailing_comment_ = nullptr;
}

inisection* inifile::find_section(const char* name) const {
    for (inisection* s = first_section_; s; s = s->next_)
        if (same_name(s->name_, name))
            return s;
    return nullptr;
}

int inifile::open(const char* path, int options) {
    clear();
    keep_comments_ = (options & INI_OPEN_KEEP_COMMENTS) != 0;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | (options & INI_OPEN_NO_LINK ? O_NOFOLLOW : 0));
    if (fd < 0)
        return ERR_CANNOT_OPEN;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ERR_CANNOT_OPEN;
    }
    if (st.st_size >= INT_MAX - 256) {
        os_object->printerror("infile::open: could not alloc input buffer");
        ::close(fd);
        return ERR_NO_MEMORY;
    }
    int size = static_cast<int>(st.st_size);
    if (options & INI_OPEN_PLAIN_HEAP) {
        buffer_ = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size) + 1));
        plain_heap_ = 1;
    } else {
        buffer_ = static_cast<unsigned char*>(
            support_object->memalloc(size + 1, "inifile::open(buffer)"));
    }
    if (!buffer_) {
        os_object->printerror("infile::open: could not alloc input buffer");
        ::close(fd);
        return ERR_NO_MEMORY;
    }
    int got = 0;
    bool read_failed = false;
    while (got < size) {
        ssize_t r = ::read(fd, buffer_ + got, static_cast<size_t>(size - got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            read_failed = true;
        if (r <= 0)
            break;
        got += static_cast<int>(r);
    }
    ::close(fd);
    if (read_failed) {
        clear();
        return ERR_CANNOT_OPEN;
    }
    length_ = got; // a file that shrank while being read is parsed as it was read

    if (length_ > 0 && buffer_[0] != 0xF5 && damaged_binary_start()) {
        os_object->printerror("inifile::open: wrong crc");
        return ERR_NOT_FOUND;
    }
    if (length_ > 0 && buffer_[0] == 0xF5) {
        // Binary form: inverted content followed by its checksum, LSB first.
        if (length_ < 4) {
            os_object->printerror("inifile::open: wrong crc");
            return ERR_NOT_FOUND;
        }
        length_ -= 4;
        const unsigned char* c = buffer_ + length_;
        uint32_t stored = static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 |
                          static_cast<uint32_t>(c[2]) << 16 | static_cast<uint32_t>(c[3]) << 24;
        for (int i = 0; i < length_; ++i)
            buffer_[i] = static_cast<unsigned char>(~buffer_[i]);
        if (support_class::checksum(buffer_, static_cast<size_t>(length_)) != stored) {
            os_object->printerror("inifile::open: wrong crc");
            return ERR_NOT_FOUND;
        }
    }
    buffer_[length_] = 0;
    return parse();
}

// A binary file whose first byte was damaged would read as a text file
// without a single section: it is told by its second byte (an inverted "[")
// and by its checksum, which holds when the first byte is the line feed that
// every written file begins with.
bool inifile::damaged_binary_start() const {
    if (length_ < 6 || buffer_[1] != static_cast<unsigned char>(~'['))
        return false;
    const int content = length_ - 4;
    const unsigned char* c = buffer_ + content;
    uint32_t stored = static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 |
                      static_cast<uint32_t>(c[2]) << 16 | static_cast<uint32_t>(c[3]) << 24;
    std::string restored(reinterpret_cast<const char*>(buffer_), static_cast<size_t>(content));
    for (char& b : restored)
        b = static_cast<char>(~static_cast<unsigned char>(b));
    restored[0] = '\n';
    return support_class::checksum(restored.data(), restored.size()) == stored;
}

namespace {

bool is_line_end(unsigned char c) {
    return c == '\n' || c == '\r' || c == '\f' || c == 0;
}

// The characters that end a run of plain text in some state of the parser,
// one bit per kind. Each state skips the characters outside its stop set in
// one tight loop; every stop set holds the line ends, so a loop always ends
// at the latest on the terminator after the content.
enum : unsigned char {
    CH_LINE_END = 1,
    CH_SEMICOLON = 2,
    CH_CLOSE_BRACKET = 4,
    CH_EQUALS = 8,
    CH_COMMA = 16,
    CH_PACKED = 32, // 0x01, 0x02 and 0x06 start a packed run
    CH_BACKSLASH = 64,
    CH_QUOTE = 128,
};

struct char_classes {
    unsigned char bits[256];
    constexpr char_classes() : bits() {
        bits[static_cast<unsigned char>('\n')] = CH_LINE_END;
        bits[static_cast<unsigned char>('\r')] = CH_LINE_END;
        bits[static_cast<unsigned char>('\f')] = CH_LINE_END;
        bits[0] = CH_LINE_END;
        bits[static_cast<unsigned char>(';')] = CH_SEMICOLON;
        bits[static_cast<unsigned char>(']')] = CH_CLOSE_BRACKET;
        bits[static_cast<unsigned char>('=')] = CH_EQUALS;
        bits[static_cast<unsigned char>(',')] = CH_COMMA;
        bits[0x01] = CH_PACKED;
        bits[0x02] = CH_PACKED;
        bits[0x06] = CH_PACKED;
        bits[static_cast<unsigned char>('\\')] = CH_BACKSLASH;
        bits[static_cast<unsigned char>('"')] = CH_QUOTE;
    }
};
constexpr char_classes char_class;

const unsigned char comment_stops = CH_LINE_END;
const unsigned char section_name_stops = CH_LINE_END | CH_SEMICOLON | CH_CLOSE_BRACKET;
const unsigned char item_name_stops = CH_LINE_END | CH_SEMICOLON | CH_EQUALS;
const unsigned char param_stops = CH_LINE_END | CH_SEMICOLON | CH_COMMA | CH_PACKED;
const unsigned char quoted_stops = CH_LINE_END | CH_BACKSLASH | CH_QUOTE;
const unsigned char after_quote_stops = CH_LINE_END | CH_SEMICOLON | CH_COMMA;

// The index of the first character from i on that is in the stop set.
inline int skip_to(const unsigned char* text, int i, unsigned char stops) {
    while (!(char_class.bits[text[i]] & stops))
        ++i;
    return i;
}

// As skip_to for a name or unquoted text: end is moved one past the last
// character of the run that is not a blank.
inline int skip_text(const unsigned char* text, int i, unsigned char stops, int& end) {
    for (unsigned char c = text[i]; !(char_class.bits[c] & stops); c = text[++i])
        if (c != ' ')
            end = i + 1;
    return i;
}

enum parse_state {
    AT_LINE_START,
    IN_COMMENT,
    IN_LINE_COMMENT, // a whole-line comment that is kept
    IN_SECTION_NAME,
    IN_ITEM_NAME,
    BEFORE_PARAM, // blanks after "=" or "," are skipped
    IN_PARAM,     // unquoted text
    IN_QUOTED,
    IN_ESCAPE,   // the character after a backslash inside quotes
    AFTER_QUOTE, // ignored up to the next "," or line end
};

// Resolves \" \\ and \n in place; any other pair keeps the backslash and
// loses the character after it.
void un_backslash(char* text) {
    char* out = text;
    for (const char* in = text; *in; ++in) {
        if (*in != '\\' || in[1] == 0) {
            *out++ = *in;
            continue;
        }
        char next = *++in;
        if (next == '"' || next == '\\') {
            *out++ = next;
        } else if (next == 'n') {
            *out++ = '\n';
        } else {
            os_object->printerror("inifile::un_backslash: unknown sequence \\%c", next);
            *out++ = '\\';
        }
    }
    *out = 0;
}

// The scrambled last parameter of a line is turned back in place; a value
// that fails its check reads as the empty text. True when it was scrambled
// and is now its plain text.
bool unscramble_last(char* text) {
    return text[0] == '$' && text[1] == '&' && support_object->uncryptstring(text) == 0;
}

} // namespace

// Scans buffer_[0..length_] (the terminator included, which ends the last
// line) and builds the tree.
int inifile::parse() {
    char* buf = reinterpret_cast<char*>(buffer_);
    const unsigned char* ubuf = buffer_;
    const int length = length_;

    inisection* section = nullptr;
    inisection* last_section = nullptr;
    iniitem* item = nullptr;
    iniitem* last_item = nullptr;
    iniparam* param = nullptr;  // the parameter being read
    bool param_pending = false; // a "," was read; the next one is not made yet
    int ordinal = 256;
    int start = 0; // start of the name or text being read
    int end = 0;   // one past its last non-blank character
    parse_state state = AT_LINE_START;
    bool escaped = false; // the quoted text being read holds a backslash
    // Whole-line comments kept since the last node, one "\n" after each.
    std::string comments;
    // Gives the kept comments to a new node; false when out of memory.
    auto take_comments = [&](char*& field) -> bool {
        if (comments.empty())
            return true;
        field = copy_text(comments.c_str());
        comments.clear();
        return field != nullptr;
    };

    // Makes the next parameter of the current item; false when out of memory.
    auto add_param = [&]() -> bool {
        iniparam* p = ini_new_node<iniparam>();
        if (!p)
            return false;
        if (param)
            param->next_ = p;
        else
            item->first_param_ = p;
        param = p;
        return true;
    };
    // The parameter being read, made now when a "," left it pending.
    auto current_param = [&]() -> bool {
        if (!param_pending)
            return true;
        param_pending = false;
        return add_param();
    };
    // Next packed value: the first fills the current parameter.
    auto packed_value = [&](bool first, long value) -> int {
        if (!first && !add_param())
            return ERR_NO_MEMORY;
        return param->set_int(value);
    };
    auto need = [&](int at, long count) { return static_cast<long>(at) + count <= length; };

    int i = 0;
    while (i <= length) {
        unsigned char c = ubuf[i];
        switch (state) {
        case AT_LINE_START:
            if (c == ' ' || is_line_end(c)) {
                ++i;
            } else if (c == '[') {
                inisection* s = ini_new_node<inisection>();
                if (!s)
                    return ERR_NO_MEMORY;
                if (last_section)
                    last_section->next_ = s;
                else
                    first_section_ = s;
                last_section = section = s;
                last_item = nullptr;
                if (!take_comments(s->comment_))
                    return ERR_NO_MEMORY;
                start = ++i;
                state = IN_SECTION_NAME;
            } else if (c == ';') {
                start = i++;
                state = keep_comments_ ? IN_LINE_COMMENT : IN_COMMENT;
            } else {
                start = end = i;
                state = IN_ITEM_NAME; // this character is read again there
            }
            break;

        case IN_COMMENT:
            i = skip_to(ubuf, i, comment_stops) + 1;
            state = AT_LINE_START;
            break;

        case IN_LINE_COMMENT:
            i = skip_to(ubuf, i, comment_stops);
            try {
                comments.append(buf + start, static_cast<size_t>(i - start));
                comments += '\n';
            } catch (const std::bad_alloc&) {
                return ERR_NO_MEMORY;
            }
            state = AT_LINE_START;
            ++i;
            break;

        case IN_SECTION_NAME:
            i = skip_to(ubuf, i, section_name_stops);
            c = ubuf[i];
            if (is_line_end(c)) {
                state = AT_LINE_START; // no "]": the section keeps the empty name
            } else if (c == ';') {
                state = IN_COMMENT;
            } else if (c == ']') {
                buf[i] = 0;
                section->name_ = buf + start;
                state = IN_COMMENT; // whatever follows "]" on the line is ignored
            }
            ++i;
            break;

        case IN_ITEM_NAME:
            i = skip_text(ubuf, i, item_name_stops, end);
            c = ubuf[i];
            if (is_line_end(c)) {
                state = AT_LINE_START; // a line without "=" is ignored
                ++i;
            } else if (c == ';') {
                state = IN_COMMENT;
                ++i;
            } else if (c == '=') {
                if (!section)
                    return ERR_INVALID;
                iniitem* it = ini_new_node<iniitem>();
                if (!it)
                    return ERR_NO_MEMORY;
                buf[end] = 0;
                it->name_ = buf + start;
                it->ordinal_ = ordinal++;
                if (last_item)
                    last_item->next_ = it;
                else
                    section->first_item_ = it;
                last_item = item = it;
                if (!take_comments(it->comment_))
                    return ERR_NO_MEMORY;
                param = nullptr;
                param_pending = false;
                if (!add_param())
                    return ERR_NO_MEMORY;
                state = BEFORE_PARAM;
                ++i;
            } else {
                if (c != ' ')
                    end = i + 1;
                ++i;
            }
            break;

        case BEFORE_PARAM:
        case IN_PARAM:
            if (state == IN_PARAM) {
                i = skip_text(ubuf, i, param_stops, end);
                c = ubuf[i];
            }
            if (c == 0x01 || c == 0x02 || c == 0x06) {
                // Packed run: the values replace the parameter being read.
                if (!current_param())
                    return ERR_NO_MEMORY;
                if (c == 0x01) {
                    if (!need(i, 2) || !need(i, 2L + ubuf[i + 1]))
                        return 0; // cut short by the end of the content
                    int n = ubuf[i + 1];
                    for (int k = 0; k < n; ++k)
                        if (int rc = packed_value(k == 0, ubuf[i + 2 + k]))
                            return rc;
                    i += 2 + n + 1; // the byte after the run is skipped unseen
                    state = AT_LINE_START;
                } else if (c == 0x02) {
                    if (!need(i, 3))
                        return 0;
                    int n = ubuf[i + 1] << 8 | ubuf[i + 2];
                    if (!need(i, 3L + 2L * n))
                        return 0;
                    for (int k = 0; k < n; ++k) {
                        long v = ubuf[i + 3 + 2 * k] << 8 | ubuf[i + 4 + 2 * k];
                        if (int rc = packed_value(k == 0, v))
                            return rc;
                    }
                    i += 3 + 2 * n + 1;
                    state = AT_LINE_START;
                } else {
                    if (!need(i, 2))
                        return 0;
                    int n = ubuf[i + 1];
                    if (n > 127) {
                        // Two digits a byte would not fit the 255-character text.
                        os_object->printerror(
                            "inifile::open: packed hex run of %d bytes is too long", n);
                        return ERR_INVALID;
                    }
                    if (!need(i, 2L + n))
                        return 0;
                    static const char digits[] = "0123456789abcdef";
                    for (int k = 0; k < n; ++k) {
                        unsigned char b = ubuf[i + 2 + k];
                        hex_buffer_[2 * k] = digits[b >> 4];
                        hex_buffer_[2 * k + 1] = digits[b & 15];
                    }
                    hex_buffer_[2 * n] = 0;
                    if (param->set_text(hex_buffer_))
                        return ERR_NO_MEMORY;
                    i += 2 + n;
                    if (i <= length && ubuf[i] == ',') {
                        param_pending = true;
                        state = BEFORE_PARAM;
                    } else {
                        state = AT_LINE_START;
                    }
                    ++i;
                }
                break;
            }
            if (state == BEFORE_PARAM) {
                if (c == ' ') {
                    ++i;
                } else if (is_line_end(c) || c == ';') {
                    // A pending parameter (empty, after a last ",") is dropped.
                    param_pending = false;
                    state = c == ';' ? IN_COMMENT : AT_LINE_START;
                    ++i;
                } else if (c == ',') {
                    if (!current_param())
                        return ERR_NO_MEMORY;
                    param_pending = true; // the empty one stays
                    ++i;
                } else if (c == '"') {
                    if (!current_param())
                        return ERR_NO_MEMORY;
                    start = ++i;
                    escaped = false;
                    state = IN_QUOTED;
                } else {
                    if (!current_param())
                        return ERR_NO_MEMORY;
                    start = i;
                    end = ++i;
                    state = IN_PARAM;
                }
                break;
            }
            // IN_PARAM
            if (c == ',' || c == ';' || is_line_end(c)) {
                bool last = c != ',';
                parse_state next = c == ',' ? BEFORE_PARAM : c == ';' ? IN_COMMENT : AT_LINE_START;
                buf[end] = 0;
                if (last)
                    param->scrambled_ = unscramble_last(buf + start) ? 1 : 0;
                param->text_ = buf + start;
                param_pending = c == ',';
                state = next;
            } else if (c != ' ') {
                end = i + 1;
            }
            ++i;
            break;

        case IN_QUOTED:
        case IN_ESCAPE:
            if (state == IN_QUOTED) {
                i = skip_to(ubuf, i, quoted_stops);
                c = ubuf[i];
            }
            if (is_line_end(c)) {
                state = AT_LINE_START; // no closing quote: the parameter stays empty
            } else if (state == IN_ESCAPE) {
                state = IN_QUOTED;
            } else if (c == '\\') {
                state = IN_ESCAPE;
                escaped = true;
            } else if (c == '"') {
                buf[i] = 0;
                if (escaped)
                    un_backslash(buf + start);
                param->text_ = buf + start;
                param->quoted_ = 1;
                state = AFTER_QUOTE;
            }
            ++i;
            break;

        case AFTER_QUOTE:
            i = skip_to(ubuf, i, after_quote_stops);
            c = ubuf[i];
            if (c == ',') {
                param_pending = true;
                state = BEFORE_PARAM;
            } else if (is_line_end(c) || c == ';') {
                param->scrambled_ = unscramble_last(const_cast<char*>(param->text_)) ? 1 : 0;
                state = c == ';' ? IN_COMMENT : AT_LINE_START;
            }
            ++i;
            break;
        }
    }
    return take_comments(trailing_comment_) ? 0 : ERR_NO_MEMORY;
}

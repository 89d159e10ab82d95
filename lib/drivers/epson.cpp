// epson_class: control dispatch, remote mode, ink levels, nozzle check and
// head cleaning.
#include "drivers/epson.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "drivers/epson_commands.h"
#include "drivers/ieee.h"
#include "foundation/errors.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/valuenames.h"

namespace {

// The longest status reply read: a binary reply states its length in 16
// bits, a printer's fields fit well within this.
const int ink_reply_size = 4096;

// Offset and size of a binary status reply's header ("@BDC ST2\r\n" and
// the 16-bit little-endian length of the fields that follow).
const int binary_header = 12;

bool is_binary_reply(const uint8_t* reply, int n) {
    return n >= 8 && reply[7] == '2';
}

// Bytes of the whole reply whose first n bytes are at hand: a binary reply
// by its length field, a text reply up to the ';' that ends its IQ field
// (one more byte while that has not come). A short text reply without an
// IQ field (a status word) is whole as it is.
int whole_reply_length(const uint8_t* reply, int n) {
    if (is_binary_reply(reply, n))
        return n < binary_header ? binary_header
                                 : binary_header + (reply[10] | (reply[11] << 8));
    const char* text = (const char*)reply;
    const char* iq = nullptr;
    for (int i = 0; i + 3 <= n && !iq; ++i)
        if (memcmp(text + i, "IQ:", 3) == 0)
            iq = text + i;
    if (!iq)
        return n <= 15 ? n : n + 1;
    return memchr(iq, ';', (size_t)(text + n - iq)) ? n : n + 1;
}

struct ink_code {
    int code;
    int word;
};
// Colour codes of the binary status reply. Printers report their black ink
// as code 0, photo black as 1.
const ink_code binary_inks[] = {
    {0, CS_INK_BLACK},        {1, CS_INK_BLACK},  {11, CS_INK_BLACK},     {3, CS_INK_CYAN},
    {4, CS_INK_MAGENTA},      {5, CS_INK_YELLOW}, {6, CS_INK_BRIGHTCYAN}, {7, CS_INK_BRIGHTMAGENTA},
    {10, CS_INK_BRIGHTBLACK}, {12, CS_INK_RED},   {13, CS_INK_BLUE},      {14, CS_INK_WHITE},
    {15, CS_INK_WHITE},
};

// Order of the values of a text reply, by count.
const int text_three[] = {CS_INK_CYAN, CS_INK_MAGENTA, CS_INK_YELLOW};
const int text_eight_pro4800[] = {CS_INK_BLACK,         CS_INK_CYAN,        CS_INK_MAGENTA,
                                  CS_INK_YELLOW,        CS_INK_BRIGHTBLACK, CS_INK_BRIGHTCYAN,
                                  CS_INK_BRIGHTMAGENTA, CS_INK_WHITE};
const int text_eight[] = {CS_INK_YELLOW,      CS_INK_MAGENTA, CS_INK_CYAN, CS_INK_BLACK,
                          CS_INK_BRIGHTBLACK, CS_INK_RED,     CS_INK_BLUE, CS_INK_WHITE};
const int text_other[] = {CS_INK_BLACK,        CS_INK_CYAN,       CS_INK_MAGENTA,
                          CS_INK_YELLOW,       CS_INK_BRIGHTCYAN, CS_INK_BRIGHTMAGENTA,
                          CS_INK_BRIGHTYELLOW, CS_INK_BRIGHTBLACK};

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

int begins_with(const uint8_t* reply, int n, const char* text) {
    int k = (int)strlen(text);
    return n >= k && memcmp(reply, text, (size_t)k) == 0;
}

} // namespace

printer_class* make_epson_driver() {
    return new epson_class;
}

epson_class::epson_class()
    : maintenance_driver("epson"), command_level_(0), feature_set_(0), model_flags_(0),
      exchange_limit_ms_(60000) {}

// Every write of the maintenance road is bounded by the driver's time-out
// (timed pieces), so a printer that stops reading ends the call.
int epson_class::send(const std::string& bytes) {
    return send_timed(bytes.data(), (int)bytes.size());
}

int epson_class::is_model(const char* name) const {
    char id[sizeof doc_.id + 1];
    memcpy(id, doc_.id, sizeof doc_.id);
    id[sizeof doc_.id] = 0;
    return support_class::stricmp(id, name) == 0;
}

void epson_class::set_command_level() {
    int32_t p = doc_.param[0] < 0 ? 0 : doc_.param[0];
    command_level_ = (uint16_t)(p % 1000);
    feature_set_ = (uint16_t)(p / 1000);
    os_object->printlogfile("command level=%d feature set=%d", command_level_, feature_set_);
}

void epson_class::set_model_flags() {
    struct model_flag {
        const char* model;
        uint32_t flags;
    };
    static const model_flag table[] = {
        {"R200", 3},  {"R220", 3},   {"RX600", 3}, {"R800", 6},  {"R1800", 6},
        {"R2400", 6}, {"DX4250", 2}, {"RX640", 2}, {"RX560", 2}, {"STP1400", 2},
    };
    model_flags_ = 0;
    for (const model_flag& m : table)
        if (is_model(m.model))
            model_flags_ = m.flags;
}

int epson_class::driver_control() {
    set_command_level();
    switch (control_.type) {
    case CONTROL_INK:
        return get_ink_quantity((feature_set_ & EPSON_FEATURE_IEEE1284_4) != 0);
    case CONTROL_NOZZLECHECK:
        return nozzle_check();
    case CONTROL_CLEAN:
        return clean_heads();
    case CONTROL_TESTPAGE:
        return print_testpage();
    case CONTROL_ALIGN:
        return head_alignment();
    case CONTROL_CHANGEINK:
        return change_cartridge();
    default:
        os_object->printerror("epson::driver_control: control type %d not supported",
                              control_.type);
        return ERR_UNSUPPORTED;
    }
}

int epson_class::init_remote() {
    std::string bytes;
    if (command_level_ >= 19)
        bytes = epson_bytes(EPSON_EJL_ENTRY_A);
    bytes += epson_bytes(EPSON_ENTER_REMOTE);
    int rc = send(bytes);
    if (rc != 0)
        os_object->printerror("epson::init_remote failed");
    return rc;
}

int epson_class::exit_remote() {
    int rc = send(epson_bytes(EPSON_EXIT_REMOTE));
    if (rc != 0)
        os_object->printerror("epson::exit_remote failed");
    return rc;
}

int epson_class::clean_heads() {
    (*status_)[CS_DONE] = 1;
    (*status_)[CS_STATE] = CSSTATE_CLEANING;
    int rc = init_remote();
    if (rc != 0)
        return rc;
    int cmd = send(epson_bytes(EPSON_HEAD_CLEANING));
    int ex = exit_remote();
    return cmd != 0 ? cmd : ex;
}

int epson_class::nozzle_check() {
    set_model_flags();
    (*status_)[CS_DONE] = 1;
    (*status_)[CS_STATE] = CSSTATE_PRINTED;
    int rc = init_remote();
    if (rc != 0)
        return rc;
    uint8_t variant = 0x00;
    if (model_flags_ & EPSON_FLAG_NOZZLE_VARIANT)
        variant = 0x10;
    else if (control_.param[0] == 1)
        variant = 0x01;
    int cmd = send(epson_bytes(EPSON_NOZZLE_CHECK) + (char)variant);
    exit_remote();
    int ff = send("\x0c");
    return cmd != 0 ? cmd : ff;
}

// A reply of the printer, read again in its place when it does not begin
// with "@B", and then read whole (whole_reply_length): the rest must come
// within one more time-out. The byte count, at most size.
int epson_class::read_status_reply(uint8_t* reply, int size) {
    int got = read_timeout(reply, size);
    if (got > 0 && !begins_with(reply, got, "@B"))
        got = read_timeout(reply, size);
    if (got <= 0)
        return 0;
    using clock = std::chrono::steady_clock;
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(get_timeout());
    for (;;) {
        int whole = whole_reply_length(reply, got);
        if (whole > size)
            whole = size;
        const long long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (whole <= got || left <= 0)
            break;
        int n = read_exact(reply + got, whole - got, (int)left);
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

int epson_class::ieee_open(const char* operation, ieee_class** out) {
    *out = nullptr;
    const std::string ejl = epson_bytes(EPSON_EJL_ENTRY_B);
    int rc = print_timeout(ejl.data(), (int)ejl.size());
    if (rc != 0) {
        os_object->printerror("epson::%s: enter 1284.4 failed", operation);
        (*status_)[CS_STATE] = CSSTATE_FAILED;
        return rc;
    }
    ieee_class* ieee = new_transport();
    if (!ieee) {
        os_object->printerror("epson::%s: no mem", operation);
        return ERR_NO_MEMORY;
    }
    // GJ_IEEE_TRACE names a file for a packet trace of the exchange (only in
    // a directory private to the user; otherwise logged and left off).
    const char* trace = getenv("GJ_IEEE_TRACE");
    if (trace && *trace)
        ieee->set_trace(trace);
    rc = ieee->init(this);
    if (rc != 0) {
        os_object->printerror("epson::%s: ieee->init returned %d", operation, rc);
        (*status_)[CS_STATE] = CSSTATE_FAILED;
        delete ieee;
        return rc;
    }
    rc = ieee->open_channel(2);
    if (rc != 0) {
        os_object->printerror("epson::%s: ieee->open_channel returned %d", operation, rc);
        (*status_)[CS_STATE] = CSSTATE_FAILED;
        int ex = ieee->exit();
        if (ex != 0)
            os_object->printerror("epson::%s: ieee->exit returned %d", operation, ex);
        delete ieee;
        return rc;
    }
    *out = ieee;
    return 0;
}

int epson_class::ieee_close(const char* operation, ieee_class* ieee, int rc) {
    int cl = ieee->close_channel(2);
    if (cl != 0)
        os_object->printerror("epson::%s: ieee->close_channel returned %d", operation, cl);
    int ex = ieee->exit();
    if (ex != 0)
        os_object->printerror("epson::%s: ieee->exit returned %d", operation, ex);
    delete ieee;
    if (rc == 0)
        rc = cl;
    if (rc == 0)
        rc = ex;
    return rc;
}

int epson_class::ink_over_ieee(uint8_t* reply, int size, int* got) {
    *got = 0;
    ieee_class* ieee;
    int rc = ieee_open("get_ink_quantity", &ieee);
    if (rc != 0)
        return rc;
    const std::string st = epson_bytes(EPSON_IEEE_STATUS);
    rc = ieee->write(2, st.data(), (int)st.size());
    if (rc != 0) {
        os_object->printerror("epson::get_ink_quantity: ieee->write returned %d", rc);
    } else {
        int n = ieee->read(2, reply, size);
        if (n > 0 && !begins_with(reply, n, "@B"))
            n = ieee->read(2, reply, size);
        if (n < 0) {
            os_object->printerror("epson::get_ink_quantity: ieee->read returned %d", n);
            rc = n;
        } else {
            *got = n;
        }
    }
    return ieee_close("get_ink_quantity", ieee, rc);
}

int epson_class::get_ink_quantity(int over_ieee) {
    (*status_)[CS_DONE] = 1;
    (*status_)[CS_STATE] = CSSTATE_READY;
    uint8_t reply[ink_reply_size + 1];
    memset(reply, 0, sizeof reply);
    int got = 0;
    int rc = 0;
    if (over_ieee) {
        os_object->printlogfile("epson::get_ink_quantity: using 1284.4 mode");
        // Any failure of the exchange (no credit, a read, closing the
        // channel or leaving the mode) is a failed read: the levels of a
        // reply that came before it are not reported as read.
        rc = ink_over_ieee(reply, ink_reply_size, &got);
        if (rc != 0) {
            (*status_)[CS_STATE] = CSSTATE_FAILED;
            return rc;
        }
    } else {
        // A reply that came after an earlier query gave up is not the
        // answer to this one.
        drain_input();
        const std::string iq = epson_bytes(EPSON_INK_QUERY);
        rc = print_timeout(iq.data(), (int)iq.size());
        if (rc != 0) {
            os_object->printerror("epson::get_ink_quantity: send iq command failed");
            (*status_)[CS_STATE] = CSSTATE_FAILED;
            return rc;
        }
        got = read_status_reply(reply, ink_reply_size);
        if (got <= 15) {
            const std::string on = epson_bytes(EPSON_STATUS_ON);
            rc = print_timeout(on.data(), (int)on.size());
            if (rc != 0) {
                os_object->printerror("epson::get_ink_quantity: send st command failed");
                (*status_)[CS_STATE] = CSSTATE_FAILED;
                exit_remote();
                return rc;
            }
            memset(reply, 0, sizeof reply);
            got = read_status_reply(reply, ink_reply_size);
            const std::string off = epson_bytes(EPSON_STATUS_OFF);
            print_timeout(off.data(), (int)off.size());
        }
    }
    if (got <= 0) {
        os_object->printerror("epson::get_ink_quantity: no input data");
        (*status_)[CS_STATE] = CSSTATE_FAILED;
        if (!over_ieee)
            exit_remote();
        return ERR_TIMEOUT;
    }
    // Parsed into a copy: a reply without ink data leaves the caller's
    // levels as they were.
    controlstatus levels = *status_;
    int parsed = parse_ink_reply(reply, got, &levels);
    if (parsed != 0) {
        os_object->printerror("epson::get_ink_quantity: no ink data");
        (*status_)[CS_STATE] = CSSTATE_FAILED;
        if (!over_ieee)
            exit_remote();
        return parsed;
    }
    for (int w = CS_INK_BLACK; w <= CS_INK_WHITE; ++w)
        (*status_)[w] = levels[w];
    return over_ieee ? rc : exit_remote();
}

int epson_class::parse_ink_reply(const uint8_t* reply, int n, controlstatus* status) const {
    controlstatus& st = *status;
    for (int w = CS_INK_BLACK; w <= CS_INK_WHITE; ++w)
        st[w] = INKLEVEL_ABSENT;
    if (is_binary_reply(reply, n)) {
        // Binary reply: fields of id, length and data from byte 12 on, as
        // many as its length field gives. A reply cut short or without an
        // ink field holds no levels to report.
        const int whole = whole_reply_length(reply, n);
        if (whole > n) {
            os_object->printerror("epson::get_ink_quantity: status reply cut short (%d of %d "
                                  "bytes)",
                                  n, whole);
            return ERR_TIMEOUT;
        }
        n = whole;
        int pos = binary_header;
        int ink_fields = 0;
        while (pos + 2 <= n) {
            int id = reply[pos];
            int length = reply[pos + 1];
            if (id == 0x0F) {
                ink_fields++;
                int count = length / 3;
                if (count > 16)
                    count = 16;
                for (int e = 0; e < count; ++e) {
                    int at = pos + 3 + 3 * e;
                    if (at + 3 > n)
                        break;
                    for (const ink_code& ic : binary_inks)
                        if (ic.code == reply[at])
                            st[ic.word] = reply[at + 2] * 10;
                }
                if (st[CS_INK_BLACK] == INKLEVEL_ABSENT) {
                    st[CS_INK_BLACK] = st[CS_INK_BRIGHTBLACK];
                    st[CS_INK_BRIGHTBLACK] = INKLEVEL_ABSENT;
                }
            }
            pos += 2 + length;
        }
        return ink_fields > 0 ? 0 : ERR_TIMEOUT;
    }
    // Text reply: "IQ:" and pairs of hexadecimal digits.
    int start = -1;
    for (int i = 0; i + 3 <= n; ++i)
        if (memcmp(reply + i, "IQ:", 3) == 0) {
            start = i + 3;
            break;
        }
    int values[8];
    int count = 0;
    if (start >= 0)
        for (int i = start; i + 2 <= n && count < 8; i += 2) {
            int hi = hex_value(reply[i]), lo = hex_value(reply[i + 1]);
            if (hi < 0 || lo < 0)
                break;
            values[count++] = (hi * 16 + lo) * 10;
        }
    if (count == 0)
        return ERR_TIMEOUT;
    const int* order = text_other;
    if (count == 3)
        order = text_three;
    else if (count == 8)
        order = is_model("PRO4800") ? text_eight_pro4800 : text_eight;
    for (int i = 0; i < count; ++i)
        st[order[i]] = values[i];
    return 0;
}

// canon_class: the ink and cartridge query. The printer answers a status
// request with a text of ';'-separated fields; CHD names the cartridges,
// DWS holds warning codes and CIR the ink percentages.
#include <cstring>

#include "drivers/canon.h"
#include "foundation/errors.h"
#include "foundation/os.h"
#include "foundation/support.h"

namespace {

// ESC [ K, length 44, sub-command 00 1E, text length + 2 (big-endian), text.
const char status_request_text[] = "SSR=PID,CHD,DBS,DJS,DWS,DOC,DSC,LVR,CIR;";
const unsigned char status_request_head[] = {0x1B, 0x5B, 0x4B, 0x2C, 0x00, 0x00, 0x1E, 0x00, 0x2A};
// ESC [ K, length 11, sub-command 00 1E, length 9, "SSR=NL;".
const unsigned char end_request[16] = {0x1B, 0x5B, 0x4B, 0x0B, 0x00, 0x00, 0x1E, 0x00,
                                       0x09, 'S',  'S',  'R',  '=',  'N',  'L',  ';'};
static_assert(sizeof status_request_head + sizeof status_request_text - 1 == 49,
              "status request is 49 bytes");

const int TEXT_SIZE = 256;
const int REPLY_MAX = 254;

// Warning codes of the DWS field.
struct warning_code {
    const char* code;
    int words[3]; // 0 ends the list
    int level;
};
const warning_code warning_codes[] = {
    {"1501", {CS_INK_BLACK}, INKLEVEL_LOW},
    {"1502", {CS_INK_BRIGHTBLACK}, INKLEVEL_LOW},
    {"1510", {CS_INK_YELLOW, CS_INK_MAGENTA, CS_INK_CYAN}, INKLEVEL_LOW},
    {"1511", {CS_INK_YELLOW}, INKLEVEL_LOW},
    {"1512", {CS_INK_MAGENTA}, INKLEVEL_LOW},
    {"1513", {CS_INK_CYAN}, INKLEVEL_LOW},
    {"1534", {CS_INK_BRIGHTMAGENTA}, INKLEVEL_LOW},
    {"1535", {CS_INK_BRIGHTCYAN}, INKLEVEL_LOW},
    {"1541", {CS_INK_CYAN}, INKLEVEL_VERYLOW},
    {"1542", {CS_INK_YELLOW, CS_INK_MAGENTA, CS_INK_CYAN}, INKLEVEL_VERYLOW},
    {"1561", {CS_INK_BLACK}, INKLEVEL_HALF},
    {"1562", {CS_INK_YELLOW, CS_INK_MAGENTA, CS_INK_CYAN}, INKLEVEL_HALF},
};

// Cartridge codes of the CHD field and the inks they hold.
struct head_code {
    const char* code;
    int words[6];
};
const head_code head_codes[] = {
    {"BK", {CS_INK_BLACK}},
    {"CL", {CS_INK_BLACK, CS_INK_CYAN, CS_INK_MAGENTA, CS_INK_YELLOW}},
    {"VC", {CS_INK_BLACK, CS_INK_CYAN, CS_INK_MAGENTA, CS_INK_YELLOW}},
    {"VL", {CS_INK_BRIGHTCYAN, CS_INK_BRIGHTMAGENTA}},
    {"LD", {CS_INK_BRIGHTCYAN, CS_INK_BRIGHTMAGENTA}},
    {"LS",
     {CS_INK_BLACK, CS_INK_CYAN, CS_INK_MAGENTA, CS_INK_YELLOW, CS_INK_BRIGHTCYAN,
      CS_INK_BRIGHTMAGENTA}},
};

// Ink names of the CIR field, tested in this order by the entry's beginning.
struct ink_name {
    const char* prefix;
    int word;
};
const ink_name ink_names[] = {
    {"Y=", CS_INK_YELLOW},      {"M=", CS_INK_MAGENTA}, {"C=", CS_INK_CYAN},
    {"R=", CS_INK_RED},         {"G=", CS_INK_GREEN},   {"LM=", CS_INK_BRIGHTMAGENTA},
    {"LC=", CS_INK_BRIGHTCYAN}, {"K=", CS_INK_BLACK},   {"GY", CS_INK_WHITE},
    {"BK=", CS_INK_BLACK},      {"MBK", CS_INK_BLACK},
};

// The models with a light black ink.
const char* const light_black_models[] = {"i865", "iP4200", "iP4300", "iP5300", "iP4500"};

bool starts(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

void mark(controlstatus& st, const int* words, int n, int value) {
    for (int i = 0; i < n && words[i] != 0; i++)
        st[words[i]] = value;
}

// Cartridge codes: two letters each, read while a ',' follows.
void read_heads(controlstatus& st, const char* text) {
    for (const char* p = text; p[0] && p[1]; p += 3) {
        for (const head_code& h : head_codes)
            if (starts(p, h.code))
                mark(st, h.words, 6, INKLEVEL_OK);
        if (p[2] != ',')
            break;
    }
}

// Warning codes: four characters each, read while a ',' follows, up to a
// code beginning "NO".
void read_warnings(controlstatus& st, const char* text) {
    for (int at = 0; at + 4 <= TEXT_SIZE && text[at]; at += 5) {
        const char* p = text + at;
        if (starts(p, "NO") || strnlen(p, 4) < 4)
            break;
        for (const warning_code& w : warning_codes)
            if (strncmp(p, w.code, 4) == 0)
                mark(st, w.words, 3, w.level);
        if (p[4] != ',')
            break;
    }
}

// A percentage after '=': decimal digits that run to the end of the entry
// (end of entry points at the ',' or the end of the text). 1 when one was
// read into tenths, 0 when the entry holds no number (skipped), -1 when it
// holds anything else or a level outside 0 to 100 percent, which no
// printer reports.
int read_percent(const char* p, const char* end_of_entry, int* tenths) {
    if (p == end_of_entry)
        return 0;
    int value = 0, digits = 0;
    for (; p < end_of_entry && *p >= '0' && *p <= '9'; p++, digits++) {
        value = value * 10 + (*p - '0');
        if (value > 100)
            return -1;
    }
    if (digits == 0 || p != end_of_entry)
        return -1;
    *tenths = value * 10;
    return 1;
}

// Ink entries "name=percent", separated by commas. False when an entry
// holds a level that cannot be true.
bool read_inks(controlstatus& st, const char* text) {
    const char* end = text + strnlen(text, TEXT_SIZE);
    for (const char* p = text; p < end;) {
        const char* comma = (const char*)memchr(p, ',', (size_t)(end - p));
        const char* entry_end = comma ? comma : end;
        const char* next = comma ? comma + 1 : end;
        const char* eq = (const char*)memchr(p, '=', (size_t)(entry_end - p));
        int tenths = 0;
        int got = eq ? read_percent(eq + 1, entry_end, &tenths) : 0;
        if (got < 0) {
            os_object->printerror("canon::get_ink_quantity: ink entry with a level that cannot "
                                  "be true: %.*s",
                                  (int)(entry_end - p), p);
            return false;
        }
        if (got > 0) {
            bool known = false;
            for (const ink_name& n : ink_names)
                if (starts(p, n.prefix)) {
                    st[n.word] = tenths;
                    known = true;
                    break;
                }
            if (!known && starts(p, "PBK=")) {
                st[CS_INK_BRIGHTBLACK] = tenths;
                if (st[CS_INK_BLACK] == INKLEVEL_OK)
                    st[CS_INK_BLACK] = tenths;
            }
        }
        p = next;
    }
    return true;
}

void clear_inks(controlstatus& st) {
    for (int w = CS_INK_BLACK; w <= CS_INK_WHITE; w++)
        st[w] = INKLEVEL_ABSENT;
}

} // namespace

int canon_class::get_ink_quantity() {
    controlstatus& st = *status_;
    st[CS_DONE] = 1;
    st[CS_STATE] = CSSTATE_READY;

    // A reply that came too late for an earlier query, or the rest of one
    // too long for its buffer, is not the answer to this one.
    drain_input();
    unsigned char request[49];
    memcpy(request, status_request_head, sizeof status_request_head);
    memcpy(request + sizeof status_request_head, status_request_text,
           sizeof status_request_text - 1);
    int rc = print_timeout(request, (int)sizeof request);
    if (rc != 0) {
        os_object->printerror("canon::get_ink_quantity: send status command failed");
        return rc;
    }

    char reply[TEXT_SIZE];
    memset(reply, 0, sizeof reply);
    int n = read_timeout(reply, REPLY_MAX);
    if (n <= 0) {
        os_object->printerror("canon::get_ink_quantity: no input data");
        return n < 0 ? n : ERR_TIMEOUT;
    }
    if (n > REPLY_MAX)
        n = REPLY_MAX;
    // Every field ends with ';'. What follows the last one was cut off (by
    // the size of the buffer, or the printer is still sending): a number in
    // it may have lost digits, so it is not read.
    while (n > 0 && reply[n - 1] != ';')
        reply[--n] = 0;

    char head[TEXT_SIZE] = "", warning[TEXT_SIZE] = "", ink[TEXT_SIZE] = "";
    bool fields = false;
    for (int i = 0; i < n; i++)
        if (reply[i] == ';')
            reply[i] = 0;
    for (int i = 0; i <= n - 5; i++) {
        char* target = starts(reply + i, "CHD:")   ? head
                       : starts(reply + i, "DWS:") ? warning
                       : starts(reply + i, "CIR:") ? ink
                                                   : nullptr;
        if (target) {
            support_class::strncpy(target, reply + i + 4, TEXT_SIZE);
            fields = true;
        }
    }
    os_object->printlogfile("canon_class::get_ink_quantity: head: %s ink: %s newink: %s", head,
                            warning, ink);

    clear_inks(st);
    int result = 0;
    if (!fields) {
        os_object->printerror("canon::get_ink_quantity: the reply holds no status fields");
        result = ERR_INVALID;
    } else {
        read_heads(st, head);
        for (const char* m : light_black_models)
            if (is_model(m))
                st[CS_INK_BRIGHTBLACK] = INKLEVEL_OK;
        if (is_model("iP6600"))
            st[CS_INK_BLACK] = INKLEVEL_ABSENT;
        read_warnings(st, warning);
        if (ink[0] && !read_inks(st, ink))
            result = ERR_INVALID;
    }
    if (result != 0) {
        // Levels from a reply that cannot be trusted are not shown.
        clear_inks(st);
        st[CS_STATE] = CSSTATE_FAILED;
    }

    rc = print_timeout(end_request, (int)sizeof end_request);
    if (rc != 0) {
        os_object->printerror("canon::get_ink_quantity: send end command failed");
        // Closes the printer's control mode; with the driver's time-out, as
        // a printer that took no end request may take nothing else either.
        clear_buffer();
        put_bjl_end();
        if (print_timeout(command_buffer(), (int)buffer_fill()) != 0)
            os_object->printerror("canon::get_ink_quantity: send BJLEND failed");
        clear_buffer();
        return rc;
    }
    return result;
}

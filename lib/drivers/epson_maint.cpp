// epson_class: test page, head alignment and cartridge exchange.
#include <cstring>
#include <new>

#include "drivers/epson.h"
#include "drivers/epson_commands.h"
#include "drivers/ieee.h"
#include "foundation/errors.h"
#include "foundation/os.h"
#include "foundation/support.h"

namespace {

// Colour codes of the test page (density x 256 + colour).
const int color_codes[] = {0x0000, 0x0001, 0x0002, 0x0004, 0x0100, 0x0101,
                           0x0102, 0x0104, 0x0007, 0x0008, 0x0009, 0x0030};
const int num_color_codes = (int)(sizeof color_codes / sizeof color_codes[0]);

// Alignment values by the user's choice 0 to 9.
const int align_table[] = {0, -6, -4, -2, -1, 0, 1, 2, 4, 6};

// The row header in print_testline ends in 40 0B, low byte first: 0x0B40 = 2880 dots, or 360 bytes
// at 8 dots each. Change both together.
const int testline_bytes = 360;
const int testpage_rows = 300;
const int cartridge_reply_size = 99;
const int poll_pause_ms = 200;

// Clamps the user's choice into the table: 7 gives 2, 12 is read as 9 and gives 6, -3 is read as 0
// and gives 0.
int table_value(int v) {
    if (v < 0)
        v = 0;
    if (v > 9)
        v = 9;
    return align_table[v];
}

// Builds a nine-byte remote command: two letters, the length 5 with its low byte first, then five
// data bytes. A negative c goes out as two's complement, so -6 is sent as 0xFA.
std::string dd(int a, int b, int c) {
    const char bytes[] = {'D', 'D', 5, 0, 0, (char)a, (char)b, (char)c, 2};
    return std::string(bytes, sizeof bytes);
}

const char graphics_setup[] = "\x1b(G\x01\x00\x01"
                              "\x1b(U\x01\x00\x0a"
                              "\x1bU\x00"
                              "\x1b(i\x01\x00\x00"
                              "\x1b(e\x02\x00\x00\x00";
// Feeds one unit of the 1/360 inch set in graphics_setup, so a block of 300 rows is 5/6 inch high.
const char advance[] = "\x1b(v\x02\x00\x01\x00";

} // namespace

// --- test page ----------------------------------------------------------------

int epson_class::print_testline(int color_code, const uint8_t* data) {
    std::string line;
    // The short colour command carries just the low byte of the code. That is enough here, because
    // below 5 print_testpage uses the first four codes, whose high byte is 0.
    if (control_.param[0] < 5) {
        line = "\x1br";
        line += (char)(color_code & 0xFF);
    } else {
        line = std::string("\x1b(r\x02\x00", 5);
        line += (char)((color_code >> 8) & 0xFF);
        line += (char)(color_code & 0xFF);
    }
    // The explicit length 9 keeps the zero byte inside the header. The leading carriage return
    // starts each colour at the left edge, so several calls without a feed overlay the same row.
    line += std::string("\r\x1b.\x00\x0a\x0a\x01\x40\x0b", 9);
    line.append((const char*)data, testline_bytes);
    return send(line);
}

// Sends the page in sections: colour bars, the line pattern in both print directions, the pattern
// in changing colours, then the nozzle check. Each send depends on rc still being 0, so the first
// error skips the rest and is returned.
int epson_class::print_testpage() {
    int n = control_.param[0];
    if (n < 5)
        n = 4;
    if (n > num_color_codes)
        n = num_color_codes; // colour codes beyond the table do not exist
    // The sequences contain zero bytes, so their length comes from sizeof, less the literal's own
    // terminator; strlen would cut them short.
    const std::string setup(graphics_setup, sizeof graphics_setup - 1);
    const std::string adv(advance, sizeof advance - 1);
    // One byte longer than the field, so that a name filling it completely still gets a
    // terminator.
    char name[sizeof doc_.name + 1];
    memcpy(name, doc_.name, sizeof doc_.name);
    name[sizeof doc_.name] = 0;

    uint8_t pattern[testline_bytes];
    memset(pattern, 0, sizeof pattern);
    // One dot in every 64, giving 45 thin vertical lines across the row; a shift between print
    // directions shows up as a jagged line.
    for (int i = 0; i < testline_bytes; i += 8)
        pattern[i] = 0x01;

    std::string head = "\x1b@Testpage for ";
    head += name;
    head += " Glimmerjet " GJ_VERSION_TEXT " " GJ_BUILD_DATE "\r\n\r\n";
    int rc = send(head + setup);
    // Colour bars.
    for (int row = 0; rc == 0 && row < testpage_rows; ++row) {
        for (int j = 0; rc == 0 && j < n; ++j) {
            uint8_t bar[testline_bytes];
            memset(bar, 0, sizeof bar);
            // Each colour has a 60-byte column, half of it filled: colour 2 covers bytes 120 to
            // 149.
            for (int b = 60 * j; b < 60 * j + 30 && b < testline_bytes; ++b)
                bar[b] = 0xFF;
            rc = print_testline(color_codes[j], bar);
        }
        if (rc == 0)
            rc = send(adv);
    }
    // The reset leaves graphics mode so the heading prints as text. It also drops the graphics
    // settings, which is why setup is sent again after it.
    if (rc == 0)
        rc = send("\x1b@\r\nBidirectional\r\n" + setup);
    for (int row = 0; rc == 0 && row < testpage_rows; ++row) {
        rc = print_testline(color_codes[0], pattern);
        if (rc == 0)
            rc = send(adv);
    }
    // The direction command must follow setup, which itself selects bidirectional printing; the
    // later one takes effect.
    if (rc == 0)
        rc = send("\x1b@\r\nUnidirectional\r\n" + setup + std::string("\x1bU\x01", 3));
    for (int row = 0; rc == 0 && row < testpage_rows; ++row) {
        rc = print_testline(color_codes[0], pattern);
        if (rc == 0)
            rc = send(adv);
    }
    if (rc == 0)
        rc = send("\r\n\r\n");
    for (int row = 0; rc == 0 && row < testpage_rows; ++row) {
        // The colour changes every 40 rows and wraps after n: with n = 4, row 200 is in band 5 and
        // uses code 1. No reset came before, so this block is still unidirectional.
        rc = print_testline(color_codes[(row / 40) % n], pattern);
        if (rc == 0)
            rc = send(adv);
    }
    if (rc == 0)
        rc = send("\x1b@\r\nNozzle check pattern\r\n");
    if (rc == 0)
        rc = nozzle_check();
    return rc;
}

// --- head alignment -------------------------------------------------------------

int epson_class::align_step0(int rows, int* init_failed) {
    (*status_)[CS_DONE] = 0;
    (*status_)[CS_STATE] = CSSTATE_ENTERVALUES;
    // Stays null for models without a ready-made page; their pattern is then requested row by row
    // with remote commands. The two-page flag is tested ahead of the later model names and wins
    // over them.
    const char* page = nullptr;
    if (is_model("STP900") || is_model("STP810") || is_model("SC60"))
        page = "sc60align";
    else if (model_flags_ & EPSON_FLAG_TWOPAGE_ALIGN)
        page = "r200align";
    else if (is_model("R800"))
        page = "r800align";
    else if (is_model("R1800"))
        page = "r1800align";
    else if (is_model("R2400"))
        page = "r2400align";
    else if (is_model("STP1400"))
        page = "stp1400align";
    else if (is_model("C82"))
        page = "sc82align";
    else if (is_model("C64"))
        page = "sc64align";
    int rc;
    if (page) {
        rc = send_dump_file(page);
    } else {
        rc = init_remote();
        if (rc != 0) {
            exit_remote();
            (*status_)[CS_DONE] = 1;
            *init_failed = 1;
            return rc;
        }
        for (int i = 0; rc == 0 && i < rows; ++i) {
            // The numbering of the rows depends on the model: row 2 is sent as 2, 0 by default, as
            // 3, 1 for the DX4250 and RX560, and as 7, 1 for the RX640.
            int a = i, b = 0;
            if (is_model("DX4250") || is_model("RX560"))
                a = i + 1, b = 1;
            else if (is_model("RX640"))
                a = i + 5, b = 1;
            const char dt[] = {'D', 'T', 3, 0, 0, (char)a, (char)b};
            rc = send(std::string(dt, sizeof dt));
        }
        // Remote mode is left even after a failed send, but the earlier error is the one reported.
        int ex = exit_remote();
        if (rc == 0)
            rc = ex;
        if (rc == 0)
            rc = send("\x0c");
    }
    for (int i = 0; i < rows; ++i) {
        (*status_)[CS_ROWMIN + i] = control_.param[1];
        (*status_)[CS_ROWMAX + i] = control_.param[2];
    }
    return rc;
}

// The value commands of all rows: pass 1 the first page, pass 3 the
// second page of the two-page models.
int epson_class::align_rows(int rows, int pass, int* init_failed) {
    const int c64 = is_model("C64");
    const int two_page = (model_flags_ & EPSON_FLAG_TWOPAGE_ALIGN) != 0;
    int rc = init_remote();
    if (rc != 0) {
        exit_remote();
        (*status_)[CS_DONE] = 1;
        *init_failed = 1;
        return rc;
    }
    // After the first of two pages the user still has a second page to print and judge, so the
    // procedure is not done yet.
    if (pass == 1 && (c64 || two_page)) {
        (*status_)[CS_DONE] = 0;
        (*status_)[CS_STATE] = CSSTATE_NEXTPAGE;
    } else {
        (*status_)[CS_DONE] = 1;
        (*status_)[CS_STATE] = CSSTATE_CHECKALIGNMENT;
    }
    for (int i = 0; rc == 0 && i < rows; ++i) {
        // Some models take the raw choice less 5, others the table value: choice 9 becomes 4 in
        // the first form and 6 in the second.
        const int v = (*status_)[CS_VALUES + i];
        const int t = table_value(v);
        // Rows 0 to 3 become 1, 2, 3, 0.
        const int k4 = (i + 1) % 4;
        std::string cmd;
        if (pass == 3) {
            if (c64)
                cmd = dd(k4, 1, v - 5);
            else
                cmd = dd(k4, 1, t) + dd(k4 + 16, 1, t);
        } else if (c64) {
            cmd = dd(k4, 0, v - 5);
        } else if (is_model("DX4250")) {
            cmd = dd(i + 1, 1, t) + dd(i + 1, 0, t);
        } else if (is_model("RX560")) {
            static const int rs[3][2] = {{1, 6}, {2, 8}, {3, 7}};
            if (i < 3)
                cmd = dd(rs[i][0], 1, t) + dd(rs[i][1], 1, t);
            else if (i == 3)
                cmd = dd(4, 1, t);
            else
                cmd = dd(0, 1, t) + dd(0, 1, t);
        } else if (is_model("RX640")) {
            if (i == 0)
                cmd = dd(5, 1, t);
            else if (i == 1)
                cmd = dd(6, 1, t);
            else if (i == 2)
                cmd = dd(3, 1, t) + dd(7, 1, t);
            else if (i == 3)
                cmd = dd(4, 1, t) + dd(8, 1, t);
            else
                cmd = dd(0, 1, t) + dd(0, 1, t);
        } else if (two_page) {
            cmd = dd(k4, 0, t) + dd(k4 + 16, 0, t);
        } else if (is_model("R2400")) {
            static const int ks[3] = {5, 2, 8};
            int k = i < 3 ? ks[i] : 0;
            cmd = dd(k, 1, t) + dd(k, 2, t) + dd(k, 3, 0);
        } else if (is_model("STP1400")) {
            // Rows after the first set three entries each, 3 apart: row 1 sets 2, 5 and 8.
            if (i == 0)
                cmd = dd(1, 1, v - 5);
            else
                cmd = dd(i + 1, 1, v - 5) + dd(i + 4, 1, v - 5) + dd(i + 7, 1, v - 5);
        } else if (model_flags_ & EPSON_FLAG_NOZZLE_VARIANT) {
            cmd = dd(k4, 1, t) + dd(k4, 2, t) + dd(k4, 3, 0) + dd(k4 + 3, 1, t) + dd(k4 + 3, 2, t) +
                  dd(k4 + 3, 3, 0);
        } else {
            // The default form sends the row counted from 0 and the user's choice unchanged,
            // without the table.
            const char da[] = {'D', 'A', 4, 0, 0, (char)i, 0, (char)v};
            cmd = std::string(da, sizeof da);
        }
        rc = send(cmd);
    }
    // Saving comes after every row's value has been accepted by send and before remote mode is
    // left; a failed row skips it.
    if (rc == 0)
        rc = send(epson_bytes(EPSON_SAVE_ALIGNMENT));
    if (pass == 1 && !c64 && !is_model("R200") && !is_model("R220"))
        for (int i = 0; rc == 0 && i < rows; ++i) {
            const char dc[] = {'D', 'C', 2, 0, 0, (char)i};
            rc = send(std::string(dc, sizeof dc));
        }
    int ex = exit_remote();
    if (rc == 0)
        rc = ex;
    if (rc == 0)
        rc = send("\x0c");
    return rc;
}

// Performs one step per call, chosen by CS_STEP in the status record. Step 0 prints the pattern
// and step 1 sends the values; two-page models go on with step 2 for the second page and step 3
// for its values.
int epson_class::head_alignment() {
    int rows = control_.param[0];
    // The status record holds 16 rows of values and ranges.
    if (rows < 0)
        rows = 0;
    if (rows > 16)
        rows = 16;
    (*status_)[CS_NUMROWS] = rows;
    // Comes before the first use of model_flags_ here, since the number of pages and the command
    // forms depend on it.
    set_model_flags();
    const int two_page = is_model("C64") || (model_flags_ & EPSON_FLAG_TWOPAGE_ALIGN);
    const int step = (*status_)[CS_STEP];
    int rc = 0;
    int init_failed = 0;
    if (step == 0) {
        rc = align_step0(rows, &init_failed);
    } else if (step == 1 || (step == 3 && two_page)) {
        rc = align_rows(rows, step, &init_failed);
    } else if (step == 2 && two_page) {
        (*status_)[CS_DONE] = 0;
        (*status_)[CS_STATE] = CSSTATE_ENTERVALUES;
        rc = send_dump_file(is_model("C64") ? "sc64align2" : "r200align2");
    }
    if (init_failed)
        return rc; // the step is tried again
    (*status_)[CS_STEP] = step + 1;
    return rc;
}

// --- cartridge exchange -----------------------------------------------------------

// Writes a command on channel 2 and reads its reply (a failed read is an
// empty reply). The write's result.
int epson_class::exchange_command(ieee_class* ieee, const std::string& command, char* reply) {
    // Leaves an empty string for the caller if the write fails.
    reply[0] = 0;
    int rc = ieee->write(2, command.data(), (int)command.size());
    if (rc != 0) {
        os_object->printerror("epson::change_cartridge: ieee->write returned %d", rc);
        return rc;
    }
    // The caller's buffer must hold cartridge_reply_size + 1 bytes, so the terminator fits even
    // after a full read.
    int n = ieee->read(2, reply, cartridge_reply_size);
    reply[n > 0 ? n : 0] = 0;
    return 0;
}

// Polls while the carriage is moving ("cx:FF"), at most the exchange limit.
int epson_class::poll_position(ieee_class* ieee, char* reply) {
    int waited = 0;
    for (;;) {
        int rc = exchange_command(ieee, epson_bytes(EPSON_IEEE_POLL), reply);
        if (rc != 0)
            return rc;
        // An empty reply also ends the polling; the position check in exchange_step then rejects
        // it.
        if (support_class::strnicmp(reply, "cx:FF", 5) != 0)
            return 0;
        // Counts the pauses alone, not the time spent in commands. With a limit of 500 the polls
        // come at 0, 200, 400 and 600 ms, and the last one gives up.
        if (waited >= exchange_limit_ms_) {
            os_object->printerror("epson::change_cartridge: carriage still moving after %d ms",
                                  waited);
            return 0; // the reply "cx:FF" is then not a position
        }
        os_object->sleep_ms(poll_pause_ms);
        waited += poll_pause_ms;
    }
}

int epson_class::exchange_step(ieee_class* ieee, int step) {
    char reply[cartridge_reply_size + 1];
    if (step == 0) {
        (*status_)[CS_DONE] = 0;
        (*status_)[CS_STATE] = CSSTATE_CHANGEINK;
        // Appending a char keeps a position of 0 as a real byte of the command.
        int rc = exchange_command(
            ieee, epson_bytes(EPSON_IEEE_EXCHANGE) + (char)(control_.param[0] & 0xFF), reply);
        if (rc == 0)
            rc = poll_position(ieee, reply);
        if (rc != 0)
            return rc;
        if (support_class::strnicmp(reply, "cx:01", 5) != 0) {
            os_object->printerror("epson::change_cartridge: cartridge not in exchange position");
            return ERR_INVALID;
        }
        return 0;
    }
    if (step == 1) {
        (*status_)[CS_DONE] = 1;
        (*status_)[CS_STATE] = CSSTATE_READY;
        // The same exchange command ends the procedure, with a special value in place of a
        // position: FF after an abort, 80 otherwise. Both must bring the carriage home.
        const char p = (*status_)[CS_ANSWER] == CSANSWER_ABORT ? (char)0xFF : (char)0x80;
        int rc = exchange_command(ieee, epson_bytes(EPSON_IEEE_EXCHANGE) + p, reply);
        if (rc == 0)
            rc = poll_position(ieee, reply);
        if (rc != 0)
            return rc;
        if (support_class::strnicmp(reply, "cx:00", 5) != 0) {
            os_object->printerror("epson::change_cartridge: cartridge not in home position");
            return ERR_INVALID;
        }
        return exchange_command(ieee, epson_bytes(EPSON_IEEE_END_EXCHANGE), reply);
    }
    return 0;
}

int epson_class::change_cartridge() {
    ieee_class* ieee;
    int rc = ieee_open("change_cartridge", &ieee);
    if (rc != 0)
        return rc;
    rc = exchange_step(ieee, (*status_)[CS_STEP]);
    // The connection is closed whether or not the step worked. The result of closing decides if
    // CS_STEP advances; on an error it stays, and the next call repeats the step.
    rc = ieee_close("change_cartridge", ieee, rc);
    if (rc == 0)
        (*status_)[CS_STEP] = (*status_)[CS_STEP] + 1;
    return rc;
}

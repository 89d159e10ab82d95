// hp_class maintenance: ink levels from the device ID, nozzle check, test
// page, head cleaning and head alignment.
#include <climits>
#include <cstring>

#include "drivers/hp.h"
#include "foundation/os.h"

namespace {

const uint8_t universal_exit[] = {0x1B, '%', '-', '1', '2', '3', '4', '5', 'X'};

// Front-panel command: the nozzle check and test print of the DJ5550.
const char front_panel[] = "\033%Puifp.multi_button_push 3;udw.quit;\033%-12345X";

// Object 1.1.5.2 set to 1100: automatic alignment.
const uint8_t auto_align[] = {0x04, 0x00, 0x04, 0x01, 0x01, 0x05, 0x02, 0x04, 0x02, 0x04, 0x4C};

// Object 1.4.1.5.1.1 set to 300, 100 or 200: cleaning levels 0, 1 and 2.
struct clean_level {
    uint8_t length;
    uint8_t request[13];
};
const clean_level clean_levels[] = {
    {13, {0x04, 0x00, 0x06, 0x01, 0x04, 0x01, 0x05, 0x01, 0x01, 0x04, 0x02, 0x01, 0x2C}},
    {12, {0x04, 0x00, 0x06, 0x01, 0x04, 0x01, 0x05, 0x01, 0x01, 0x04, 0x01, 0x64}},
    {12, {0x04, 0x00, 0x06, 0x01, 0x04, 0x01, 0x05, 0x01, 0x01, 0x04, 0x01, 0xC8}},
};

// The alignment set requests. Objects 1.4.1.5.3.x.y take one signed value
// byte after the request; 1.4.1.5.1.4 is complete (type 20, value 3).
const uint8_t align_commit[12] = {0x04, 0x00, 0x06, 0x01, 0x04, 0x01,
                                  0x05, 0x01, 0x04, 0x20, 0x01, 0x03};
const uint8_t align_325[12] = {0x04, 0x00, 0x07, 0x01, 0x04, 0x01,
                               0x05, 0x03, 0x02, 0x05, 0x08, 0x01};
const uint8_t align_326[12] = {0x04, 0x00, 0x07, 0x01, 0x04, 0x01,
                               0x05, 0x03, 0x02, 0x06, 0x08, 0x01};
const uint8_t align_317[12] = {0x04, 0x00, 0x07, 0x01, 0x04, 0x01,
                               0x05, 0x03, 0x01, 0x07, 0x08, 0x01};
const uint8_t align_327[12] = {0x04, 0x00, 0x07, 0x01, 0x04, 0x01,
                               0x05, 0x03, 0x02, 0x07, 0x08, 0x01};
const uint8_t* const align_commands[7] = {align_325, align_commit, align_326,   align_commit,
                                          align_317, align_327,    align_commit};

// One send of the manual alignment: a command, the user value that
// completes it (-1: none) and that row's neutral value.
struct align_step {
    int8_t command;
    int8_t value;
    int8_t neutral;
};
const align_step four_row_steps[] = {{0, 0, 6}, {1, -1, 0}, {2, 1, 6}, {3, -1, 0},
                                     {4, 2, 3}, {5, 3, 3},  {6, -1, 0}};
const align_step two_row_steps[] = {{0, 0, 6}, {1, -1, 0}, {2, 1, 6}, {3, -1, 0}};

// The DJ3820 objects, written without their value: the value is
// 'offset + factor x V[value]' as a signed integer (type 08).
struct dj3820_object {
    uint8_t request[12];
    uint8_t length;
    int8_t value; // -1: complete, no value
    int8_t factor;
    int8_t offset;
};
const dj3820_object dj3820_objects[] = {
    {{0x04, 0x00, 0x07, 0x01, 0x04, 0x01, 0x05, 0x03, 0x02, 0x06, 0x08}, 11, 1, -12, 72},
    {{0x04, 0x00, 0x07, 0x01, 0x04, 0x01, 0x05, 0x03, 0x02, 0x05, 0x08}, 11, 0, 12, -72},
    {{0x04, 0x00, 0x07, 0x01, 0x04, 0x01, 0x05, 0x03, 0x01, 0x07, 0x08}, 11, 2, -12, 72},
    {{0x04, 0x00, 0x07, 0x01, 0x04, 0x01, 0x05, 0x03, 0x02, 0x07, 0x08}, 11, 3, -6, 36},
    {{0x04, 0x00, 0x06, 0x01, 0x04, 0x01, 0x05, 0x01, 0x04, 0x20, 0x01, 0x03}, 12, -1, 0, 0},
};

const int ink_words = CS_INK_WHITE - CS_INK_BLACK + 1;

// First occurrence of key in [from, end); null when missing.
const char* find_in(const char* from, const char* end, const char* key) {
    size_t k = strlen(key);
    for (const char* p = from; p + k <= end; p++)
        if (memcmp(p, key, k) == 0)
            return p;
    return nullptr;
}

// The level after a key such as "KP", in tenths of a percent: ten times the
// decimal number that follows it. INKLEVEL_ABSENT when the key or the
// number is missing; out_of_range is set for a level above 100 percent,
// which no printer reports.
int32_t ink_value(const char* from, const char* end, const char* key, bool* out_of_range) {
    const char* p = find_in(from, end, key);
    if (!p)
        return INKLEVEL_ABSENT;
    p += strlen(key);
    int32_t n = 0;
    int digits = 0;
    for (; p < end && *p >= '0' && *p <= '9'; p++, digits++) {
        n = n * 10 + (*p - '0');
        if (n > 100) {
            *out_of_range = true;
            return INKLEVEL_ABSENT;
        }
    }
    return digits > 0 ? n * 10 : INKLEVEL_ABSENT;
}

} // namespace

int hp_class::get_ink_quantity() {
    controlstatus& st = *status_;
    st[CS_DONE] = 1;
    st[CS_STATE] = CSSTATE_READY;
    for (int i = 0; i < ink_words; i++)
        st[CS_INK_BLACK + i] = INKLEVEL_ABSENT;

    char id[1024];
    if (read_idstring(id, (int)sizeof id) <= 0) {
        os_object->printerror("hp::get_ink_quantity: no device ID from the printer");
        return ERR_TIMEOUT;
    }
    id[sizeof id - 1] = 0;
    const char* field = strstr(id, "VSTATUS:");
    if (!field) {
        // The printer did answer: this is no time-out, its answer lacks
        // the levels.
        os_object->printerror("hp::get_ink_quantity: no VSTATUS field in the device ID");
        st[CS_STATE] = CSSTATE_FAILED;
        return ERR_NOT_FOUND;
    }
    // The levels are read from the VSTATUS field only, not from the fields
    // after it.
    field += 8;
    const char* end = strchr(field, ';');
    if (!end)
        end = field + strlen(field);
    bool out_of_range = false;
    int32_t black = ink_value(field, end, "KP", &out_of_range);
    int32_t color = ink_value(field, end, "CP", &out_of_range);
    if (out_of_range) {
        os_object->printerror("hp::get_ink_quantity: the device ID reports a level above 100 %%");
        st[CS_STATE] = CSSTATE_FAILED;
        return ERR_INVALID;
    }
    st[CS_INK_BLACK] = black;
    st[CS_INK_CYAN] = color;
    st[CS_INK_MAGENTA] = color;
    st[CS_INK_YELLOW] = color;
    if (black == 0 && color == 0) {
        os_object->printerror("hp::get_ink_quantity: the printer reports no ink levels");
        return ERR_TIMEOUT;
    }
    return 0;
}

int hp_class::nozzle_check() {
    if (model_is("DJ5550"))
        return send(front_panel, (int)sizeof front_panel - 1);
    return send_dump(model_is("DJ640") ? "dj640testpage" : "dj895cleancontrol");
}

int hp_class::print_testpage() {
    if (model_is("DJ5550"))
        return send(front_panel, (int)sizeof front_panel - 1);
    if (model_is("DJ890"))
        return send_dump("dj890testpage");
    return send_dump(model_is("DJ640") ? "dj640testpage" : "dj970testpage");
}

int hp_class::clean_heads() {
    controlstatus& st = *status_;
    st[CS_DONE] = 1;
    st[CS_STATE] = CSSTATE_CLEANING;
    int level = control_.param[0];
    if (level < 0 || level > 2) {
        os_object->printerror("hp::driver_control: non supported cleaning mode");
        return ERR_INVALID;
    }
    uint8_t frame[HP_PML_MAX + sizeof universal_exit];
    const clean_level& c = clean_levels[level];
    int n = build_pml(c.request, c.length, frame, HP_PML_MAX);
    memcpy(frame + n, universal_exit, sizeof universal_exit);
    return send(frame, n + (int)sizeof universal_exit);
}

int hp_class::set_alignment() {
    controlstatus& st = *status_;
    const int mode = control_.param[0];
    const int step = st[CS_STEP];
    if (step < 0) {
        os_object->printerror("hp::set_alignment: alignment step %d out of order", step);
        return ERR_INVALID;
    }
    // The rows this mode publishes: none for the automatic alignment, four
    // for mode 4, two for every other mode.
    st[CS_NUMROWS] = mode == 0 ? 0 : mode == 4 ? 4 : 2;
    int rc = 0;
    if (step == 0 && mode == 0) {
        st[CS_DONE] = 1;
        st[CS_STATE] = CSSTATE_CHECKALIGNMENT;
        uint8_t frame[HP_PML_MAX + sizeof universal_exit];
        int n = build_pml(auto_align, (int)sizeof auto_align, frame, HP_PML_MAX);
        memcpy(frame + n, universal_exit, sizeof universal_exit);
        rc = send(frame, n + (int)sizeof universal_exit);
    } else if (step == 0) {
        st[CS_DONE] = 0;
        st[CS_STATE] = CSSTATE_ENTERVALUES;
        const int rows = st[CS_NUMROWS];
        const bool dj3820 = model_is("DJ3820");
        for (int r = 0; r < rows; r++) {
            st[CS_ROWMIN + r] = 1;
            st[CS_ROWMAX + r] = r < 2 || dj3820 ? 11 : 5;
        }
        if (mode == 4)
            rc = send_dump(dj3820 ? "dj3820alignpattern" : "dj895alignpattern");
        else
            rc = send_dump("dj890alignpattern");
    } else if (step == 1 && mode != 0) {
        // The automatic alignment is done in one call; only the manual
        // modes take the user's values. Values that are refused leave the
        // step where it is, so that the dialog can ask for them again.
        if (!manual_values_valid(mode))
            return ERR_INVALID;
        rc = align_manual_values(mode);
    }
    st[CS_STEP] = step < INT_MAX ? step + 1 : step;
    return rc;
}

bool hp_class::manual_values_valid(int mode) const {
    const controlstatus& st = *status_;
    const bool dj3820 = model_is("DJ3820");
    const int rows = mode == 4 ? 4 : 2;
    // Values outside the rows offered would move the heads by amounts no
    // pattern showed; they are refused before anything is sent.
    for (int r = 0; r < rows; r++) {
        int32_t v = st[CS_VALUES + r];
        int max = r < 2 || dj3820 ? 11 : 5;
        if (v < 1 || v > max) {
            os_object->printerror("hp::set_alignment: alignment value %d out of range 1 to %d",
                                  (int)v, max);
            return false;
        }
    }
    return true;
}

int hp_class::align_manual_values(int mode) {
    controlstatus& st = *status_;
    const bool dj3820 = model_is("DJ3820");
    const int rows = mode == 4 ? 4 : 2;
    int32_t v[4] = {0, 0, 0, 0};
    for (int r = 0; r < rows; r++)
        v[r] = st[CS_VALUES + r];
    st[CS_DONE] = 1;
    st[CS_STATE] = CSSTATE_CHECKALIGNMENT;
    uint8_t request[32];
    uint8_t frame[HP_PML_MAX];
    int rc = 0;
    if (mode == 4 && dj3820) {
        for (const dj3820_object& o : dj3820_objects) {
            memcpy(request, o.request, o.length);
            int n = o.length;
            if (o.value >= 0) {
                int32_t value = o.offset + o.factor * v[o.value];
                if (value >= 0) {
                    request[n++] = 0x01;
                    request[n++] = (uint8_t)value;
                } else {
                    uint32_t u = (uint32_t)value;
                    request[n++] = 0x04;
                    for (int shift = 24; shift >= 0; shift -= 8)
                        request[n++] = (uint8_t)(u >> shift);
                }
            }
            int length = build_pml(request, n, frame, (int)sizeof frame);
            rc = send(frame, length);
            if (rc != 0)
                return rc;
        }
        return send_dump("dj3820aligncontrol");
    }
    const align_step* steps = mode == 4 ? four_row_steps : two_row_steps;
    const int count = mode == 4 ? 7 : 4;
    for (int i = 0; i < count; i++) {
        const align_step& s = steps[i];
        memcpy(request, align_commands[s.command], 12);
        int n = 12;
        if (s.value >= 0)
            request[n++] = (uint8_t)((v[s.value] - s.neutral) * 12);
        int length = build_pml(request, n, frame, (int)sizeof frame);
        rc = send(frame, length);
        if (rc != 0)
            return rc;
    }
    if (mode == 4)
        return send_dump("dj895aligncontrol");
    return send_dump(model_is("DJ640") ? "dj640aligncontrol" : "dj890aligncontrol");
}

// canon_class: construction, the control dispatch, BJL blocks, nozzle check,
// head cleaning and head or tank exchange.
#include "drivers/canon.h"

#include <cstring>

#include "foundation/errors.h"
#include "foundation/os.h"
#include "foundation/support.h"

namespace {

// ESC [ K, length 2, payload 00 1F, then the BJL start line.
const unsigned char bjl_start[CANON_BJL_START_SIZE] = {
    0x1B, 0x5B, 0x4B, 0x02, 0x00, 0x00, 0x1F, 'B', 'J', 'L', 'S', 'T', 'A', 'R', 'T', '\n'};
// sizeof counts the terminating zero, so the assertion compares one less with the size that
// set_alignment adds to its expected length.
const char bjl_end[] = "BJLEND\n";
static_assert(sizeof bjl_end - 1 == CANON_BJL_END_SIZE, "BJL end line");

// The models whose nozzle check and alignment pages are canned streams;
// the i320's are recorded on media code 24 and patched to the medium.
struct host_based_model {
    const char* model;
    const char* nozzle_dump;
    const char* align_dump;
    // True when send_dump must replace the recorded media code with the low byte of doc_.param[2].
    bool patch;
};
const host_based_model host_based_models[] = {
    {"i320", "i320nozzlecheck", "i320align", true},
    {"ip1500", "ip1500nozzlecheck", "ip1500align", false},
    {"ip2200", "ip2200nozzlecheck", "ip2200align", false},
};
const int CANON_DUMP_MEDIA_CODE = 24;

// Cleaning texts by kind (parameter 1) and ink group (parameter 2). A row
// for the model's own class is taken before one that any model takes.
enum cleaning_models { ANY_MODEL, BJC7000, BJC6000, GROUP_MODELS, OTHER_MODEL };
// clean_head scans the rows twice and sends the first one that fits, so the order of rows matters
// only within one pass.
struct cleaning_row {
    int kind, group; // group -1: any
    int models;
    const char* text;
};
const cleaning_row cleaning_rows[] = {
    {1, 0, ANY_MODEL, "@Cleaning=1\n"},
    {1, 1, BJC7000, "CleaningColor=K\n@Cleaning=1\n"},
    {1, 1, GROUP_MODELS, "@Cleaning=1G1\n"},
    {1, 1, OTHER_MODEL, "@Cleaning=1K\n"},
    {1, 2, BJC7000, "CleaningColor=CMY\n@Cleaning=1\n"},
    {1, 2, BJC6000, "@Cleaning=1COLOR\n"},
    {1, 2, GROUP_MODELS, "@Cleaning=1G2\n"},
    {1, 2, OTHER_MODEL, "@Cleaning=1CMY\n"},
    {1, 3, BJC7000, "CleaningColor=ALL\n@Cleaning=1\n"},
    {1, 3, OTHER_MODEL, "@Cleaning=1ALL\n"},
    {2, -1, BJC7000, "CleaningColor=ALL\n@Cleaning=2\n"},
    {2, 0, OTHER_MODEL, "@Cleaning=2\n"},
    {2, 1, GROUP_MODELS, "@Cleaning=2G1\n"},
    {2, 1, OTHER_MODEL, "@Cleaning=2K\n"},
    {2, 2, GROUP_MODELS, "@Cleaning=2G2\n"},
    {2, 2, OTHER_MODEL, "@Cleaning=2CMY\n"},
    {2, 3, OTHER_MODEL, "@Cleaning=2ALL\n"},
    {3, 0, ANY_MODEL, "@RollerCleaning\n"},
    {3, 1, ANY_MODEL, "@RollerCleaning=Roller\n"},
    {3, 2, ANY_MODEL, "@RollerCleaning=Platen\n"},
};
// The models that clean by ink group (G1, G2).
const char* const group_cleaning_models[] = {"i990", "i9950", "Pro9000", "Pro9500"};

} // namespace

canon_class::canon_class() : maintenance_driver("canon"), weave_(nullptr) {
    memset(bjl_text, 0, sizeof bjl_text);
    memset(page_state_, 0, sizeof page_state_);
    sweep_buffers_[0] = sweep_buffers_[1] = nullptr;
}

canon_class::~canon_class() {}

bool canon_class::is_model(const char* model) const {
    char id[sizeof doc_.id + 1];
    // The id is copied into a buffer one byte longer so that it ends in a zero even when it fills
    // its whole field.
    memcpy(id, doc_.id, sizeof doc_.id);
    id[sizeof doc_.id] = 0;
    return support_class::stricmp(id, model) == 0;
}

int canon_class::driver_control() {
    // The actions below keep their step and results in the status record, so a call without one is
    // refused before anything is sent.
    if (!status_) {
        os_object->printerror("canon::driver_control: no status record");
        return ERR_INVALID;
    }
    switch (control_.type) {
    case CONTROL_INK:
        return get_ink_quantity();
    case CONTROL_NOZZLECHECK:
        return nozzle_check();
    case CONTROL_CLEAN:
        return clean_head();
    case CONTROL_ALIGN:
        return set_alignment();
    case CONTROL_CHANGEHEAD:
    case CONTROL_CHANGEINK:
        return change_cartridge(control_.type);
    default:
        os_object->printerror("canon::driver_control: control type %d not supported",
                              (int)control_.type);
        return ERR_UNSUPPORTED;
    }
}

// --- BJL blocks ----------------------------------------------------------------

void canon_class::put_bjl_start() {
    put_bytes(bjl_start, sizeof bjl_start);
}

void canon_class::put_bjl_end() {
    put_bytes(bjl_end, (int)strlen(bjl_end));
}

// The buffer is emptied first, since the puts append to it. The length given to send_block is
// worked out from the three parts and not read back from the buffer, which is how a refused put is
// noticed.
int canon_class::send_bjl(const char* text) {
    clear_buffer();
    put_bjl_start();
    put_bytes(text, (int)strlen(text));
    put_bjl_end();
    return send_block(sizeof bjl_start + strlen(text) + strlen(bjl_end));
}

int canon_class::send_block(size_t expected) {
    // A put that did not fit was refused whole, so the buffer holds less
    // than the block: a cut block is never sent.
    if (buffer_fill() != expected) {
        os_object->printerror("canon::driver_control: command block does not fit the buffer");
        clear_buffer();
        return ERR_INVALID;
    }
    int rc = send_timed(command_buffer(), (int)buffer_fill());
    clear_buffer();
    return rc;
}

// --- dump files ----------------------------------------------------------------

void canon_class::patch_media_byte(unsigned char* buffer, int length, int old_code, int new_code) {
    if (!buffer || length < 8)
        return;
    // The command is ESC ( z at offsets 0 to 2, with the media code at 5 and a zero at 6. Stopping
    // at length - 8 keeps these reads inside the buffer; a command with fewer than 8 bytes left is
    // not patched.
    for (int i = 0; i <= length - 8; i++)
        if (buffer[i] == 0x1B && buffer[i + 1] == '(' && buffer[i + 2] == 'z' &&
            buffer[i + 5] == (unsigned char)old_code && buffer[i + 6] == 0)
            buffer[i + 5] = (unsigned char)new_code;
}

int canon_class::send_dump(const char* name, bool patch) {
    unsigned char* data = nullptr;
    int length = 0;
    int rc = get_dump_file(name, &data, &length);
    if (rc != 0)
        return rc;
    // Patching works in place on the loaded bytes, so it has to come before the send. The bytes
    // are released whether or not the send succeeds.
    if (patch)
        patch_media_byte(data, length, CANON_DUMP_MEDIA_CODE, doc_.param[2] & 0xFF);
    rc = send_timed(data, length);
    free_dump_file(data);
    return rc;
}

bool canon_class::send_host_dump(bool alignment, int* rc) {
    // A matching model gives true even when its dump fails to load or send, with the error in rc,
    // so the caller does not go on to a BJL command.
    for (const host_based_model& m : host_based_models)
        if (is_model(m.model)) {
            *rc = send_dump(alignment ? m.align_dump : m.nozzle_dump, m.patch);
            return true;
        }
    return false;
}

// --- nozzle check, cleaning, exchange ----------------------------------------------

int canon_class::nozzle_check() {
    (*status_)[CS_DONE] = 1;
    (*status_)[CS_STATE] = CSSTATE_PRINTED;
    // The status already reads done and printed here; a failed send is reported by the return code
    // alone.
    int rc = 0;
    if (send_host_dump(false, &rc))
        return rc;
    return send_bjl("@TestPrint=NozzleCheck\n");
}

int canon_class::clean_head() {
    (*status_)[CS_DONE] = 1;
    (*status_)[CS_STATE] = CSSTATE_CLEANING;
    const int kind = control_.param[0], group = control_.param[1];
    // Models not named below stay OTHER_MODEL, which matches nothing in the first pass and so
    // takes the general rows.
    int model = OTHER_MODEL;
    if (is_model("BJC7000"))
        model = BJC7000;
    else if (is_model("BJC6000"))
        model = BJC6000;
    for (const char* m : group_cleaning_models)
        if (is_model(m))
            model = GROUP_MODELS;
    // A row for the model's own class first, then the rows for any model.
    for (int general = 0; general < 2; general++)
        for (const cleaning_row& row : cleaning_rows) {
            // Group -1 accepts whatever group was asked for: a BJC7000 gets the same text for kind
            // 2 with group 0 or group 2.
            if (row.kind != kind || (row.group >= 0 && row.group != group))
                continue;
            // An i990 asking for kind 1, group 1 gets @Cleaning=1G1 in the first pass. For group 3
            // it has no row of its own, and the second pass gives it @Cleaning=1ALL.
            bool fits = general ? row.models == ANY_MODEL || row.models == OTHER_MODEL
                                : row.models == model && model != OTHER_MODEL;
            if (fits)
                return send_bjl(row.text);
        }
    os_object->printerror("canon::clean_head: no cleaning defined for kind %d, group %d", kind,
                          group);
    return ERR_UNSUPPORTED;
}

int canon_class::change_cartridge(int type) {
    int rc = 0;
    // The exchange takes two calls: step 0 sends the command and leaves the control unfinished,
    // step 1 sends nothing and marks it changed. The step goes up on every call, so later calls do
    // nothing but count.
    const int32_t step = (*status_)[CS_STEP];
    if (step == 0) {
        (*status_)[CS_DONE] = 0;
        (*status_)[CS_STATE] = type == CONTROL_CHANGEHEAD ? CSSTATE_CHANGEHEAD : CSSTATE_CHANGEINK;
        rc = send_bjl(type == CONTROL_CHANGEHEAD ? "@ChangeHead=1\n" : "@ChangeTank=Color\n");
    } else if (step == 1) {
        (*status_)[CS_DONE] = 1;
        (*status_)[CS_STATE] = CSSTATE_CHANGED;
    }
    (*status_)[CS_STEP] = step + 1;
    return rc;
}

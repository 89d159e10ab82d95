// hp_class: construction, the control entry points, the print-path slots and
// the sends every maintenance function shares.
#include "drivers/hp.h"

#include <cstring>

#include "foundation/os.h"
#include "foundation/support.h"

// Routes a maintenance request by its control type to the method that carries it out, returning
// that method's result unchanged, and holds the helpers that frame a PML request and compare the
// model name.
hp_class::hp_class() : maintenance_driver("hp"), work_buffer_(nullptr) {
    // An inherited array cannot be set in the initializer list, so its pointers are cleared here.
    for (uint8_t*& p : plane_buffer_)
        p = nullptr;
}

hp_class::~hp_class() = default;

int hp_class::driver_control() {
    // Checked before the switch, so without a status record even an unsupported type returns
    // ERR_INVALID.
    if (!status_) {
        os_object->printerror("hp::driver_control: no status record");
        return ERR_INVALID;
    }
    switch (control_.type) {
    case CONTROL_INK:
        return get_ink_quantity();
    case CONTROL_NOZZLECHECK:
        return nozzle_check();
    case CONTROL_CLEAN:
        return clean_heads();
    case CONTROL_TESTPAGE:
        return print_testpage();
    case CONTROL_ALIGN:
        return set_alignment();
    default:
        os_object->printerror("hp::driver_control: maintenance function %d not supported",
                              (int)control_.type);
        return ERR_UNSUPPORTED;
    }
}

// --- sending -----------------------------------------------------------------------

int hp_class::build_pml(const uint8_t* request, int length, uint8_t* out, int size) {
    const int count = 4 + length;
    // The count field has two digits and includes the four bytes of "PML ", which leaves 95 for
    // the request.
    if (!request || length < 0 || count > 99 || size < 6 + count)
        return ERR_INVALID;
    out[0] = 0x1B;
    out[1] = '&';
    out[2] = 'b';
    // A 12-byte request gives count 16, sent as '1' then '6', and a return value of 22.
    out[3] = (uint8_t)('0' + count / 10);
    out[4] = (uint8_t)('0' + count % 10);
    out[5] = 'W';
    memcpy(out + 6, "PML ", 4);
    memcpy(out + 10, request, (size_t)length);
    return 6 + count;
}

bool hp_class::model_is(const char* id) const {
    // One byte longer than the id field, so an id that fills it without a terminator still ends in
    // zero.
    char model[sizeof doc_.id + 1];
    memcpy(model, doc_.id, sizeof doc_.id);
    model[sizeof doc_.id] = 0;
    return support_class::stricmp(model, id) == 0;
}

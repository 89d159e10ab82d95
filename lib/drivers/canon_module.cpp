#include <new>

#include "drivers/canon.h"
#include "drivers/driver_modules.h"

namespace {

// Null without memory, as the driver selection expects.
printer_class* make_canon() {
    try {
        return new canon_class;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

extern const driver_factory canon_module = make_canon;

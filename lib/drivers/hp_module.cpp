#include <new>

#include "drivers/driver_modules.h"
#include "drivers/hp.h"

namespace {

// Null without memory, as the driver selection expects.
printer_class* make_hp() {
    try {
        return new hp_class;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

extern const driver_factory hp_module = make_hp;

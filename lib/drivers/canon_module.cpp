#include "drivers/driver_modules.h"

// No canon driver in this build yet.
extern const driver_factory canon_module = nullptr;

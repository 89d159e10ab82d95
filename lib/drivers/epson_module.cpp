#include "drivers/driver_modules.h"

// No epson driver in this build yet.
extern const driver_factory epson_module = nullptr;

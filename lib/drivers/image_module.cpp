#include "drivers/driver_modules.h"

// No image driver in this build yet.
extern const driver_factory image_module = nullptr;

#include "drivers/driver_modules.h"

// No hp driver in this build yet.
extern const driver_factory hp_module = nullptr;

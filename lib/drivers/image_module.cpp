/*
 * Publishes make_image_driver as image_module, the factory pointer the module table holds.
 */
#include "drivers/driver_modules.h"
#include "drivers/image.h"

extern const driver_factory image_module = make_image_driver;

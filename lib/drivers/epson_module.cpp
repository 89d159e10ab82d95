/*
 * Exports the Epson driver's factory function as a constant with external linkage.
 */
#include "drivers/driver_modules.h"
#include "drivers/epson.h"

extern const driver_factory epson_module = make_epson_driver;

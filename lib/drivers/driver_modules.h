// The driver families, one factory each, defined in the family's own source
// (epson_module.cpp, canon_module.cpp, hp_module.cpp, image_module.cpp). A
// family whose driver is not part of this build has a null factory:
// selecting it fails with ERR_UNSUPPORTED.
#pragma once
#include "drivers/pdrivecontrol.h"

extern const driver_factory canon_module;
extern const driver_factory epson_module;
extern const driver_factory hp_module;
extern const driver_factory image_module;

// Shared between the sources of the settings object only.
#pragma once
#include <cstdint>

#include "settings/config.h"
#include "settings/prefs.h"

namespace prefs_detail {

// The list items whose selection the file keeps as an entry id, with the
// record field that holds the id, in the order set_ids and store_config walk
// them (a cartridge rebuilds the papers, a paper the qualities).
struct stored_id {
    prefs_item item;
    int32_t config_class::*field;
};
extern const stored_id stored_ids[];
extern const int stored_id_count;

} // namespace prefs_detail

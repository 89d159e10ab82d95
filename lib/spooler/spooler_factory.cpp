// The package's choice of spooler variant for prefs_class::open: the CUPS
// queues when the system setting GJ_CUPS is on, the LPR printcap otherwise.
#include "spooler/cups.h"
#include "spooler/printcap.h"
#include "spooler/spoolsystem.h"

spoolsystem_class* default_spooler_factory(int cups) {
    if (cups)
        return cups_new<cups_class>();
    return cups_new<printcap_class>();
}

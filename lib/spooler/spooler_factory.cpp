// The package's choice of spooler variant for prefs_class::open.
#include "spooler/spoolsystem.h"

// Until the CUPS and LPR variants are built, both choices get the plain
// interface, whose operations do nothing and succeed.
spoolsystem_class* default_spooler_factory(int cups) {
    (void)cups;
    return new spoolsystem_class();
}

/*
 * Swaps the calling thread's locale, leaving it untouched if newlocale fails, and switches back
 * before freeing.
 */
#include "c_locale.h"

c_locale_scope::c_locale_scope()
    : c_locale_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))), previous_(0) {
    if (c_locale_)
        previous_ = uselocale(c_locale_);
}

c_locale_scope::~c_locale_scope() {
    if (c_locale_) {
        uselocale(previous_);
        freelocale(c_locale_);
    }
}

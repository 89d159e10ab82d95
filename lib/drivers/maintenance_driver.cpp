#include "drivers/maintenance_driver.h"

#include "foundation/os.h"

int maintenance_driver::unavailable(const char* operation) {
    os_object->printerror("%s::%s: printing is not available in this build", family_, operation);
    return ERR_UNSUPPORTED;
}

int maintenance_driver::driver_document_start() {
    return unavailable("driver_document_start");
}
int maintenance_driver::driver_document_end() {
    return unavailable("driver_document_end");
}
int maintenance_driver::driver_abort_sequence(unsigned char*, int, int* code) {
    if (code)
        *code = 0;
    return unavailable("driver_abort_sequence");
}
int maintenance_driver::driver_page_start() {
    return unavailable("driver_page_start");
}
int maintenance_driver::driver_page_end() {
    return unavailable("driver_page_end");
}
int maintenance_driver::driver_addline() {
    return unavailable("driver_addline");
}
int maintenance_driver::driver_addemptyline() {
    return unavailable("driver_addemptyline");
}

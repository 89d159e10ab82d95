/*
 * Refuses the print path through one shared helper and gives derived drivers their tools for
 * talking to the printer. Each print slot passes its own name to unavailable, which logs it and
 * supplies the return code. On the sending side send_dump_file loads a file and hands it to
 * send_timed, which cuts it into timed pieces. On the reading side drain_input empties the port's
 * input and is meant to run before a query is sent.
 */
#include "drivers/maintenance_driver.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/os.h"

namespace {

// Bytes handed to the port at once by send_timed.
const int send_piece = 1024;
// At most this much is discarded before a query: a printer that keeps
// talking must not keep the drain going for ever.
const int drain_limit = 1 << 16;

} // namespace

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
    // The code is cleared even though the call fails, so the caller does not read an unset value.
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

int maintenance_driver::send_timed(const void* data, int length) {
    const unsigned char* p = (const unsigned char*)data;
    // A length of 2500 goes out as pieces of 1024, 1024 and 452 bytes; a length of zero or less
    // sends nothing and returns 0.
    for (int done = 0; done < length; done += send_piece) {
        int n = length - done < send_piece ? length - done : send_piece;
        int rc = print_timeout(p + done, n);
        if (rc != 0) {
            // The logged count covers only the complete pieces before the failing one: if the
            // third piece fails, it says 2048.
            os_object->printerror("%s::driver_control: the printer does not take the command "
                                  "(%d of %d bytes sent)",
                                  family_, done, length);
            return rc;
        }
    }
    return 0;
}

int maintenance_driver::send_dump_file(const char* name) {
    unsigned char* data = nullptr;
    int length = 0;
    int rc = get_dump_file(name, &data, &length);
    if (rc != 0)
        return rc;
    rc = send_timed(data, length);
    // The data is released whether or not the send worked, and the send's code is what the caller
    // gets.
    free_dump_file(data);
    return rc;
}

int maintenance_driver::drain_input() {
    FILE* stream = port_ ? port_->get_stream(0) : nullptr;
    if (!stream)
        return 0;
    const int fd = fileno(stream);
    int total = 0;
    unsigned char scrap[512];
    // The limit is tested before each read, so the total can pass it by at most 511 bytes.
    while (total < drain_limit) {
        pollfd pfd = {fd, POLLIN, 0};
        int pr = poll(&pfd, 1, 0);
        if (pr < 0 && errno == EINTR)
            continue;
        // Reading only after POLLIN keeps the read from waiting on a silent printer; a hang-up
        // without data ends the loop here too.
        if (pr <= 0 || !(pfd.revents & POLLIN))
            break;
        ssize_t n = ::read(fd, scrap, sizeof scrap);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += (int)n;
    }
    if (total > 0)
        os_object->printlogfile("%s::drain_input: discarded %d bytes the printer sent unasked",
                                family_, total);
    return total;
}

// printer_class: entry points, port pass-throughs and the command buffer.
#include "drivers/printer.h"

#include <cstring>

#include "foundation/os.h"
#include "foundation/support.h"

// Gives printer drivers their life cycle, their way to the port and a buffer in which to build
// commands. A begin call copies the job records, keeps the port pointer, allocates the buffer and
// then runs the driver's hook; the matching end call runs its hook first and frees the buffer
// after. In between, drivers append with put_byte and put_bytes and send the block with
// write_buffer or write_buffer_direct, which empty it for the next one. Page block words go
// through memcpy, so page_block needs no 32-bit alignment.
int32_t pageblock_get(const pageinfo& page, int word) {
    int32_t v;
    memcpy(&v, page.page_block + word * 4, sizeof v);
    return v;
}

void pageblock_set(pageinfo& page, int word, int32_t value) {
    memcpy(page.page_block + word * 4, &value, sizeof value);
}

namespace {
const int32_t standard_timeout_ms = 3000;
// Copied into timeout_ on construction, so a later change leaves existing drivers alone.
int32_t new_driver_timeout_ms = standard_timeout_ms;
} // namespace

void printer_class::set_default_timeout(int ms) {
    new_driver_timeout_ms = ms > 0 ? ms : standard_timeout_ms;
}

int printer_class::default_timeout() {
    return new_driver_timeout_ms;
}

printer_class::printer_class()
    : current_line_(nullptr), status_(nullptr), timeout_(new_driver_timeout_ms), direction_(0),
      port_(nullptr), buffer_size_(0), buffer_(nullptr), write_pos_(nullptr), caller_line_(nullptr),
      temp_channels_(nullptr), xfactor_(1), zpasses_(1), rotation_(0), buffer_overrun_(0),
      temp_pixels_(0) {
    memset(&doc_, 0, sizeof doc_);
    memset(&control_, 0, sizeof control_);
    memset(&page_, 0, sizeof page_);
    memset(&channels_, 0, sizeof channels_);
    // free_temp_ditherchannels frees each non-null entry, and begin_page calls it before anything
    // is allocated, so these must start as null.
    memset(pass_buffers_, 0, sizeof pass_buffers_);
    memset(pass_length_, 0, sizeof pass_length_);
    dump_path_[0] = 0;
}

// The base releases what it allocated itself; the port belongs to the caller.
printer_class::~printer_class() {
    // No driver hook runs here: a job still open is released but not ended at the printer.
    free_temp_ditherchannels();
    free_buffer();
}

int printer_class::begin_control(port_class* port, const docinfo* doc, const controlinfo* control) {
    doc_ = *doc;
    control_ = *control;
    port_ = port;
    // The buffer must exist before the hook, which may already put commands; if the hook fails,
    // the buffer stays until end_control or the destructor.
    if (alloc_b(GJ_COMMAND_BUFFER_SIZE) != 0)
        return ERR_NO_MEMORY;
    return driver_begin_control();
}

int printer_class::printer_control(controlstatus* status) {
    // Just the pointer is kept, and it is not reset afterwards, so the record must outlive later
    // use of status_.
    status_ = status;
    return driver_control();
}

int printer_class::end_control() {
    int rc = driver_end_control();
    free_buffer();
    return rc;
}

int printer_class::begin_document(port_class* port, const docinfo* doc) {
    doc_ = *doc;
    port_ = port;
    if (alloc_b(GJ_COMMAND_BUFFER_SIZE) != 0)
        return ERR_NO_MEMORY;
    return driver_document_start();
}

int printer_class::end_document() {
    int rc = driver_document_end();
    free_buffer();
    return rc;
}

int printer_class::abort_sequence(unsigned char* buffer, int max_length, int* code) {
    return driver_abort_sequence(buffer, max_length, code);
}

int printer_class::driver_abort_sequence(unsigned char* buffer, int max_length, int* code) {
    if (code)
        *code = 0;
    return 0;
}

// --- port pass-throughs ------------------------------------------------------

int printer_class::begin_multipass(int n) {
    // Without a port the sending calls return ERR_INVALID, while the reading ones return 0 as
    // their byte count.
    return port_ ? port_->begin_multipass(n) : ERR_INVALID;
}
int printer_class::end_multipass() {
    return port_ ? port_->end_multipass() : ERR_INVALID;
}

int printer_class::port_write(int pass, const void* data, int length) {
    return port_ ? port_->write(pass, data, length) : ERR_INVALID;
}

int printer_class::port_flush(int pass) {
    return port_ ? port_->flush(pass) : ERR_INVALID;
}

int printer_class::print_direct(const void* data, int length) {
    return port_ ? port_->write_direct(0, data, length) : ERR_INVALID;
}

int printer_class::print_timeout(const void* data, int length) {
    return port_ ? port_->write_timeout(data, length, timeout_) : ERR_INVALID;
}

int printer_class::read_timeout(void* buffer, int length) {
    return port_ ? port_->read_timeout(buffer, length, timeout_) : 0;
}

int printer_class::read_exact(void* buffer, int length) {
    return read_exact(buffer, length, timeout_);
}

int printer_class::read_exact(void* buffer, int length, int ms) {
    return port_ ? port_->read_exact(buffer, length, ms) : 0;
}

int printer_class::read_idstring(char* buffer, int size) {
    if (buffer && size > 0)
        buffer[0] = 0;
    return port_ ? port_->read_idstring(buffer, size) : 0;
}

// --- command buffer --------------------------------------------------------------

int printer_class::alloc_b(unsigned size) {
    // A buffer that is already large enough is reused; a smaller one is replaced and its content
    // dropped.
    if (buffer_ && buffer_size_ < size)
        free_buffer();
    if (!buffer_) {
        buffer_ =
            (uint8_t*)support_object->memalloc((int)size, "printer_c::alloc_b(command_buffer)");
        if (!buffer_)
            return ERR_NO_MEMORY;
        buffer_size_ = size;
    }
    clear_buffer();
    return 0;
}

void printer_class::clear_buffer() {
    write_pos_ = buffer_;
    buffer_overrun_ = 0;
}

void printer_class::free_buffer() {
    if (buffer_)
        support_object->memfree(buffer_);
    buffer_ = nullptr;
    // With both pointers null buffer_fill gives 0, and a second call does nothing harmful.
    write_pos_ = nullptr;
    buffer_size_ = 0;
    buffer_overrun_ = 0;
}

// Every put checks the room left: a command block that does not fit is
// refused whole by write_buffer rather than written past the buffer.
void printer_class::put_byte(int b) {
    if (!buffer_ || buffer_fill() + 1 > buffer_size_) {
        // The flag outlasts later puts that do fit, so a block with a gap in it is not sent;
        // emptying or freeing the buffer resets it.
        buffer_overrun_ = 1;
        return;
    }
    *write_pos_++ = (uint8_t)b;
}

void printer_class::put_bytes(const void* data, int n) {
    if (n <= 0)
        return;
    // With 1020 of 1024 bytes filled, 4 more fit exactly, while 5 would give 1025 and none of them
    // is copied.
    if (!buffer_ || buffer_fill() + (unsigned)n > buffer_size_) {
        buffer_overrun_ = 1;
        return;
    }
    memcpy(write_pos_, data, (size_t)n);
    write_pos_ += n;
}

int printer_class::write_buffer(int pass) {
    if (buffer_overrun_ || !buffer_) {
        os_object->printerror("printer::write_buffer: buffer overrun");
        clear_buffer();
        return ERR_INVALID;
    }
    int rc = port_write(pass, buffer_, (int)buffer_fill());
    // Emptied even when the port fails, so a retry has to build the block again.
    clear_buffer();
    return rc;
}

int printer_class::write_buffer_direct() {
    if (buffer_overrun_ || !buffer_) {
        os_object->printerror("printer::write_buffer: buffer overrun");
        clear_buffer();
        return ERR_INVALID;
    }
    int rc = print_direct(buffer_, (int)buffer_fill());
    clear_buffer();
    return rc;
}

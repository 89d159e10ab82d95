/*
 * Runs a control call as a chain: begin_with allocates the helpers, looks up the model, creates
 * the driver, opens the port and starts the driver. printer_control then forwards to that driver,
 * and end_control stops it and releases everything. A failure at any step of begin_with goes
 * through fail_begin, so the object is left empty and can begin again. The module table is shared
 * by all objects of the class, while the document and control records belong to each object and
 * survive a release.
 */
#include "drivers/pdrivecontrol.h"

#include <cstring>
#include <new>

#include "drivers/driver_modules.h"
#include "drivers/printer.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/gjfile.h"

namespace {

// The driver modules, by the Module word of the description's Driver
// section. A module whose driver is not part of this build has no factory:
// selecting it fails with ERR_UNSUPPORTED rather than pretending to work.
struct module_row {
    const char* word;
    driver_factory create;
};

// Not const, because set_module_factory replaces factories in place; a row with a null factory
// stays known but cannot be created.
module_row modules[] = {
    {"Canon", canon_module},
    {"Epson", epson_module},
    {"HP", hp_module},
    {"Image", image_module},
};

// Returns a pointer into the table itself, so a change made through it affects every later
// create_driver call.
module_row* find_module(const char* word) {
    for (module_row& m : modules) {
        if (support_class::stricmp(m.word, word) == 0)
            return &m;
    }
    return nullptr;
}

} // namespace

int pdrivecontrol_class::create_driver(const char* module, printer_class** driver) {
    *driver = nullptr;
    // The result was set to null first, so the caller holds no stale driver pointer after any of
    // the failures below.
    module_row* m = find_module(module);
    if (!m) {
        os_object->printfatal("pdrive::access_printer: unknown printer module");
        os_object->printfatal("%s", module);
        return ERR_INVALID;
    }
    if (!m->create) {
        os_object->printfatal("pdrive::access_printer: printer module not available in this build");
        os_object->printfatal("%s", m->word);
        return ERR_UNSUPPORTED;
    }
    *driver = m->create();
    if (!*driver) {
        os_object->printfatal("pdrive::access_printer: can't alloc driver module");
        return ERR_NO_MEMORY;
    }
    return 0;
}

int pdrivecontrol_class::set_module_factory(const char* module, driver_factory factory,
                                            driver_factory* old) {
    module_row* m = find_module(module);
    if (!m)
        return ERR_INVALID;
    // The previous factory is read before it is overwritten; passing it back in a second call
    // restores the row. An unknown word leaves old untouched.
    if (old)
        *old = m->create;
    m->create = factory;
    return 0;
}

pdrivecontrol_class::pdrivecontrol_class()
    : description_(nullptr), port_(nullptr), printer_(nullptr), backchannel_(-1) {
    // Both records start zeroed, so the model name is empty until the caller sets it.
    memset(&doc_, 0, sizeof doc_);
    memset(&control_, 0, sizeof control_);
}

// Releases what a caller left open, so no description, port or driver
// outlives the object.
pdrivecontrol_class::~pdrivecontrol_class() {
    // release_printer writes its log report even when there is nothing to free, so the test keeps
    // an unused object from logging one.
    if (description_ || port_ || printer_)
        release_printer();
}

int pdrivecontrol_class::set_driver_name(const char* model) {
    return gjfile_class::set_docinfo_name(&doc_, model);
}

// Creates only what is missing, so objects that already exist are kept. After a failure one of the
// two may exist; the caller's release frees it.
int pdrivecontrol_class::alloc_classes() {
    try {
        if (!description_)
            description_ = new gjfile_class;
        if (!port_)
            port_ = new port_class;
    } catch (const std::bad_alloc&) {
    }
    // Covers both ways an allocation can fail, by exception or by a null pointer.
    if (!description_ || !port_) {
        os_object->printfatal("pdrive::alloc_classes: out of memory");
        return ERR_NO_MEMORY;
    }
    // Hands over a descriptor that was set before the port existed; a negative value means none
    // was set.
    if (backchannel_ >= 0)
        port_->set_backchannel(backchannel_);
    return 0;
}

void pdrivecontrol_class::free_classes() {
    delete description_;
    description_ = nullptr;
    delete port_;
    port_ = nullptr;
}

// The order matters: the description is found by the model name, complete_docinfo works from it,
// and only then is doc_.module used to choose the driver. Expects printer_ to be null, as
// begin_with ensures, since the pointer is overwritten. On failure it leaves what it has made for
// the caller to release.
int pdrivecontrol_class::access_printer(FILE* stream, port_callback callback, void* argument) {
    int rc = alloc_classes();
    if (rc != 0)
        return rc;
    rc = description_->open_description_file(doc_.name);
    if (rc != 0) {
        os_object->printfatal("pdrive::access_printer: can't open description file");
        return rc;
    }
    rc = description_->complete_docinfo(&doc_);
    if (rc != 0) {
        os_object->printfatal("pdrive::access_printer: can't complete docinfo");
        return rc;
    }
    rc = create_driver(doc_.module, &printer_);
    if (rc != 0)
        return rc;
    // A callback takes precedence, and the stream is then not used.
    rc = callback ? port_->open_callback(callback, argument) : port_->open(stream);
    if (rc != 0) {
        os_object->printfatal("pdrive::access_printer: port->open failed");
        return rc;
    }
    return 0;
}

// A begin_control that failed part-way releases what it had opened and
// passes its own code on.
int pdrivecontrol_class::fail_begin(int code) {
    release_printer();
    return code;
}

int pdrivecontrol_class::begin_control(FILE* stream) {
    return begin_with(stream, nullptr, nullptr);
}

int pdrivecontrol_class::begin_control_callback(port_callback callback, void* argument) {
    // Refused here because access_printer would take a null callback as a request to open the
    // stream, which is null on this path.
    if (!callback) {
        os_object->printfatal("pdrive::access_printer: port->open failed");
        return ERR_INVALID;
    }
    return begin_with(nullptr, callback, argument);
}

int pdrivecontrol_class::begin_with(FILE* stream, port_callback callback, void* argument) {
    // A call that was never ended gives its driver and port up first, so
    // nothing of it leaks or keeps writing to its old output.
    if (description_ || port_ || printer_)
        release_printer();
    // The record outlives a call, so a duplex value from an earlier one would otherwise carry
    // over.
    doc_.duplex = 0;
    int rc = access_printer(stream, callback, argument);
    if (rc != 0)
        return fail_begin(rc);
    rc = description_->complete_controlinfo(&control_);
    if (rc != 0) {
        os_object->printfatal("pdrive::printer_control: can't complete controlinfo");
        return fail_begin(rc);
    }
    // The driver starts last, when the port is open and both records are complete.
    rc = printer_->begin_control(port_, &doc_, &control_);
    if (rc != 0) {
        os_object->printfatal("pdrive::begin_control: printer->begin_control failed");
        return fail_begin(rc);
    }
    return 0;
}

int pdrivecontrol_class::printer_control(controlstatus* status) {
    if (!printer_)
        return ERR_INVALID;
    return printer_->printer_control(status);
}

int pdrivecontrol_class::end_control() {
    if (!printer_)
        return ERR_INVALID;
    // The driver ends while its port is still open, and the release follows even if it fails. If
    // the driver returns 0 and closing the port fails, the caller gets the port's code.
    int rc = printer_->end_control();
    int released = release_printer();
    // A driver failure at the end is not hidden behind a clean release.
    return rc != 0 ? rc : released;
}

// The descriptor is remembered for every later begin and also passed at once to a port that
// already exists.
void pdrivecontrol_class::set_backchannel(int fd) {
    backchannel_ = fd;
    if (port_)
        port_->set_backchannel(fd);
}

int pdrivecontrol_class::release_printer() {
    if (description_)
        description_->close_description_file();
    // The driver goes before the port, because it was given a pointer to that port in
    // begin_control.
    delete printer_;
    printer_ = nullptr;
    // The close result is saved before free_classes deletes the port; without a port the release
    // counts as successful.
    int rc = port_ ? port_->close() : 0;
    free_classes();
    os_object->printlogfile("Report at end of pdrivecontrol_class::release_printer");
    support_object->memreport(1);
    return rc;
}

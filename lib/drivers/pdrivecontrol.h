// pdrivecontrol_class: turns a printer model name into a running driver for
// one maintenance call. It opens the model's description, completes the
// document and control records, creates the driver that the description's
// Module names, opens a port on the output and drives the driver's control
// operations; end_control releases all of it again.
#pragma once
#include <cstdio>

#include "drivers/controlstatus.h"
#include "drivers/port.h"
#include "foundation/newmem.h"
#include "settings/gjfile_records.h"

class gjfile_class;
class printer_class;

// Creates one driver object (null without memory).
typedef printer_class* (*driver_factory)();

class pdrivecontrol_class : public newmem_class {
  public:
    pdrivecontrol_class();
    ~pdrivecontrol_class();

    int begin_control(FILE* stream);
    int begin_control_callback(port_callback callback, void* argument);
    int printer_control(controlstatus* status);
    int end_control();
    void set_backchannel(int fd);

    int access_printer(FILE* stream, port_callback callback, void* argument);
    int release_printer();
    int alloc_classes();
    void free_classes();

    // The records the caller fills before begin_control: the model name
    // (docinfo.name) and the control number (controlinfo.number).
    docinfo* document() { return &doc_; }
    controlinfo* control() { return &control_; }
    // Sets the model name; ERR_INVALID when it does not fit the record.
    int set_driver_name(const char* model);
    int has_driver() const { return printer_ != nullptr; }

    // Replaces the factory of a module word ("Canon", "Epson", "HP",
    // "Image"); null marks the module as not available. Returns the previous
    // factory through old when given; ERR_INVALID for an unknown word.
    static int set_module_factory(const char* module, driver_factory factory,
                                  driver_factory* old = nullptr);
    // Creates the driver of a module word. 0; ERR_INVALID for an unknown
    // word, ERR_UNSUPPORTED for a module without a driver, ERR_NO_MEMORY.
    static int create_driver(const char* module, printer_class** driver);

  private:
    int begin_with(FILE* stream, port_callback callback, void* argument);
    int fail_begin(int code);

    docinfo doc_;
    controlinfo control_;
    gjfile_class* description_;
    port_class* port_;
    printer_class* printer_;
    int backchannel_;
};

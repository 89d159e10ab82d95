// Base of a driver family whose maintenance functions are built but whose
// print path is not: every print-path slot logs that printing is not
// available and fails with ERR_UNSUPPORTED, never a pretended success.
#pragma once
#include "drivers/printer.h"

class maintenance_driver : public printer_class {
  protected:
    // family: the prefix of the log messages ("canon", "epson", "hp").
    explicit maintenance_driver(const char* family) : family_(family) {}

    int driver_document_start() override;
    int driver_document_end() override;
    int driver_abort_sequence(unsigned char* buffer, int max_length, int* code) override;
    int driver_page_start() override;
    int driver_page_end() override;
    int driver_addline() override;
    int driver_addemptyline() override;

  private:
    int unavailable(const char* operation);
    const char* family_;
};

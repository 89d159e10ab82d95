// Base of a driver family whose maintenance functions are built but whose
// print path is not: every print-path slot logs that printing is not
// available and fails with ERR_UNSUPPORTED, never a pretended success. It
// also holds the sends and reads the families' maintenance functions share.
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

    // Sends data to the printer in pieces, each of which must be taken
    // within the driver's I/O time-out: a printer that stops taking data
    // fails the call instead of blocking it for good, while a long command
    // file on a slow but working printer still goes out. 0 or the port's
    // code.
    int send_timed(const void* data, int length);
    // A dump file of the dump directory sent whole with send_timed.
    int send_dump_file(const char* name);
    // Discards what the printer has sent and nobody read (a late or
    // overlong reply), so that it is not taken for the answer to the next
    // query. Waits for nothing; the count of bytes discarded.
    int drain_input();

  private:
    int unavailable(const char* operation);
    const char* family_;
};

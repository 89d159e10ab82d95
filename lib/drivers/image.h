// imgdriver_class: the driver of the module "Image". Each page becomes a
// binary PPM picture ("P6") of the whole sheet: margins grey, the printable
// area white, the dithered cyan, magenta and yellow bytes (one a pixel)
// turned into red, green and blue. It has no maintenance functions.
#pragma once
#include <cstdint>

#include "drivers/printer.h"
#include "foundation/errors.h"

class imgdriver_class : public printer_class {
  public:
    // The largest picture a page may declare (its pixel bytes, 1 GiB): a
    // larger one is refused at page start rather than written out until the
    // disk is full.
    static const int64_t max_picture_bytes = int64_t(1) << 30;

    imgdriver_class();
    ~imgdriver_class() override;

    int setup_printer_info();
    int fill_pixels(int n, int v);

    int32_t resolution() const { return resolution_; }
    int32_t page_width() const { return page_width_; }
    int32_t page_height() const { return page_height_; }
    int32_t printable_width() const { return printable_width_; }
    int32_t printable_height() const { return printable_height_; }

  protected:
    int driver_control() override { return ERR_UNSUPPORTED; }
    int driver_page_start() override;
    int driver_page_end() override;
    int driver_addline() override;
    int driver_addemptyline() override;

  private:
    int pixels(int32_t thousandths) const;
    int add_row(const lineinfo* line);
    int write_row(const uint8_t* const* cmy, const int* lengths);
    int grey_rows(int n);
    void free_row_buffer();

    int32_t resolution_;
    int32_t page_width_, page_height_;
    int32_t left_, top_;
    int32_t printable_width_, printable_height_;
    int32_t rows_; // rows of the printable area written since page start
    char header_[64];
    uint8_t* row_buffer_;
    int32_t dropped_; // lines past the printable height
};

printer_class* make_image_driver();

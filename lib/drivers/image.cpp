#include "drivers/image.h"

#include <cstdio>
#include <cstring>

#include "foundation/errors.h"
#include "foundation/os.h"
#include "foundation/support.h"

namespace {
const int grey = 180;
const int white = 255;
} // namespace

imgdriver_class::imgdriver_class()
    : resolution_(0), page_width_(0), page_height_(0), left_(0), top_(0), printable_width_(0),
      printable_height_(0), rows_(0), row_buffer_(nullptr), dropped_(0) {
    header_[0] = 0;
}

imgdriver_class::~imgdriver_class() {
    free_row_buffer();
}

printer_class* make_image_driver() {
    return new imgdriver_class;
}

int imgdriver_class::pixels(int32_t v) const {
    return (int)(((int64_t)v * resolution_ + 500) / 1000);
}

void imgdriver_class::free_row_buffer() {
    if (row_buffer_)
        support_object->memfree(row_buffer_);
    row_buffer_ = nullptr;
}

// Page values in pixels. Margins that do not fit the sheet are cut to it, so
// the picture always has the size its header declares.
int imgdriver_class::setup_printer_info() {
    free_row_buffer();
    resolution_ = page_.printerdpi_x;
    if (resolution_ <= 0 || resolution_ > 100000 || page_.width <= 0 || page_.height <= 0) {
        os_object->printerror("imgdriver::setup_printer_info: no picture of %dx%d at %d dpi",
                              page_.width, page_.height, resolution_);
        return ERR_INVALID;
    }
    page_width_ = pixels(page_.width);
    page_height_ = pixels(page_.height);
    if (page_width_ <= 0 || page_height_ <= 0 || page_width_ > 0x7FFFFFFF / 3) {
        os_object->printerror("imgdriver::setup_printer_info: no picture of %dx%d pixels",
                              page_width_, page_height_);
        return ERR_INVALID;
    }
    if (int64_t(page_width_) * page_height_ * 3 > max_picture_bytes) {
        os_object->printerror(
            "imgdriver::setup_printer_info: a picture of %dx%d pixels is larger than %d MB",
            page_width_, page_height_, static_cast<int>(max_picture_bytes >> 20));
        page_width_ = page_height_ = 0;
        return ERR_INVALID;
    }
    auto clamp = [](int64_t v, int64_t hi) { return (int32_t)(v < 0 ? 0 : v > hi ? hi : v); };
    left_ = clamp(pixels((int32_t)(page_.margin_left > 0x7FFFFFF ? 0x7FFFFFF : page_.margin_left)),
                  page_width_);
    top_ = clamp(pixels((int32_t)(page_.margin_top > 0x7FFFFFF ? 0x7FFFFFF : page_.margin_top)),
                 page_height_);
    int64_t right =
        pixels((int32_t)(page_.margin_right > 0x7FFFFFF ? 0x7FFFFFF : page_.margin_right));
    int64_t bottom =
        pixels((int32_t)(page_.margin_bottom > 0x7FFFFFF ? 0x7FFFFFF : page_.margin_bottom));
    printable_width_ = clamp(page_width_ - left_ - right, page_width_ - left_);
    printable_height_ = clamp(page_height_ - top_ - bottom, page_height_ - top_);
    row_buffer_ = (uint8_t*)support_object->memalloc(page_width_ * 3,
                                                     "imgdriver_c::setup_printer_info(rgb_buffer)");
    if (!row_buffer_)
        return ERR_NO_MEMORY;
    return 0;
}

int imgdriver_class::fill_pixels(int n, int v) {
    if (n <= 0)
        return 0;
    if (!row_buffer_ || n > page_width_)
        return ERR_INVALID;
    memset(row_buffer_, v, (size_t)n * 3);
    return port_write(0, row_buffer_, n * 3);
}

int imgdriver_class::grey_rows(int n) {
    for (int r = 0; r < n; r++) {
        port_begin(0);
        int rc = fill_pixels(page_width_, grey);
        port_end(0);
        if (rc != 0)
            return rc;
    }
    return 0;
}

// One row of the printable area: cyan, magenta and yellow bytes (null for a
// row without data) become the inverse red, green and blue. Each channel is
// read only within its own length; what a channel lacks counts as no ink.
int imgdriver_class::write_row(const uint8_t* const* cmy, const int* lengths) {
    uint8_t* o = row_buffer_;
    memset(o, grey, (size_t)left_ * 3);
    o += left_ * 3;
    int n = lengths[0] < printable_width_ ? lengths[0] : printable_width_;
    if (n < 0 || !cmy[0])
        n = 0;
    for (int i = 0; i < n; i++) {
        uint8_t c[3];
        for (int k = 0; k < 3; k++)
            c[k] = (cmy[k] && i < lengths[k]) ? cmy[k][i] : 0;
        *o++ = (uint8_t)~c[0];
        *o++ = (uint8_t)~c[1];
        *o++ = (uint8_t)~c[2];
    }
    memset(o, white, (size_t)(printable_width_ - n) * 3);
    o += (printable_width_ - n) * 3;
    memset(o, grey, (size_t)(page_width_ - printable_width_ - left_) * 3);
    port_begin(0);
    int rc = port_write(0, row_buffer_, page_width_ * 3);
    port_end(0);
    return rc;
}

int imgdriver_class::driver_page_start() {
    int rc = setup_printer_info();
    if (rc != 0)
        return rc;
    rows_ = 0;
    dropped_ = 0;
    snprintf(header_, sizeof header_, "P6\n%d %d\n255\n", (int)page_width_, (int)page_height_);
    clear_buffer();
    put_bytes(header_, (int)strlen(header_));
    port_begin(0);
    rc = write_buffer(0);
    port_end(0);
    if (rc != 0)
        return rc;
    return grey_rows(top_);
}

// One row of the printable area from line (null: a row without data).
int imgdriver_class::add_row(const lineinfo* line) {
    if (!row_buffer_)
        return ERR_INVALID;
    // Rows past the printable height would make the picture longer than its
    // header says: they are dropped (and counted in the log at page end).
    if (rows_ >= printable_height_) {
        dropped_++;
        return 0;
    }
    rows_++;
    const uint8_t* cmy[3] = {nullptr, nullptr, nullptr};
    int lengths[3] = {0, 0, 0};
    for (int k = 0; line && k < 3 && k < line->count; k++) {
        cmy[k] = line->channel[k].data;
        lengths[k] = line->channel[k].length;
    }
    return write_row(cmy, lengths);
}

int imgdriver_class::driver_addline() {
    return add_row(current_line_);
}

int imgdriver_class::driver_addemptyline() {
    return add_row(nullptr);
}

// Completes the picture to its declared height: the rest of the printable
// area white (one empty row at a time, so a page without passes ends too),
// then the bottom margin grey.
int imgdriver_class::driver_page_end() {
    int rc = 0;
    if (row_buffer_) {
        if (dropped_ > 0)
            os_object->printlogfile("imgdriver::driver_page_end: %d rows below the page dropped",
                                    (int)dropped_);
        while (rc == 0 && rows_ < printable_height_)
            rc = driver_addemptyline();
        if (rc == 0)
            rc = grey_rows(page_height_ - printable_height_ - top_);
        if (rc == 0)
            rc = port_flush(0);
    } else {
        rc = ERR_INVALID;
    }
    free_row_buffer();
    return rc;
}

// printer_class: pages, lines and the x-factor / z-pass split.
#include <cstring>

#include "drivers/printer.h"
#include "foundation/os.h"
#include "foundation/support.h"

// Carries a page from its caller to the driver, repacking each dithered row into pass rows when
// the printer resolution is at least twice the dither resolution on either axis. begin_page checks
// the page, derives the split as whole quotients (1200 by 600 dpi over 300 by 300 gives an
// xfactor_ of 4 and 2 passes) and allocates a buffer per channel and pass. addline then fills the
// buffers with split_z_passes and runs the driver once per pass, after set_z_pass has pointed
// current_line_ at that pass. end_page or the next begin_page frees them.
int printer_class::begin_page(const pageinfo* page, const channelinfo* channels) {
    free_temp_ditherchannels();
    page_ = *page;
    channels_ = *channels;
    // A rejected page leaves no split behind for addline and addemptyline.
    xfactor_ = 1;
    zpasses_ = 1;
    if (channels_.count > GJ_MAX_CHANNELS) {
        os_object->printerror("printer_class::begin_page: too many channels (%d)",
                              (int)channels_.count);
        return ERR_INVALID;
    }
    // A printer resolution below the dither resolution would give no dots
    // or no passes at all; more passes than pass buffers cannot be split.
    if (page_.ditherdpi_x <= 0 || page_.ditherdpi_y <= 0 ||
        page_.printerdpi_x < page_.ditherdpi_x || page_.printerdpi_y < page_.ditherdpi_y) {
        os_object->printerror(
            "printer_class::begin_page: printer resolution %dx%d below dither resolution %dx%d",
            page_.printerdpi_x, page_.printerdpi_y, page_.ditherdpi_x, page_.ditherdpi_y);
        return ERR_INVALID;
    }
    const int32_t xfactor = (int32_t)((uint32_t)page_.printerdpi_x / (uint32_t)page_.ditherdpi_x);
    const int32_t zpasses = (int32_t)((uint32_t)page_.printerdpi_y / (uint32_t)page_.ditherdpi_y);
    if (zpasses > GJ_MAX_ZPASSES) {
        os_object->printerror("printer_class::begin_page: %d z passes, at most %d", zpasses,
                              GJ_MAX_ZPASSES);
        return ERR_INVALID;
    }
    xfactor_ = xfactor;
    zpasses_ = zpasses;
    if (zpasses_ > 1 || xfactor_ > 1) {
        int rc = alloc_temp_ditherchannels();
        if (rc != 0) {
            free_temp_ditherchannels();
            xfactor_ = zpasses_ = 1;
            os_object->printerror("printer_class::begin_page: could not alloc tempchannels");
            return rc;
        }
    }
    return driver_page_start();
}

int printer_class::end_page() {
    // Done before the hook, so driver_page_end can no longer reach the pass rows; current_line_ is
    // null there if the last line was split.
    free_temp_ditherchannels();
    return driver_page_end();
}

// Builds a separate lineinfo and zeroed pass buffers for the driver. It may fail with just some
// buffers allocated; begin_page then frees them, which works because the unfilled entries are
// still null.
int printer_class::alloc_temp_ditherchannels() {
    temp_channels_ = (lineinfo*)support_object->memalloc(
        (int)sizeof(lineinfo), "printer::alloc_temp_ditherchannels(lineinfo)");
    if (!temp_channels_)
        return ERR_NO_MEMORY;
    memset(temp_channels_, 0, sizeof *temp_channels_);
    temp_channels_->count = channels_.count;
    temp_pixels_ = pageblock_get(page_, PAGEBLOCK_PIXELS);
    if (temp_pixels_ < 0)
        temp_pixels_ = 0;
    for (int j = 0; j < channels_.count; j++) {
        channel_desc& own = channels_.channel[j];
        channel_desc& t = temp_channels_->channel[j].desc;
        t.id = own.id;
        if (own.dot_type == 3) {
            t.bits = 2;
            t.levels = 3;
        } else if (own.dot_type == 4) {
            t.bits = 2;
            t.levels = 4;
        } else {
            t.bits = 1;
            t.levels = 2;
        }
        // Written back so that channels_ tells the driver the depth of the rows it will get, not
        // the one the caller passed in.
        own.bits = t.bits;
        own.levels = t.levels;
        t.planes = 1;
        t.driver_values[0] = own.driver_values[0];
        t.driver_values[1] = own.driver_values[1];
        static const uint8_t first[4] = {0, 100, 100, 100}, second[4] = {0, 1, 2, 3};
        memcpy(t.table1, first, 4);
        memcpy(t.table2, second, 4);
        t.dot_type = own.dot_type;
        // Bits are rounded up to whole bytes: 601 pixels at xfactor_ 2 and 2 bits are 2404 bits,
        // hence 301 bytes. The product is taken in 64 bits because it can exceed 32.
        int length = (int)(((int64_t)xfactor_ * temp_pixels_ * t.bits + 7) / 8);
        pass_length_[j] = length;
        temp_channels_->channel[j].length = length;
        for (int p = 0; p < zpasses_; p++) {
            pass_buffers_[j][p] = (uint8_t*)support_object->memalloc(
                length > 0 ? length : 1, "printer::alloc_temp_ditherchannels(passbuffer)");
            if (!pass_buffers_[j][p])
                return ERR_NO_MEMORY;
            memset(pass_buffers_[j][p], 0, (size_t)(length > 0 ? length : 1));
        }
    }
    return 0;
}

void printer_class::free_temp_ditherchannels() {
    for (int j = 0; j < GJ_MAX_CHANNELS; j++) {
        for (int p = 0; p < GJ_MAX_ZPASSES; p++) {
            if (pass_buffers_[j][p])
                support_object->memfree(pass_buffers_[j][p]);
            pass_buffers_[j][p] = nullptr;
        }
    }
    if (temp_channels_)
        support_object->memfree(temp_channels_);
    // Compared before temp_channels_ is cleared, so that current_line_ does not keep pointing at
    // freed memory.
    if (current_line_ == temp_channels_)
        current_line_ = nullptr;
    temp_channels_ = nullptr;
}

// The line is consulted again for each pass, so it must stay valid until this returns. The first
// pass that fails ends the row.
int printer_class::addline(lineinfo* line) {
    caller_line_ = line;
    current_line_ = line;
    if (temp_channels_ && (zpasses_ > 1 || xfactor_ > 1)) {
        split_z_passes();
        for (int p = 0; p < zpasses_; p++) {
            int rc = set_z_pass(p);
            if (rc == 0)
                rc = driver_addline();
            if (rc != 0)
                return rc;
        }
        return 0;
    }
    for (int j = 0; j < line->count && j < GJ_MAX_CHANNELS; j++) {
        line_channel& c = line->channel[j];
        // Unsplit rows reach the driver uncopied; a channel without bit planes shows its data as
        // plane 0, which writes to the caller's record.
        if (c.desc.planes < 2) {
            c.plane_length[0] = c.length;
            c.plane_data[0] = c.data;
        }
    }
    return driver_addline();
}

int printer_class::addemptyline() {
    for (int p = 0; p < zpasses_; p++) {
        // Direction is 1 on even passes and 0 on odd ones, as set_z_pass sets it for printed rows.
        direction_ = !(p & 1);
        int rc = driver_addemptyline();
        if (rc != 0)
            return rc;
    }
    return 0;
}

int printer_class::set_z_pass(int p) {
    if (p >= zpasses_ || p < 0 || !temp_channels_) {
        os_object->printerror("printer::set_z_pass: pass number %d >= %d", p, zpasses_);
        return ERR_INVALID;
    }
    int count = caller_line_ ? caller_line_->count : 0;
    for (int j = 0; j < count && j < temp_channels_->count; j++) {
        line_channel& t = temp_channels_->channel[j];
        int pixels = caller_line_->channel[j].length;
        if (pixels > temp_pixels_)
            pixels = temp_pixels_;
        // Pointers move here but no dots do, so split_z_passes must have filled the buffers for
        // this line first.
        t.data = pass_buffers_[j][p];
        // The length follows this line, not the page: 100 pixels at xfactor_ 2 and 1 bit make 25
        // bytes, even if the buffer holds more.
        t.length = (int32_t)(((int64_t)xfactor_ * pixels * t.desc.bits + 7) / 8);
        t.plane_length[0] = t.length;
        t.plane_data[0] = t.data;
    }
    direction_ = !(p & 1);
    current_line_ = temp_channels_;
    return 0;
}

// Spreads each channel's dot counts over the z passes. The pass at which a
// channel starts rotates from channel to channel and from line to line, so
// no pass carries more than its share of the dots.
void printer_class::split_z_passes() {
    const int P = zpasses_;
    int count = caller_line_->count;
    if (count > temp_channels_->count)
        count = temp_channels_->count;
    for (int a = 0; a < count; a++) {
        const line_channel& in = caller_line_->channel[a];
        uint8_t* out[GJ_MAX_ZPASSES];
        uint8_t acc[GJ_MAX_ZPASSES];
        for (int p = 0; p < P; p++) {
            out[p] = pass_buffers_[a][p];
            acc[p] = 0;
            // Cleared whole because a line shorter than the page, or one without data, stores
            // fewer bytes and would leave dots of the previous line behind.
            memset(out[p], 0, (size_t)(pass_length_[a] > 0 ? pass_length_[a] : 0));
        }
        // begin_page does not reset rotation_; the modulo brings a value left by a page with more
        // passes into range.
        int start = (a + rotation_) % P;
        rotation_ = (rotation_ + 1) % P;
        // The pass buffers hold one page row; longer input is cut there.
        int pixels = in.length < temp_pixels_ ? in.length : temp_pixels_;
        if (!in.data)
            pixels = 0;
        int type = channels_.channel[a].dot_type;
        // Writes one finished byte per pass and steps all outputs together. Eight pixels fill a
        // byte for types 1 and 2, four sub-pixels for the two-bit types.
        auto store = [&]() {
            for (int p = 0; p < P; p++) {
                *out[p]++ = acc[p];
                acc[p] = 0;
            }
        };
        if (type < 1 || type > 4) {
            // Unknown dot types place no dots. Their pass rows have one bit
            // per printer dot, too short for the two-bit layout below.
            continue;
        }
        if (type == 1 || type == 2) {
            uint8_t mask = 0x80;
            for (int i = 0; i < pixels; i++) {
                int d = in.data[i];
                if (d != 0) {
                    int p = start;
                    if (type == 2) {
                        // Even passes take from the low four-bit count and odd passes from the
                        // high one, one dot each. With 4 passes and start 0, 0x21 marks passes 0,
                        // 1 and 3: one low dot and two high ones.
                        for (int k = 0; k < P; k++) {
                            int unit = (p & 1) ? 16 : 1;
                            int m = (p & 1) ? 0xF0 : 0x0F;
                            if ((d & m) >= unit) {
                                acc[p] |= mask;
                                d -= unit;
                            }
                            p = (p + 1) % P;
                        }
                    } else {
                        // Spaces the dots over the passes: 2 dots in 8 passes use a step of 4, so
                        // start 1 marks passes 1 and 5. A count above P marks each pass once and
                        // the rest is dropped.
                        int step = P / d;
                        if (step < 1)
                            step = 1;
                        for (int k = 0; k < P && d >= 1; k++) {
                            acc[p] |= mask;
                            d--;
                            p = (p + step) % P;
                        }
                    }
                }
                start = (start + 1) % P;
                mask >>= 1;
                if (mask == 0) {
                    store();
                    mask = 0x80;
                }
            }
            if (mask != 0x80)
                store();
        } else {
            int shift = 0; // sub-pixels in the accumulators
            for (int i = 0; i < pixels; i++) {
                for (int s = 0; s < xfactor_; s++) {
                    // The three sizes share one two-bit field, filled from the left of the byte:
                    // at shift 1 small is 0x10, medium 0x20 and large 0x30.
                    uint8_t small = (uint8_t)(0x40 >> (2 * shift)),
                            medium = (uint8_t)(0x80 >> (2 * shift)),
                            large = (uint8_t)(0xC0 >> (2 * shift));
                    if (type == 4) {
                        // The counts are read afresh for each sub-pixel, so each one gets the full
                        // set. The top two bits count large dots, the next three medium and the
                        // low three small, placed in that order, one per pass: 0x49 with 4 passes
                        // and start 1 puts large in pass 1, medium in 2 and small in 3. Dots left
                        // after P passes are dropped.
                        int d = in.data[i];
                        int p = start;
                        for (int k = 0; k < P; k++) {
                            if ((d & 0xC0) >= 64) {
                                acc[p] |= large;
                                d -= 64;
                            } else if ((d & 0x38) >= 8) {
                                acc[p] |= medium;
                                d -= 8;
                            } else if ((d & 0x07) >= 1) {
                                acc[p] |= small;
                                d -= 1;
                            } else {
                                break;
                            }
                            p = (p + 1) % P;
                        }
                    }
                    start = (start + 1) % P;
                    if (++shift == 4) {
                        store();
                        shift = 0;
                    }
                }
            }
            // A row whose sub-pixels are not a multiple of 4 ends in a partly filled byte, which
            // still has to be stored.
            if (shift != 0)
                store();
        }
    }
}

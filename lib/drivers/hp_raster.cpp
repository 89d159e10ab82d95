// hp_class printing: PJL job framing, the PCL page header of inkjets, lasers
// and the large format, planar raster rows gathered per colour row with
// blank-row skipping, and RGB rows coded against their seed row.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "drivers/hp.h"
#include "foundation/errors.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/valuenames.h"

namespace {

// The universal exit, as bytes and inside a format.
#define UEL "\033%-12345X"
#define UEL_FORMAT "\033%%-12345X"

enum printer_kind { KIND_INKJET = 0, KIND_LASER = 1, KIND_LARGE = 2 };

// Colour codes of a plane order: 13 sends an empty pair of planes, 14
// nothing.
const int order_empty_pair = 13;
const int order_none = 14;

const int default_order[HP_ORDER_LENGTH] = {CHANNEL_K,  CHANNEL_C,  CHANNEL_M,  CHANNEL_Y,
                                            CHANNEL_C2, CHANNEL_M2, CHANNEL_K2, CHANNEL_K3,
                                            order_none, order_none, order_none, order_none};
const int b9180_order_1[HP_ORDER_LENGTH] = {order_empty_pair, CHANNEL_C,  CHANNEL_M,  CHANNEL_Y,
                                            CHANNEL_C2,       CHANNEL_M2, CHANNEL_K,  CHANNEL_K2,
                                            CHANNEL_K3,       order_none, order_none, order_none};
const int b9180_order_2[HP_ORDER_LENGTH] = {CHANNEL_K,  CHANNEL_C,  CHANNEL_M,        CHANNEL_Y,
                                            CHANNEL_C2, CHANNEL_M2, order_empty_pair, CHANNEL_K2,
                                            CHANNEL_K3, order_none, order_none,       order_none};

const char abort_bytes[] = "\033*rbC\f" UEL;
const int abort_length = 15;
static_assert(sizeof abort_bytes - 1 == abort_length, "abort sequence");

const int work_buffer_size = 128;

// Rounded product of a length in 1/1000 inch and a resolution.
inline int32_t units(int64_t thousandths, int32_t unit) {
    return (int32_t)((thousandths * unit + 500) / 1000);
}

bool in_order(const int* order, int colour) {
    for (int i = 0; i < HP_ORDER_LENGTH; i++)
        if (order[i] == colour)
            return true;
    return false;
}

} // namespace

const char* hp_class::pjl_name(int kind, int value) {
    switch (kind) {
    case 0:
        switch (value) {
        case 1:
            return "TRAY1";
        case 2:
            return "MANUALFEED";
        case 5:
            return "TRAY2";
        case 10:
            return "REARPATH";
        case 11:
            return "ROLL1";
        default:
            return "AUTOSELECT";
        }
    case 1:
        if (value == 1 || value == 2)
            return "HIGH";
        return value == -1 ? "DRAFT" : "NORMAL";
    case 2:
        return value == 1 ? "ON" : "OFF";
    case 3:
        return value == 2 ? "ON" : "OFF";
    default:
        return "OFF";
    }
}

// --- command helpers -------------------------------------------------------------

void hp_class::put_format(const char* format, ...) {
    char text[work_buffer_size];
    char* out = work_buffer_ ? work_buffer_ : text;
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(out, work_buffer_size, format, ap);
    va_end(ap);
    if (n > 0)
        put_bytes(out, n < work_buffer_size ? n : work_buffer_size - 1);
}

void hp_class::put_be16(int value) {
    put_byte((value >> 8) & 0xFF);
    put_byte(value & 0xFF);
}

// The raster configuration of planar rows: per component x and y resolution
// and levels (black values for the first component, colour for the others).
void hp_class::put_config(int components) {
    put_format("\033*g%dW", 6 * components + 2);
    put_byte(2);
    put_byte(components);
    for (int i = 0; i < components; i++) {
        put_be16(i == 0 ? black_dpi_x_ : colour_dpi_x_);
        put_be16(i == 0 ? black_dpi_y_ : colour_dpi_y_);
        put_be16(i == 0 ? black_levels_ : colour_levels_);
    }
}

// The raster configuration of RGB rows: format 6, the given second byte,
// the black resolution and the 24-bit colour layout.
void hp_class::put_rgb_config(int second) {
    static const uint8_t tail[] = {0x0A, 0x01, 0x20, 0x01};
    put_format("\033*g12W");
    put_byte(0x06);
    put_byte(second);
    put_byte(0x00);
    put_byte(0x01);
    put_be16(black_dpi_x_);
    put_be16(black_dpi_y_);
    put_bytes(tail, sizeof tail);
}

// A number and its command letter straight to the port (pass 0), such as
// "12v" of a plane or "1000Y" of a skip.
int hp_class::send_count(int value, char letter) {
    char text[24];
    int n = snprintf(text, sizeof text, "%d%c", value, letter);
    return port_write(0, text, n);
}

// --- document --------------------------------------------------------------------

void hp_class::read_model_params() {
    printer_kind_ = doc_.param[0];
    model_level_ = doc_.param[1];
    duplex_value_ = doc_.duplex_param[0];
    copies_ = doc_.document_block[100] | doc_.document_block[101] << 8;
}

int hp_class::driver_document_start() {
    read_model_params();
    page_count_ = 0;
    if (!work_buffer_)
        work_buffer_ = (char*)support_object->memalloc(work_buffer_size, "hp_c::alloc_h(cbuf)");
    if (!work_buffer_) {
        os_object->printerror("hp::driver_document_start: no memory");
        return ERR_NO_MEMORY;
    }
    port_begin(0);
    clear_buffer();
    if (printer_kind_ == KIND_INKJET) {
        for (int i = 0; i < 128; i++)
            put_byte(0);
        if (model_level_ >= 40 && model_level_ <= 49) {
            put_format("\033E" UEL_FORMAT "@PJL ENTER LANGUAGE=PCLSLEEK\n");
        } else if (model_level_ >= 50 && model_is("B9180")) {
            put_format("\033E" UEL_FORMAT);
            put_format("@PJL JOB NAME = \"Orvalis printer driver printing\" \n");
            put_format("@PJL SET MINIMIZEBOTTOMMARGIN = ON \n");
            put_format("@PJL ENTER LANGUAGE = PCL3GUI \n");
        } else if (model_level_ >= 50) {
            put_format("\033E" UEL_FORMAT "@PJL ENTER LANGUAGE=PCL3GUI\n");
        }
        if (duplex_value_ != 0)
            put_format("\033&l%dS", duplex_value_);
    } else if (printer_kind_ == KIND_LASER && model_level_ > 139) {
        put_format("\033E" UEL_FORMAT "@PJL ENTER LANGUAGE=PCL\n");
    }
    int rc = write_buffer(0);
    port_end(0);
    return rc;
}

int hp_class::driver_document_end() {
    port_begin(0);
    clear_buffer();
    if (printer_kind_ == KIND_INKJET && duplex_value_ != 0 && (page_count_ & 1))
        put_format("\033&l-2H\f"); // the empty back side of the last sheet
    put_format("\033E");
    if ((printer_kind_ == KIND_INKJET && model_level_ > 39) ||
        (printer_kind_ == KIND_LASER && model_level_ > 139) || printer_kind_ == KIND_LARGE) {
        put_format(UEL_FORMAT);
        if (model_is("B9180"))
            put_format("@PJL EOJ \n");
    }
    int rc = write_buffer(0);
    port_end(0);
    if (work_buffer_) {
        support_object->memfree(work_buffer_);
        work_buffer_ = nullptr;
    }
    return rc;
}

int hp_class::driver_abort_sequence(unsigned char* buffer, int max_length, int* code) {
    if (buffer && max_length > 0)
        memcpy(buffer, abort_bytes,
               (size_t)(max_length < abort_length ? max_length : abort_length));
    if (code)
        *code = 9;
    return abort_length;
}

// --- page set-up -----------------------------------------------------------------

int hp_class::setup_printer_info() {
    plane_order_ = default_order;
    rgb_mode_ = 0;
    rgb_submode_ = 0;
    economode_ = page_.cartridge_param[0];
    rgb_input_ = page_.cartridge_param[1] != 0;
    render_mode_ = page_.mode_param[0];
    raster_width_ = pageblock_get(page_, PAGEBLOCK_PIXELS);
    records_ = channels_.count;
    os_object->printlogfile("hp::setup_printer_info: number of channels=%d", records_);

    black_planes_ = 0;
    composite_black_ = 0;
    if (rgb_input_) {
        records_ = 1;
        if (printer_kind_ == KIND_INKJET || printer_kind_ == KIND_LARGE) {
            rgb_mode_ = 1;
            rgb_submode_ = pageblock_get(page_, PAGEBLOCK_RGB_SUBMODE) == 2 ? 0 : 2;
            os_object->printlogfile("hp::setup_printer_info: RGB mode=%d", rgb_submode_);
        }
    }
    if ((printer_kind_ == KIND_INKJET || printer_kind_ == KIND_LARGE) && model_level_ > 44 &&
        records_ == 3) {
        // A composite black component of its own; no line ever arrives for
        // it, since the page keeps its three channels.
        records_ = 4;
        composite_black_ = 1;
        black_planes_ = printer_kind_ == KIND_LARGE ? 2 : 1;
        channel_desc& k = channels_.channel[3];
        k.id = CHANNEL_K;
        k.bits = 1;
        k.planes = (uint8_t)black_planes_;
    }

    colour_planes_ = 0;
    bool three_levels = false;
    for (int i = 0; i < channels_.count; i++) {
        const channel_desc& c = channels_.channel[i];
        if (c.id == CHANNEL_K) {
            black_planes_ = c.planes;
            if (c.planes == 2 && c.table1[3] == 100)
                three_levels = true;
        } else {
            if (c.planes > colour_planes_)
                colour_planes_ = c.planes;
            if (!(c.planes == 2 && c.table1[2] == 100))
                three_levels = false;
        }
    }
    if (black_planes_ > GJ_MAX_PLANES || colour_planes_ > GJ_MAX_PLANES) {
        os_object->printerror("hp::setup_printer_info: more than %d planes", GJ_MAX_PLANES);
        return ERR_INVALID;
    }
    colour_levels_ = 1 << colour_planes_;
    black_levels_ = black_planes_ ? 1 << black_planes_ : colour_levels_;
    if (three_levels && printer_kind_ != KIND_LARGE)
        colour_levels_ = 3;
    if (model_is("B9180")) {
        black_levels_ = channels_.channel[0].levels;
        colour_levels_ = channels_.channel[1].levels;
    }
    os_object->printlogfile(
        "hp::setup_printer_info: black_levels=%d, color_levels=%d black_planes=%d, color_planes=%d",
        black_levels_, colour_levels_, black_planes_, colour_planes_);

    black_dpi_x_ = page_.printerdpi_x;
    black_dpi_y_ = page_.printerdpi_y;
    colour_dpi_x_ = page_.printerdpi_x;
    colour_dpi_y_ = page_.printerdpi_y;
    if (channels_.count > 1) {
        if (page_.colordpi_x)
            colour_dpi_x_ = page_.colordpi_x;
        if (page_.colordpi_y)
            colour_dpi_y_ = page_.colordpi_y;
    }
    // A colour resolution of 0 or above the black one has no ratio: refused,
    // instead of a division by zero.
    if (colour_dpi_x_ <= 0 || colour_dpi_y_ <= 0 ||
        (uint16_t)black_dpi_x_ < (uint16_t)colour_dpi_x_ ||
        (uint16_t)black_dpi_y_ < (uint16_t)colour_dpi_y_ || (uint16_t)colour_dpi_x_ == 0 ||
        (uint16_t)colour_dpi_y_ == 0) {
        os_object->printerror("hp::setup_printer_info: resolution %dx%d with colour %dx%d not "
                              "supported",
                              black_dpi_x_, black_dpi_y_, colour_dpi_x_, colour_dpi_y_);
        return ERR_INVALID;
    }
    x_ratio_ = (uint16_t)black_dpi_x_ / (uint16_t)colour_dpi_x_;
    y_ratio_ = (uint16_t)black_dpi_y_ / (uint16_t)colour_dpi_y_;
    if (y_ratio_ > HP_MAX_ROWS) {
        os_object->printerror("hp::setup_printer_info: black resolution more than %d times the "
                              "colour resolution",
                              HP_MAX_ROWS);
        return ERR_INVALID;
    }
    if (raster_width_ <= 0) {
        os_object->printerror("hp::setup_printer_info: page width of %d pixels", raster_width_);
        return ERR_INVALID;
    }
    colour_raster_width_ = (x_ratio_ / 2 + raster_width_) / x_ratio_;

    components_ = records_;
    if (model_is("B9180")) {
        components_ = 8;
    } else if (printer_kind_ == KIND_LARGE && components_ == 1) {
        components_ = model_is("HP130") ? 6 : 4;
        colour_levels_ = black_levels_;
    }

    source_ = page_.feed_param[0];
    cutter_ = page_.feed_param[1];
    media_dest_ = page_.tray_param[0];
    paper_size_ = page_.size_param[0];
    quality_ = page_.mode_param[0];
    medium_ = page_.mode_param[1] != 0 ? page_.mode_param[1] : page_.paper_param[0];
    if (model_is("B9180")) {
        if (page_.paper_param[1] == 1)
            plane_order_ = b9180_order_1;
        else if (page_.paper_param[1] == 2)
            plane_order_ = b9180_order_2;
    }
    paper_option_ = page_.paper_param[1] != 0 ? page_.paper_param[1] : 1;
    mode_option_ = page_.mode_param[1];
    unit_ = colour_dpi_y_;
    os_object->printlogfile("hp::setup_printer_info: components=%d unit=%d mediadest=%d",
                            components_, unit_, media_dest_);
    os_object->printlogfile("hp::setup_printer_info: black_dpi=%dx%d, color_dpi=%dx%d",
                            black_dpi_x_, black_dpi_y_, colour_dpi_x_, colour_dpi_y_);
    os_object->printlogfile("hp::setup_printer_info: source=%d size=%d quality=%d medium=%d",
                            source_, paper_size_, quality_, medium_);

    top_offset_ = units(page_.minmargin_top, unit_);
    borderless_ = page_.margin_left == 0 && page_.margin_right == 0 && page_.margin_top == 0 &&
                  page_.margin_bottom == 0;
    if (borderless_) {
        extend_x_ = units(60, unit_);
        extend_y_ = units(63, unit_);
        paper_w_units_ = units((int64_t)page_.width - 120, unit_);
        paper_h_units_ = units((int64_t)page_.height - 130, unit_);
    } else {
        extend_x_ = extend_y_ = 0;
        paper_w_units_ = units(page_.width, unit_);
        paper_h_units_ = units(page_.height, unit_);
    }

    // Every planar component must have its own place in the plane order, or
    // its rows would never be sent and the raster row never closed.
    if (!rgb_input_) {
        for (int i = 0; i < records_; i++) {
            int colour = channels_.channel[i].id;
            bool twice = false;
            for (int j = 0; j < i; j++)
                twice = twice || channels_.channel[j].id == colour;
            if (!in_order(plane_order_, colour) || twice) {
                os_object->printerror("hp::setup_printer_info: channel %d (colour %d) has no "
                                      "place of its own in the plane order",
                                      i, colour);
                return ERR_INVALID;
            }
        }
    }
    return 0;
}

// --- page headers ----------------------------------------------------------------

void hp_class::page_header_large() {
    put_format("\033E" UEL_FORMAT);
    put_format("@PJL SET MEDIASOURCE = %s\n", pjl_name(0, source_));
    put_format("@PJL SET CUTTER = %s\n", pjl_name(2, cutter_));
    put_format("@PJL SET RET = %s\n", pjl_name(2, mode_option_));
    put_format("@PJL SET RENDERMODE = COLOR\n");
    put_format("@PJL SET MAXDETAIL = %s\n", pjl_name(3, quality_));
    put_format("@PJL SET PRINTQUALITY = %s\n", pjl_name(1, quality_));
    put_format("@PJL SET PAPERLENGTH = %d\n", units(page_.height, 720));
    put_format("@PJL SET PAPERWIDTH = %d\n", units(page_.width, 720));
    put_format("@PJL ENTER LANGUAGE=PCL3GUI\n");
    put_format("\033&l%dM", medium_);
    put_format("\033&u%dD", unit_);
    put_format("\033*r%dS", raster_width_);
    put_format("\033*p0Y");
    if (rgb_mode_) {
        put_rgb_config(0x1F);
    } else {
        put_config(components_);
        put_format("\033*b2M");
    }
    put_format("\033*r1A");
    put_format("\033*b0Y");
}

void hp_class::page_header_pcl() {
    const bool inkjet = printer_kind_ == KIND_INKJET;
    const bool first_side = duplex_value_ == 0 || (page_count_ & 1) == 0;
    if (!inkjet) {
        if (model_level_ > 139 && first_side) {
            put_format("\033E" UEL_FORMAT "@PJL SET RESOLUTION=%d\n", unit_);
            if (economode_ != 0) {
                put_format("@PJL SET ECONOMODE=%s\n", economode_ == 10 ? "OFF" : "ON");
                if (economode_ == 11)
                    put_format("@PJL SET ECONOLEVEL=2\n");
            }
        }
        if (duplex_value_ == 0 && copies_ != 0)
            put_format("\033&l%dX", copies_);
    }
    if (first_side) {
        put_format("\033&l%dH", source_);
        if (media_dest_ != 0)
            put_format("\033&l%dG", media_dest_);
        put_format("\033&l%dS", duplex_value_);
        put_format("\033&l%dA", paper_size_);
    }
    if (inkjet) {
        if (model_level_ > 34) {
            put_format("\033*o%dM\033&l%dM\033*b2B", quality_, medium_);
        } else if (model_level_ >= 25) {
            put_format("\033*r%dQ\033*o%dD\033*o%dQ\033*b2B", quality_, paper_option_,
                       mode_option_);
        } else {
            put_format("\033*r%dQ", quality_);
        }
    }
    put_format("\033&u%dD", unit_);

    auto borderless_extents = [this] {
        static const uint8_t y_head[] = {0x0E, 0x02, 0x00};
        static const uint8_t x_head[] = {0x0E, 0x01, 0x00};
        put_format("\033*o5W");
        put_bytes(y_head, sizeof y_head);
        put_be16(extend_y_);
        put_format("\033*o5W");
        put_bytes(x_head, sizeof x_head);
        put_be16(extend_x_);
    };
    if (rgb_mode_) {
        if (borderless_)
            borderless_extents();
        put_format("\033*r%dS", raster_width_);
    } else if (model_is("B9180")) {
        put_format("\033*o5W");
        put_byte(0x0E);
        put_byte(0x05);
        put_byte((paper_w_units_ >> 16) & 0xFF);
        put_be16(paper_w_units_);
        put_format("\033*o5W");
        put_byte(0x0E);
        put_byte(0x06);
        put_byte((paper_h_units_ >> 16) & 0xFF);
        put_be16(paper_h_units_);
        if (borderless_)
            borderless_extents();
    }

    if (inkjet) {
        if (model_level_ > 49)
            put_format("\033&l-2H");
        put_format("\033&l0E\033&l0L\033*p0Y\033*p0X");
    } else {
        put_format("\033&l0E\033&l0L\033*p%dY\033*p0X", top_offset_);
    }

    if (inkjet && model_level_ > 34) {
        if (rgb_mode_) {
            static const uint8_t mode[] = {0x0B, 0x01, 0x00, 0x00};
            put_format("\033*o5W");
            put_bytes(mode, sizeof mode);
            put_byte(rgb_submode_);
            put_rgb_config(0x07);
        } else {
            put_config(components_);
        }
    } else if (inkjet && model_level_ >= 25) {
        put_format("\033*r-%dU", components_);
    }

    put_format("\033*t%dR", unit_);
    if (!inkjet && rgb_input_) {
        static const uint8_t cid[] = {0x00, 0x03, 0x00, 0x08, 0x08, 0x08};
        put_format("\033*v6W");
        put_bytes(cid, sizeof cid);
        put_format("\033*t%dJ", render_mode_);
        put_format("\033*r%dS", raster_width_);
    }
    put_format("\033*r1A");
    if (!rgb_mode_)
        put_format("\033*b2M");
    put_format("\033*b0Y");
}

int hp_class::driver_page_start() {
    free_head_buffers();
    int rc = setup_printer_info();
    if (rc == 0)
        rc = alloc_head_buffers();
    if (rc != 0)
        return rc;
    blank_rows_ = 0;
    port_begin(0);
    clear_buffer();
    if (printer_kind_ == KIND_LARGE)
        page_header_large();
    else
        page_header_pcl();
    rc = write_buffer(0);
    port_end(0);
    return rc;
}

// --- plane records ---------------------------------------------------------------

int hp_class::alloc_head_buffers() {
    const int black_packed = (int)max_packed_size((unsigned)(raster_width_ + 7) / 8);
    const int colour_packed = (int)max_packed_size((unsigned)(colour_raster_width_ + 7) / 8);
    memset(record_, 0, sizeof record_);
    if (rgb_input_) {
        static const char* const labels[3] = {"hp_c::alloc_h(colorlaser outbuffer)",
                                              "hp_c::alloc_h(colorlaser tempbuffer)",
                                              "hp_c::alloc_h(colorlaser seedbuffer)"};
        const int sizes[3] = {6 * raster_width_, 4 * raster_width_, 4 * raster_width_};
        record_count_ = 3;
        for (int i = 0; i < 3; i++) {
            hp_plane_record& r = record_[i];
            r.colour = channels_.channel[i].id;
            r.rows = 1;
            r.planes = 1;
            r.buffer_size = sizes[i];
            r.buffer[0][0] = (uint8_t*)support_object->memalloc(sizes[i], labels[i]);
            if (!r.buffer[0][0]) {
                os_object->printerror("hp::alloc_head_buffers: no memory for colorlaser buffer");
                free_head_buffers();
                return ERR_NO_MEMORY;
            }
        }
        memset(record_[2].buffer[0][0], 0xFF, (size_t)sizes[2]);
        return 0;
    }
    record_count_ = records_;
    for (int i = 0; i < records_; i++) {
        const channel_desc& c = channels_.channel[i];
        hp_plane_record& r = record_[i];
        r.colour = c.id;
        const bool black = c.id == CHANNEL_K;
        r.rows = black ? y_ratio_ : 1;
        r.planes = black ? black_planes_ : colour_planes_;
        if (r.planes < 1)
            r.planes = 1;
        r.delay = black ? (composite_black_ && i == 3 ? -y_ratio_ : 0) : y_ratio_ - 1;
        const int bits = c.bits > 0 ? c.bits : 1;
        r.buffer_size = bits * (black ? black_packed : colour_packed);
        for (int row = 0; row < r.rows; row++) {
            for (int plane = 0; plane < r.planes; plane++) {
                r.buffer[row][plane] =
                    (uint8_t*)support_object->memalloc(r.buffer_size, "hp_c::alloc_h(headbuffer)");
                if (!r.buffer[row][plane]) {
                    os_object->printerror("hp::alloc_head_buffers: no memory");
                    free_head_buffers();
                    return ERR_NO_MEMORY;
                }
            }
        }
    }
    return 0;
}

void hp_class::free_head_buffers() {
    for (int i = 0; i < HP_PLANE_BUFFERS; i++) {
        for (auto& row : record_[i].buffer) {
            for (uint8_t*& b : row) {
                if (b)
                    support_object->memfree(b);
                b = nullptr;
            }
        }
    }
    memset(record_, 0, sizeof record_);
    record_count_ = 0;
}

int hp_class::head_addline(int channel, const line_channel* line) {
    hp_plane_record& r = record_[channel];
    const int n = r.lines++;
    const int row = n < r.delay ? 0 : n - r.delay;
    if (row >= r.rows) {
        os_object->printerror("hp::head_addline: too many scanlines for channel %d", channel);
        return ERR_INVALID;
    }
    // Without line data nothing is gathered: the row keeps what the other
    // lines of its group brought (its lengths return to 0 when it is sent).
    if (!line)
        return 0;
    const int planes = line->desc.planes < 2 ? 1 : line->desc.planes;
    if (planes != r.planes) {
        os_object->printerror(
            "hp::head_addline: number of planes wrong - channel %d got %d wanted %d", channel,
            planes, r.planes);
        return ERR_INVALID;
    }
    for (int p = 0; p < planes; p++) {
        const uint8_t* data = line->plane_data[p];
        int length = data ? trim_zeros(line->plane_length[p], data) : 0;
        if (length <= 0)
            continue;
        if ((int)max_packed_size((unsigned)length) > r.buffer_size) {
            os_object->printerror("hp::head_addline: plane %d of channel %d has %d bytes, the row "
                                  "holds %d",
                                  p, channel, length, r.buffer_size);
            return ERR_INVALID;
        }
        r.length[row][p] = byterun1compress(length, data, r.buffer[row][p]);
    }
    return 0;
}

int hp_class::add_rgb_row(const lineinfo* line) {
    uint8_t* out = record_[0].buffer[0][0];
    uint8_t* row = record_[1].buffer[0][0];
    uint8_t* seed = record_[2].buffer[0][0];
    const int bytes = 3 * raster_width_;
    int length = 0;
    const bool given = line && line->count > 0;
    const int pixels = given ? line->channel[0].length : 0;
    if (pixels > 0) {
        const int n = pixels < raster_width_ ? pixels : raster_width_;
        // Each component reads only its own channel's bytes; a channel
        // shorter than channel 0 (or missing) adds no ink beyond its end.
        for (int c = 0; c < 3; c++) {
            const line_channel* ch = c < line->count ? &line->channel[c] : nullptr;
            const int have = ch && ch->data ? (ch->length < n ? ch->length : n) : 0;
            uint8_t* o = row + c;
            for (int x = 0; x < have; x++, o += 3)
                *o = (uint8_t)(255 - ch->data[x]);
            for (int x = have; x < n; x++, o += 3)
                *o = 255;
        }
        memset(row + 3 * n, 0xFF, (size_t)(bytes - 3 * n));
        length =
            rgb_mode_ ? delta_row_encode(bytes, seed, row, out) : byterun1compress(bytes, row, out);
    } else if (!given && !rgb_mode_) {
        memset(row, 0xFF, (size_t)bytes);
        length = byterun1compress(bytes, row, out);
    }
    if (length == 0 && rgb_mode_)
        memset(seed, 0xFF, (size_t)bytes);
    record_[0].length[0][0] = length;
    for (int i = 0; i < record_count_; i++)
        record_[i].lines++;
    return 0;
}

int hp_class::add_rows(const lineinfo* line) {
    int rc = 0;
    if (rgb_input_) {
        rc = add_rgb_row(line);
    } else {
        for (int i = 0; i < channels_.count && rc == 0; i++) {
            const line_channel* entry = line && i < line->count ? &line->channel[i] : nullptr;
            rc = head_addline(i, entry);
        }
    }
    return rc != 0 ? rc : flush_rows();
}

int hp_class::driver_addline() {
    return add_rows(current_line_);
}

int hp_class::driver_addemptyline() {
    return add_rows(nullptr);
}

// --- sending ---------------------------------------------------------------------

int hp_class::flush_rows() {
    for (int i = 0; i < record_count_; i++) {
        const hp_plane_record& r = record_[i];
        if (r.lines < r.rows + r.delay)
            return 0;
    }
    bool data = false;
    for (int i = 0; i < record_count_ && !data; i++)
        for (int row = 0; row < record_[i].rows && !data; row++)
            for (int p = 0; p < record_[i].planes && !data; p++)
                data = record_[i].length[row][p] != 0;
    int rc = 0;
    if (data || (printer_kind_ == KIND_LASER && model_level_ < 140)) {
        rc = send_rows();
    } else if (blank_rows_ < HP_MAX_BLANK_ROWS) {
        blank_rows_++;
    } else {
        rc = send_rows();
        if (rc == 0)
            rc = port_flush(0);
    }
    for (int i = 0; i < record_count_; i++)
        record_[i].lines = 0;
    return rc;
}

int hp_class::send_rows() {
    port_begin(0);
    int rc = 0;
    if (blank_rows_ != 0) {
        rc = port_write(0, "\033*b", 3);
        if (rc == 0)
            rc = send_count(blank_rows_, 'Y');
        blank_rows_ = 0;
    }
    if (rc == 0)
        rc = port_write(0, "\033*b", 3);
    // Sends one stored plane row; the row of the last component ends with W.
    auto send_plane = [this](hp_plane_record& r, int row, int p, bool last) {
        int n = r.length[row][p];
        int rc = send_count(n, last ? 'W' : 'v');
        if (rc == 0 && n > 0)
            rc = port_write(0, r.buffer[row][p], n);
        r.length[row][p] = 0;
        return rc;
    };
    if (rgb_input_) {
        if (rc == 0)
            rc = send_plane(record_[0], 0, 0, true);
        port_end(0);
        return rc;
    }
    int sent = 0;
    for (int i = 0; i < HP_ORDER_LENGTH && rc == 0; i++) {
        const int code = plane_order_[i];
        if (code == order_empty_pair) {
            rc = port_write(0, "0v0v", 4);
            continue;
        }
        hp_plane_record* r = nullptr;
        for (int k = 0; k < records_ && !r; k++)
            if (record_[k].colour == code)
                r = &record_[k];
        if (!r)
            continue;
        const bool last_record = ++sent == records_;
        for (int row = 0; row < r->rows && rc == 0; row++)
            for (int p = 0; p < r->planes && rc == 0; p++)
                rc =
                    send_plane(*r, row, p, last_record && row == r->rows - 1 && p == r->planes - 1);
    }
    port_end(0);
    return rc;
}

int hp_class::flush_page() {
    int rc = 0;
    for (int i = 0; i < y_ratio_ && rc == 0; i++)
        rc = driver_addemptyline();
    return rc;
}

int hp_class::driver_page_end() {
    int rc = flush_page();
    port_begin(0);
    clear_buffer();
    if (printer_kind_ == KIND_LASER && model_level_ < 140)
        put_format("\033*rB\f");
    else
        put_format("\033*rbC\f");
    int wrc = write_buffer(0);
    port_end(0);
    free_head_buffers();
    page_count_++;
    return rc != 0 ? rc : wrc;
}

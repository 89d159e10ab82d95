// epson_class print road: the ESC/P2 stream of a document.
//
// A page is printed in head passes. The weave fixes, for one cycle of
// totalpasses passes, the feed between passes, the phase (row modulo the
// nozzle spacing s) and the x pass (which of the interleaved columns) of
// each pass, so that every row and x pass is printed by exactly one nozzle.
// The regular cycle repeats down the page. At the top the head cannot start
// above the paper: the passes that a cycle started above the page would
// need are moved down into the first s rows (same phase, same x pass); they
// print only the rows that no later pass covers.
//
// Rows arrive one at a time. Each goes to the live pass with the highest
// top that covers it in its phase and x pass; a pass is printed (feed,
// position, PackBits raster rows) once the current row has passed its last
// nozzle, and its slot in the ring of live passes takes the next pass of
// the schedule. Live passes are kept in top order, so the feeds never go
// backwards and finding a pass needs no search over the page.
//
// On heads with staggered colour rows each channel's nozzle row lies a
// fixed number of rows below the head's top: the weave is that of one
// colour row, and a channel's rows are looked up in the passes that much
// higher. On borderless pages the top and bottom edges are printed one row
// at a time by the head window's nozzles only (build_window_schedule).
#include "drivers/epson_raster.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "drivers/epson.h"
#include "drivers/epson_commands.h"
#include "foundation/errors.h"
#include "foundation/os.h"
#include "foundation/support.h"

namespace {

// Row-order table by nozzle spacing (also read by x passes).
const uint8_t row_order[17][16] = {
    {0},
    {0},
    {1, 0},
    {1, 2, 0},
    {3, 1, 2, 0},
    {3, 4, 1, 2, 0},
    {3, 5, 1, 4, 2, 0},
    {5, 3, 6, 1, 4, 2, 0},
    {7, 3, 5, 1, 6, 2, 4, 0},
    {4, 8, 3, 6, 1, 7, 2, 5, 0},
    {5, 9, 3, 7, 1, 4, 8, 2, 6, 0},
    {5, 10, 3, 9, 7, 1, 4, 8, 2, 6, 0},
    {11, 7, 3, 9, 5, 1, 10, 6, 2, 8, 4, 0},
    {11, 7, 12, 3, 9, 5, 1, 10, 6, 2, 8, 4, 0},
    {11, 5, 9, 3, 13, 7, 1, 10, 4, 8, 2, 12, 6, 0},
    {13, 5, 9, 14, 3, 11, 7, 1, 12, 4, 8, 2, 10, 6, 0},
    {15, 7, 11, 3, 13, 5, 9, 1, 14, 6, 10, 2, 12, 4, 8, 0},
};

// Head colours in output order: channel id and colour code.
struct head_colour {
    uint8_t id;
    uint16_t code;
};
const head_colour head_colours[] = {
    {4, 0x0000}, {6, 0x0001},  {5, 0x0002}, {7, 0x0004}, {11, 0x0100}, {9, 0x0101},
    {8, 0x0102}, {10, 0x0104}, {0, 0x0007}, {2, 0x0008}, {3, 0x0009},  {12, 0x0030},
};

int round_units(int64_t v, int unit) {
    return (int)((v * unit + 500) / 1000);
}

} // namespace

// ---------------------------------------------------------------------------
// Row store

namespace {

constexpr size_t huge_page = (size_t)2 << 20;
constexpr size_t store_block = 2 * huge_page;

} // namespace

void epson_row_store::init(int row_size) {
    if (row_size == row_size_)
        return;
    release();
    row_size_ = row_size > 0 ? row_size : 0;
    stride_ = ((size_t)row_size_ + 63) / 64 * 64;
    per_block_ = stride_ > 0 ? store_block / stride_ : 0;
    next_ = per_block_; // no block yet
}

uint8_t* epson_row_store::alloc() {
    if (per_block_ == 0)
        return nullptr;
    if (next_ == per_block_) {
        void* block = nullptr;
        if (posix_memalign(&block, huge_page, store_block) != 0 || !block)
            return nullptr;
#ifdef MADV_HUGEPAGE
        madvise(block, store_block, MADV_HUGEPAGE); // a hint; small pages otherwise
#endif
        try {
            blocks_.push_back((uint8_t*)block);
        } catch (const std::bad_alloc&) {
            free(block);
            return nullptr;
        }
        next_ = 0;
    }
    rows_++;
    return blocks_.back() + stride_ * next_++;
}

void epson_row_store::release() {
    for (uint8_t* block : blocks_)
        free(block);
    blocks_.clear();
    next_ = per_block_;
    rows_ = 0;
}

// ---------------------------------------------------------------------------
// epson_class slots

epson_class::~epson_class() {
    delete raster_;
    raster_ = nullptr;
    release_row_pool();
}

void epson_class::release_row_pool() {
    spare_rows_.clear(); // the pool's buffers, released with it
    delete row_pool_; // with its rows
    row_pool_ = nullptr;
}

int epson_class::driver_document_start() {
    release_row_pool();
    set_command_level();
    set_model_flags();
    port_begin(0);
    int rc = 0;
    uint8_t* zero =
        (uint8_t*)support_object->memalloc(640, "epson::driver_document_start(zerobuf)");
    if (!zero)
        return ERR_NO_MEMORY;
    memset(zero, 0, 640);
    rc = port_write(0, zero, 640);
    support_object->memfree(zero);
    if (rc == 0) {
        clear_buffer();
        if (command_level_ >= 19) {
            std::string ejl = epson_bytes(EPSON_EJL_ENTRY_A);
            put_bytes(ejl.data(), (int)ejl.size());
        }
        put_bytes("\x1b@\x1b@", 4);
        rc = write_buffer(0);
    }
    port_end(0);
    return rc;
}

int epson_class::driver_document_end() {
    delete raster_;
    raster_ = nullptr;
    release_row_pool();
    if (command_level_ < 20 && !(model_flags_ & 1))
        return 0;
    port_begin(0);
    clear_buffer();
    std::string enter = epson_bytes(EPSON_ENTER_REMOTE), leave = epson_bytes(EPSON_EXIT_REMOTE);
    put_bytes(enter.data(), (int)enter.size());
    put_bytes("LD\x00\x00", 4);
    put_bytes("JE\x01\x00\x00", 5);
    put_bytes(leave.data(), (int)leave.size());
    int rc = write_buffer(0);
    port_end(0);
    return rc;
}

int epson_class::driver_abort_sequence(unsigned char* buffer, int max_length, int* code) {
    static const unsigned char seq[4] = {0x0D, 0x0C, 0x1B, 0x40};
    if (code)
        *code = 0;
    if (buffer && max_length > 0)
        memcpy(buffer, seq, (size_t)(max_length < 4 ? max_length : 4));
    return 4;
}

int epson_class::driver_page_start() {
    delete raster_;
    if (!row_pool_)
        row_pool_ = new (std::nothrow) epson_row_store;
    if (!row_pool_)
        return ERR_NO_MEMORY;
    raster_ = new (std::nothrow) epson_raster(this);
    if (!raster_)
        return ERR_NO_MEMORY;
    int rc = raster_->page_start();
    if (rc != 0) {
        delete raster_;
        raster_ = nullptr;
    }
    return rc;
}

int epson_class::driver_page_end() {
    if (!raster_) {
        os_object->printerror("epson::driver_page_end: no page open");
        return ERR_INVALID;
    }
    int rc = raster_->page_end();
    delete raster_;
    raster_ = nullptr;
    return rc;
}

int epson_class::driver_addline() {
    if (!raster_) {
        os_object->printerror("epson::driver_addline: no page open");
        return ERR_INVALID;
    }
    return raster_->addline();
}

int epson_class::driver_addemptyline() {
    if (!raster_) {
        os_object->printerror("epson::driver_addemptyline: no page open");
        return ERR_INVALID;
    }
    return raster_->addemptyline();
}

// ---------------------------------------------------------------------------
// Page set-up

epson_raster::epson_raster(epson_class* driver)
    : d_(driver), pool_(driver ? driver->row_pool_ : nullptr) {
    for (int& c : channel_of_id)
        c = -1;
}

epson_raster::~epson_raster() {
    free_head_buffers();
    free_pass_buffers();
}

int epson_raster::setup_printer_info() {
    const pageinfo& pg = d_->page_;
    const channelinfo& ch = d_->channels_;
    const int features = d_->feature_set_;
    channels = ch.count;
    if (channels <= 0 || channels > GJ_MAX_CHANNELS) {
        os_object->printerror("epson::setup_printer_info: %d channels", channels);
        return ERR_INVALID;
    }
    bits = 0;
    for (int j = 0; j < channels; j++) {
        if (ch.channel[j].bits > bits)
            bits = ch.channel[j].bits;
        if (ch.channel[j].id < 16)
            channel_of_id[ch.channel[j].id] = j;
    }
    if (bits != 1 && bits != 2 && bits != 4) {
        os_object->printerror("epson::setup_printer_info: %d bits per pixel not supported", bits);
        return ERR_INVALID;
    }
    // With an x factor each dithered pixel is several printer dots.
    page_pixels = pageblock_get(pg, PAGEBLOCK_PIXELS) * (d_->xfactor_ > 1 ? d_->xfactor_ : 1);
    if (page_pixels <= 0 || page_pixels > 0x1000000) {
        os_object->printerror("epson::setup_printer_info: page width of %d pixels", page_pixels);
        return ERR_INVALID;
    }
    K = pageblock_get(pg, PAGEBLOCK_COLOR) > 1 ? 2 : 1;
    dot_size = pg.mode_param[0];
    M = pg.mode_param[1];
    xpasses = (M >> 4) & 15;
    if (xpasses == 0)
        xpasses = 1;
    direction = (pg.mode_param[2] & 1) ? 0 : 1;
    for (int i = 0; i < 10; i++)
        if (pg.choice_param[i][0] == 1 && pg.choice_param[i][1] != 0)
            direction = pg.choice_param[i][1] == 1 ? 1 : 0;
    speed = (pg.mode_param[2] >> 2) & 1;
    mode_extra = pg.mode_param[3];
    media = pg.size_param[0] ? pg.size_param[0] : pg.paper_param[0];
    thickness = pg.size_param[1] ? pg.size_param[1] : pg.paper_param[1];
    paper_path = pg.size_param[2] ? pg.size_param[2] : pg.feed_param[2];
    os_object->printlogfile("epson::setup_printer_info: number of channels: %d", channels);
    os_object->printlogfile("epson::setup_printer_info: bits per pixel: %d", bits);
    os_object->printlogfile("Epson init string: ESC ( K %x ESC U %x ESC ( i %x ESC ( e %x", K,
                            direction, M, dot_size);

    X = pg.printerdpi_x;
    Y = pg.printerdpi_y;
    if (X <= 0 || Y <= 0) {
        os_object->printerror("epson::setup_printer_info: zero resolution");
        return ERR_INVALID;
    }
    // The x passes deal the pixels of a row out by chunky2planar, which
    // splits into 1, 2, 4 or 8 planes only; any other count would print
    // nothing.
    if (xpasses != 1 && xpasses != 2 && xpasses != 4 && xpasses != 8) {
        os_object->printerror("epson::setup_printer_info: %d x passes not supported", xpasses);
        return ERR_INVALID;
    }
    if (xpasses > 1 && ((xpasses > 2 && bits > 2) || X % xpasses != 0)) {
        os_object->printerror(
            "epson::setup_printer_info: %d x passes not supported at %d dpi with %d bits", xpasses,
            X, bits);
        return ERR_INVALID;
    }

    color_nozzles = pg.cartridge_param[0];
    color_spacing = pg.cartridge_param[1];
    black_nozzles = pg.cartridge_param[2];
    black_spacing = pg.cartridge_param[3];
    if (M < 16) {
        color_nozzles = black_nozzles = 1;
        color_spacing = black_spacing = Y;
    }
    os_object->printlogfile("epson::setup_printer_info: color nozzles:%d color spacing:%d black "
                            "nozzles:%d black spacing:%d",
                            color_nozzles, color_spacing, black_nozzles, black_spacing);
    if (d_->is_model("STC480") && K == 1 && dot_size == 16) {
        os_object->printlogfile("epson::setup_printer_info: stc480 reducing nozzle number");
        K = 2;
    }
    int rc = generate_head_struct();
    if (rc == 0)
        rc = head_layout();
    if (rc != 0)
        return rc;

    // Units.
    const bool fine_y = (features & 4) != 0;
    if (X >= 2880)
        x_units = X;
    else if (X == 1440)
        x_units = (Y == 1440 && fine_y) ? 2880 : 1440;
    else
        x_units = 720;
    // Every row needs a position of its own: 1440 rows per inch need the
    // printer's fine vertical unit (feature bit 4); more rows than units
    // would put two rows on one position, one over the other.
    const int finest_unit = fine_y ? 1440 : 720;
    if (Y == 1440 && fine_y) {
        unit_y = 1440;
        y_pixel_units = 1;
    } else if (Y <= 720 && 720 % Y == 0) {
        unit_y = 720;
        y_pixel_units = 720 / Y;
    } else {
        os_object->printerror("epson::setup_printer_info: vertical resolution %d not supported "
                              "(vertical unit 1/%d inch)",
                              Y, finest_unit);
        return ERR_INVALID;
    }
    page_width = round_units(pg.width, unit_y);
    page_length = round_units(pg.height, unit_y);
    head_offset = round_units((int64_t)d_->doc_.param[1] - d_->doc_.param[2], unit_y);
    top_margin = round_units(pg.minmargin_top, unit_y);
    bottom_margin = page_length - round_units(pg.minmargin_bottom, unit_y);
    top_feed = 0;
    if (M >= 16) {
        top_feed = (top_margin - head_offset) / y_pixel_units;
        top_margin = head_offset;
    }
    int pixel_rows = pageblock_get(pg, PAGEBLOCK_ROWS);
    page_rows = pixel_rows + top_feed;

    if (pg.feed_param[0] == 2) {
        roll = 1;
        roll_kind = pg.feed_param[1];
        borderless_sides = (pg.margin_left == 0 && pg.margin_right == 0) ? 1 : 0;
    } else if (pg.margin_left == 0 && pg.margin_right == 0 && pg.margin_top == 0 &&
               pg.margin_bottom == 0) {
        borderless = borderless_sides = 1;
        const uint32_t flags = d_->model_flags_;
        if (layout_shift_flag) {
            top_feed += (unit_y + 2) / 5 / y_pixel_units;
        } else if (head_offset < 0) {
            int v = (flags & 2) ? (unit_y + 5) / 10 : (unit_y + 2) / 5;
            top_feed -= v / y_pixel_units;
            bottom_margin -= top_margin;
        } else if (!(flags & 2)) {
            if (M < 16) {
                top_feed = -((unit_y + 2) / 5) / y_pixel_units;
            } else {
                top_feed = 0;
                top_margin = (unit_y + 5) / 10;
                bottom_margin += top_margin;
            }
        } else {
            top_feed = 0;
            top_margin = -((unit_y * 100 + 500) / 1000);
            bottom_margin -= top_margin;
        }
        page_rows = pixel_rows + top_feed;
        page_length -= (unit_y * 300 + 500) / 1000;
        page_width -= (unit_y + 2) / 5;
        static const int windows[][4] = {{0, 21, 57, 78}, {0, 21, 68, 89}, {0, 23, 156, 179},
                                         {0, 19, 70, 89}, {0, 44, 0, 44},  {0, 11, 0, 11},
                                         {0, 4, 29, 33}};
        int w = 6;
        if (d_->is_model("STP950") || d_->is_model("STP2100"))
            w = 0;
        else if (d_->is_model("RX640") || d_->is_model("RX560") || d_->is_model("STP1400"))
            w = 1;
        else if (flags & 4)
            w = 2;
        else if ((flags & 1) || d_->is_model("DX4250"))
            w = 3;
        else if (d_->is_model("C82"))
            w = 4;
        else if (d_->is_model("C64"))
            w = 5;
        memcpy(head_window, windows[w], sizeof head_window);
    }
    // A staggered head reaches the page's first row with its deepest
    // channel only when the head starts that channel's offset above it:
    // the rows missing from top_feed are travelled first, and the top
    // margin starts that much higher so the page stays where it is.
    const int need = layout_name ? layout_shift * (Y / (nozzle_pitch * layout_scale)) : 0;
    lead_rows = 0;
    if (layout_name) {
        lead_rows = need - (top_feed > 0 ? top_feed : 0);
        if (lead_rows < 0)
            lead_rows = 0;
        top_margin -= lead_rows * y_pixel_units;
        page_rows += lead_rows;
    }
    // Below level 19 ESC ( c carries the top margin as an unsigned 16-bit
    // value: a negative one would read as a margin of some 90 inches. The
    // margin starts at the first row position at or below the paper's top
    // instead, and the image keeps its place by as many rows less of feed as
    // the head can spare (a staggered head still travels the rows its
    // deepest channel needs); what it cannot spare moves the image down.
    if (d_->command_level_ < 19 && top_margin < 0) {
        const int rows = (-top_margin + y_pixel_units - 1) / y_pixel_units;
        int spare = (top_feed > 0 ? top_feed : 0) + lead_rows - need;
        spare = spare < 0 ? 0 : spare > top_feed ? top_feed : spare;
        const int less = rows < spare ? rows : spare;
        os_object->printlogfile("epson::setup_printer_info: top margin %d above the paper's top: "
                                "margin %d, %d rows less feed, image %d units lower",
                                top_margin, top_margin + rows * y_pixel_units, less,
                                (rows - less) * y_pixel_units);
        top_margin += rows * y_pixel_units;
        top_feed -= less;
        page_rows -= less;
    }
    os_object->printlogfile("epson_info.top_feed=%d epson_info.top_margin=%d "
                            "epson_info.bottom_margin=%d epson_info.unit_y=%d "
                            "epson_info.y_pixel_units=%d",
                            top_feed, top_margin, bottom_margin, unit_y, y_pixel_units);
    os_object->printlogfile("esc(C %x esc(c %x %x", page_length, top_margin, bottom_margin);
    return 0;
}

namespace {

// Staggered colour rows: per channel id the rows (of pitch / scale) the
// channel's nozzle row lies below the head's top.
struct head_layout_entry {
    const char* word;
    int shift, scale, shift_flag;
    std::vector<std::pair<int, int>> offsets; // channel id, offset
};

enum { ID_R = 0, ID_B = 2, ID_W = 3, ID_K = 4, ID_C = 5, ID_M = 6, ID_Y = 7 };
enum { ID_C2 = 8, ID_M2 = 9, ID_Y2 = 10, ID_K2 = 11, ID_K3 = 12 };

// Asks for the lines of a row to be brought into the cache, to be read or
// (to_write) written.
template <bool to_write = false> void prefetch_row(const uint8_t* row, int length) {
    for (int k = 0; k < length; k += 64)
        __builtin_prefetch(row + k, to_write ? 1 : 0);
}

} // namespace

// Picks the staggered layout of the model (colour pages only) and moves
// every nozzle's row offset to its place in the head.
int epson_raster::head_layout() {
    layout_name = nullptr;
    layout_shift = 0;
    layout_scale = 1;
    layout_shift_flag = 0;
    memset(layout_offset, 0, sizeof layout_offset);
    head_rows = nozzles_per_row;
    if (K != 2)
        return 0;
    const bool weaving = (M & 15) != 0;
    const bool photo = (d_->model_flags_ & 4) && weaving && Y > 359;
    static const head_layout_entry stc480 = {
        "stc480", 32, 1, 1, {{ID_K, 16}, {ID_C, 0}, {ID_M, 16}, {ID_Y, 32}}};
    static const head_layout_entry c70 = {
        "c70", 120, 1, 1, {{ID_K, 120}, {ID_C, 120}, {ID_M, 60}, {ID_Y, 0}}};
    static const head_layout_entry c64 = {
        "c64", 60, 1, 1, {{ID_K, 60}, {ID_C, 60}, {ID_M, 30}, {ID_Y, 0}}};
    static const head_layout_entry stp950 = {"stp950", 1, 2, 0, {{ID_K, 1}}};
    static const head_layout_entry stp2100 = {
        "stp2100", 1, 2, 0, {{ID_K2, 1}, {ID_M2, 1}, {ID_C2, 1}}};
    static const head_layout_entry stp1400 = {
        "stp1400", 1, 2, 0, {{ID_K, 1}, {ID_C, 1}, {ID_M2, 1}}};
    static const head_layout_entry dx4250 = {
        "dx4250", 2, 3, 0, {{ID_K, 2}, {ID_Y, 2}, {ID_M, 1}, {ID_C, 0}}};
    static const head_layout_entry r2400 = {
        "r2400", 1, 2, 0, {{ID_M2, 1}, {ID_K2, 1}, {ID_C, 1}, {ID_Y, 1}}};
    static const head_layout_entry r800 = {
        "r800/1800", 1, 2, 0, {{ID_M, 1}, {ID_K, 1}, {ID_R, 1}, {ID_W, 1}}};
    const head_layout_entry* e = nullptr;
    if (d_->is_model("STC480"))
        e = &stc480;
    else if (d_->is_model("STC300")) {
        os_object->printlogfile(
            "epson::setup_printer_info: stc300 nonstandard head layout not yet supported");
        return ERR_INVALID;
    } else if (d_->is_model("C70") || d_->is_model("C82"))
        e = &c70;
    else if (d_->is_model("C64"))
        e = &c64;
    else if (d_->is_model("STP950") && weaving)
        e = &stp950;
    else if (d_->is_model("STP2100") && weaving)
        e = &stp2100;
    else if ((d_->is_model("RX640") || d_->is_model("RX560") || d_->is_model("STP1400")) &&
             weaving && Y != 90)
        e = &stp1400;
    else if (d_->is_model("DX4250") && weaving && Y != 120)
        e = &dx4250;
    else if (d_->is_model("R2400") && photo)
        e = &r2400;
    else if ((d_->is_model("R800") || d_->is_model("R1800")) && photo)
        e = &r800;
    if (!e)
        return 0;
    os_object->printlogfile("epson::setup_printer_info: %s nonstandard head layout", e->word);
    // The rows of a scaled layout lie pitch / scale apart: that needs a
    // whole number of page rows, else the head prints as a straight one.
    const int P = nozzle_pitch;
    if (P <= 0 || Y % P != 0 || (Y / P) % e->scale != 0) {
        os_object->printlogfile("epson::setup_printer_info: %s head layout needs rows of %d dpi "
                                "at %d dpi, printed as a straight head",
                                e->word, P * e->scale, Y);
        return 0;
    }
    layout_name = e->word;
    layout_shift = e->shift;
    layout_scale = e->scale;
    layout_shift_flag = e->shift_flag;
    for (const auto& o : e->offsets)
        layout_offset[o.first] = o.second;
    if (e == &r800 && channels == 7)
        layout_offset[ID_K] = 0;
    head_rows = nozzles_per_row * layout_scale + layout_shift;
    for (epson_nozzle& n : nozzles) {
        n.row_offset = (int16_t)(n.row_offset * layout_scale + layout_offset[n.channel_id & 15]);
        n.per_row = (int16_t)head_rows;
    }
    return 0;
}

int epson_raster::generate_head_struct() {
    nozzles_per_row = K == 1 ? black_nozzles : color_nozzles;
    nozzle_pitch = K == 1 ? black_spacing : color_spacing;
    if (nozzles_per_row <= 0) {
        os_object->printerror("epson::generate_head_struct: %d nozzles", nozzles_per_row);
        return ERR_INVALID;
    }
    const int rows = K == 1 ? 1 : channels;
    if ((int64_t)nozzles_per_row * rows > 1440) {
        os_object->printerror("epson::generate_head_struct: too many nozzles");
        return ERR_INVALID;
    }
    total_nozzles = nozzles_per_row * rows;
    nozzles.assign((size_t)total_nozzles, epson_nozzle{});
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < nozzles_per_row; i++) {
            epson_nozzle& n = nozzles[(size_t)(j * nozzles_per_row + i)];
            n.channel_id = d_->channels_.channel[j].id;
            n.flag = 0;
            n.row_offset = (int16_t)i;
            n.index = (int16_t)(j * nozzles_per_row + i);
            n.per_row = (int16_t)nozzles_per_row;
        }
    return 0;
}

// ---------------------------------------------------------------------------
// Weave

// "FFpX" groups: two digits of feed, a phase letter (A = 0), an x-pass digit.
// Returns the number of groups when the string is a complete weave, else 0
// (logged at message level; the computed sequence is used then).
int epson_raster::parse_weave_string(const char* text) {
    const int s = nozzlespacing;
    int n = (int)strlen(text);
    if (n != 4 * totalpasses) {
        os_object->printlogfile("epson::calculate_weave_parameters: wrong weave string length");
        return 0;
    }
    std::vector<int> feeds, phases, xs;
    std::vector<char> seen((size_t)(s * xpasses), 0);
    int sum = 0;
    for (int g = 0; g < totalpasses; g++) {
        const char* p = text + 4 * g;
        if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9' || p[3] < '0' || p[3] > '9') {
            os_object->printlogfile("epson::calculate_weave_parameters: wrong weave string length");
            return 0;
        }
        int feed = (p[0] - '0') * 10 + (p[1] - '0');
        int phase = p[2] - 'A';
        int x = p[3] - '0';
        if (phase < 0 || phase >= s) {
            os_object->printlogfile("epson::calculate_weave_parameters: wrong modulo");
            return 0;
        }
        sum += feed;
        if (phase != sum % s) {
            os_object->printlogfile(
                "epson::calculate_weave_parameters: wrong weave feed or modulo");
            return 0;
        }
        if (x >= xpasses) {
            os_object->printlogfile("epson::calculate_weave_parameters: wrong pass");
            return 0;
        }
        if (feed == 0) {
            os_object->printlogfile("epson::calculate_weave_parameters: zero feed");
            return 0;
        }
        seen[(size_t)(phase * xpasses + x)] = 1;
        feeds.push_back(feed);
        phases.push_back(phase);
        xs.push_back(x);
    }
    for (char c : seen)
        if (!c) {
            os_object->printlogfile("epson::calculate_weave_parameters: incomplete weave");
            return 0;
        }
    if (sum % s != 0 || sum / s > nozzles_per_row) {
        os_object->printlogfile("epson::calculate_weave_parameters: wrong weave feed sum");
        return 0;
    }
    feed_table = feeds;
    phase_table = phases;
    xpass_table = xs;
    used_nozzles = sum / s;
    os_object->printlogfile(
        "epson::calculate_weave_parameters: weave string used, y=%d nozzles used:%d", Y,
        used_nozzles);
    return totalpasses;
}

int epson_raster::calculate_weave_parameters() {
    const int P = nozzle_pitch, N = nozzles_per_row;
    if (P <= 0 || Y % P != 0 || Y / P < 1 || Y / P > 16) {
        os_object->printerror("epson::calculate_weave_parameters: wrong nozzle spacing");
        return ERR_INVALID;
    }
    const int s = Y / P;
    nozzlespacing = s;
    // The weave runs for each colour row on its own (N nozzles s rows apart);
    // a layout only moves a row down by its offset in unit pixels.
    unitpixels = s / layout_scale;
    shift_rows = layout_shift * unitpixels;
    for (int j = 0; j < channels && j < 16; j++)
        channel_rows[j] = layout_offset[d_->channels_.channel[j].id & 15] * unitpixels;
    const int divisor = xpasses > 3 ? 2 : 1;
    weave = (M >= 16 && (M & 15) == 0) ? 0 : 1;
    package = s;
    if (weave) {
        if (s == 12 || s == 6)
            package = 3;
        if (divisor == 2)
            package = 1;
    }
    totalpasses = s * xpasses;
    // Weaving leaves some nozzles of the head unused at high resolution;
    // printing without weave uses them all (its feeds add up to s x N).
    used_nozzles = N;
    if (weave && Y > 360) {
        used_nozzles = N == 180 ? 159 : N * 90 / 100;
        if (used_nozzles < 2 * s)
            used_nozzles = 2 * s;
        if (used_nozzles > N)
            used_nozzles = N;
    }
    weave_string_used = 0;
    if (d_->page_.weave[0]) {
        char text[sizeof d_->page_.weave + 1];
        memcpy(text, d_->page_.weave, sizeof d_->page_.weave);
        text[sizeof d_->page_.weave] = 0;
        if (weave)
            weave_string_used = parse_weave_string(text) > 0;
    }
    buildup = weave ? totalpasses : 0;
    builddown = weave ? totalpasses : 0;
    numbuffers = 2 * totalpasses + 1;
    if (borderless && M >= 16) {
        buildup += Y / 10;
        builddown += Y * 150 / 1000;
        numbuffers += totalpasses;
    }
    if (layout_shift_flag) {
        numbuffers = 2 * numbuffers + 1;
        os_object->printlogfile("num_headbuffers=%d", numbuffers);
    }
    cycle = totalpasses;
    os_object->printlogfile("Microweave information");
    os_object->printlogfile("nozzlenum=%d nozzlespacing=%d package=%d totalpasses=%d "
                            "unitpixels=%d",
                            N, s, package, totalpasses, unitpixels);
    os_object->printlogfile("used_nozzles=%d buildup=%d builddown=%d cycle=%d numbuffers=%d",
                            used_nozzles, buildup, builddown, cycle, numbuffers);

    if (!weave_string_used) {
        feed_table.assign((size_t)cycle, 0);
        phase_table.assign((size_t)cycle, 0);
        xpass_table.assign((size_t)cycle, 0);
        int prev = 0, acc = 0;
        const int group = package * xpasses / divisor;
        for (int k = 0; k < cycle; k++) {
            int next;
            if (!weave) {
                next = k == cycle - 1 ? s * N : prev + 1;
            } else {
                acc += used_nozzles;
                int phase = row_order[s][(package * (k / group) + k % package) % s];
                int a = acc / xpasses;
                int dd = phase - a % s;
                if (dd != 0 && dd >= s / 2)
                    dd -= s;
                next = dd + a;
                while (next <= prev)
                    next += s;
            }
            feed_table[(size_t)k] = next - prev;
            if (next - prev <= 0) {
                os_object->printerror("epson::calculate_weave_parameters: zero feed");
                return ERR_INVALID;
            }
            phase_table[(size_t)k] = next % s;
            prev = next;
        }
        if (prev != s * used_nozzles) {
            os_object->printerror(
                "epson::calculate_weave_parameters: wrong weave sequence (sum=%d space=%d)", prev,
                s * used_nozzles);
            return ERR_INVALID;
        }
        std::vector<int> raw((size_t)cycle, 0);
        for (int k = 0; k < cycle; k++) {
            raw[(size_t)k] = k % xpasses;
            for (int j = k - 1; j >= 0; j--)
                if (phase_table[(size_t)j] == phase_table[(size_t)k]) {
                    raw[(size_t)k] = (raw[(size_t)j] + 1) % xpasses;
                    break;
                }
            xpass_table[(size_t)k] = row_order[xpasses][raw[(size_t)k]];
        }
    }
    // Every phase and x pass must come once a cycle, or some rows would
    // have no nozzle.
    std::vector<char> seen((size_t)(s * xpasses), 0);
    for (int k = 0; k < cycle; k++)
        seen[(size_t)(phase_table[(size_t)k] * xpasses + xpass_table[(size_t)k])] = 1;
    for (char c : seen)
        if (!c) {
            os_object->printerror("epson::calculate_weave_parameters: incomplete weave");
            return ERR_INVALID;
        }

    // The schedule: the passes of two cycles started above the page are
    // moved into the first s rows, one per phase and x pass (the last one
    // of each wins), in top order; the regular passes follow.
    const int advance_rows = s * used_nozzles;
    prefix_.assign((size_t)cycle, 0);
    for (int k = 0, sum = 0; k < cycle; k++)
        prefix_[(size_t)k] = sum += feed_table[(size_t)k];
    std::vector<int> slot((size_t)(s * xpasses), -1);
    std::vector<epson_pass> moved;
    int64_t v = -2 * (int64_t)cycle;
    for (;; v++) {
        int top = regular_position(v);
        if (top >= s)
            break;
        int phase = ((top % s) + s) % s;
        int k = (int)(((v % cycle) + cycle) % cycle);
        int key = phase * xpasses + xpass_table[(size_t)k];
        epson_pass p{phase, (int16_t)xpass_table[(size_t)k], 0, phase, phase};
        if (slot[(size_t)key] >= 0) {
            moved[(size_t)slot[(size_t)key]].kind = -1; // superseded
        }
        slot[(size_t)key] = (int)moved.size();
        moved.push_back(p);
    }
    cycle_origin_ = v;
    first_regular_top_ = regular_position(v);
    buildup_passes.clear();
    for (int top = 0; top < s; top++)
        for (const epson_pass& p : moved)
            if (p.kind == 0 && p.top == top)
                buildup_passes.push_back(p);

    bottom_limit = page_rows - builddown - (head_rows - (layout_shift + 1)) * unitpixels;
    schedule_.clear();
    window_top_rows = window_bottom_row = 0;
    if (borderless && M >= 16) {
        int rc = build_window_schedule();
        if (rc != 0)
            return rc;
    }
    const int span = (head_rows - 1) * unitpixels;
    if (!schedule_.empty()) {
        int rows = 0;
        for (const epson_pass& p : schedule_)
            if (p.reach + shift_rows + 1 > rows)
                rows = p.reach + shift_rows + 1;
        ring_size = ring_needed((int64_t)schedule_.size(), rows) + 1;
    } else {
        // The schedule repeats every cycle below the top: the top, a few
        // cycles and one head's span cover every case.
        int rows = s + 3 * advance_rows + span + 1;
        int64_t passes = 0;
        while (pass_at(passes).top <= rows)
            passes++;
        ring_size = ring_needed(passes, rows) + 1;
    }
    return 0;
}

// Borderless pages. The rows at the top and bottom edges are printed by the
// head window's nozzles only (over the printer's ink pad): at the top the
// head moves one row at a time using nozzles up to the window's first pair
// (at the very top each phase gets every x pass), then the regular cycle
// takes over; from the bottom limit on it moves one row at a time again
// using the window's second pair, and no earlier pass prints past the first
// build-down pass. Each row goes to the pass with the highest top covering
// it, so the schedule is laid out so that every row and x pass of every
// phase is covered without a gap; failing that (a page too short for the
// window), the ordinary schedule is used.
int epson_raster::build_window_schedule() {
    const int s = nozzlespacing, X = xpasses, N = nozzles_per_row;
    const int keys = s * X;
    const int reach_span = N * s - unitpixels; // a whole colour row
    auto window = [&](int lo, int hi, int& wlo, int& whi) {
        wlo = lo < 0 ? 0 : (lo > N - 1 ? N - 1 : lo);
        whi = hi < wlo ? wlo : (hi > N - 1 ? N - 1 : hi);
        // Every x pass of a row needs its own pass inside the window.
        if (whi - wlo + 1 < X)
            whi = wlo + X - 1 > N - 1 ? N - 1 : wlo + X - 1;
        if (whi - wlo + 1 < X)
            wlo = whi - X + 1 < 0 ? 0 : whi - X + 1;
    };
    int up_lo, up_hi, down_lo, down_hi;
    window(0, head_window[1], up_lo, up_hi);
    window(head_window[2], head_window[3], down_lo, down_hi);
    const int last_row = page_rows > 0 ? page_rows - 1 : 0;
    auto key_of = [&](int top, int x) { return (top % s) * X + x; };
    auto up_xpass = [&](int top) { return (top / s) % X; };

    // Regular passes from the top of the page down to the bottom limit.
    std::vector<epson_pass> regular;
    std::vector<int> first_top((size_t)keys, INT32_MAX), last_top((size_t)keys, -1);
    int64_t v = -2 * (int64_t)cycle;
    while (regular_position(v) < 0)
        v++;
    for (;; v++) {
        int top = regular_position(v);
        if (top > bottom_limit)
            break;
        int x = xpass_table[(size_t)(v % cycle)];
        regular.push_back(
            epson_pass{top, (int16_t)x, (int16_t)(regular.empty() ? 1 : 2), top, top + reach_span});
        int k = key_of(top, x);
        if (first_top[(size_t)k] == INT32_MAX)
            first_top[(size_t)k] = top;
        last_top[(size_t)k] = top;
    }

    // Build-up: tops 0 .. B - 1, one row at a time, until every phase and
    // x pass reaches the first regular pass that carries it on.
    auto up_reach = [&](int B, int p, int x) {
        int qm = (B - 1 - p) / s;
        int q = qm - (((qm - x) % X) + X) % X;
        return p + ((q < 1 ? 0 : q) + up_hi) * s;
    };
    int B = buildup - 1 > s ? buildup - 1 : s;
    // B grows until every phase p and x pass x meets reaches(p, x).
    auto grow_buildup = [&](const auto& reaches) {
        for (bool ok = false; !ok && B <= last_row + s * N;) {
            ok = true;
            for (int p = 0; p < s && ok; p++)
                for (int x = 0; x < X && ok; x++)
                    ok = reaches(p, x);
            if (!ok)
                B++;
        }
    };
    grow_buildup([&](int p, int x) {
        int f = first_top[(size_t)(p * X + x)];
        return f == INT32_MAX || up_reach(B, p, x) >= f - s;
    });
    // Build-down: starts low enough that, for every phase and x pass, its
    // window's rows follow on from the rows the earlier passes reach.
    int T0 = INT32_MAX;
    for (int p = 0; p < s; p++)
        for (int x = 0; x < X; x++) {
            int k = p * X + x;
            int reach = up_reach(B, p, x);
            if (last_top[(size_t)k] >= 0 && last_top[(size_t)k] + reach_span > reach)
                reach = last_top[(size_t)k] + reach_span;
            int q = (reach + s - p) / s - (X - 1 + down_lo);
            int t = p + q * s;
            if (t < T0)
                T0 = t;
        }
    if (T0 < 0) {
        // A page shorter than the head: the build-down starts at the top,
        // and the build-up goes on until its rows meet the window's.
        T0 = 0;
        grow_buildup([&](int p, int x) { return up_reach(B, p, x) >= p + (X - 2 + down_lo) * s; });
    }
    std::vector<epson_pass> up;
    for (int t = 0; t < B; t++)
        for (int x = 0; x < X; x++)
            if (t < s || x == up_xpass(t))
                up.push_back(epson_pass{t, (int16_t)x, 0, t, t + up_hi * s});
    const int T1 = last_row - down_lo * s + X * s;
    const int clamp = T0 + down_hi * s;
    std::vector<epson_pass> down;
    for (int t = T0; t <= T1; t++)
        down.push_back(epson_pass{t, (int16_t)up_xpass(t), 3, t + down_lo * s, t + down_hi * s});

    std::vector<epson_pass> all;
    all.reserve(up.size() + regular.size() + down.size());
    for (std::vector<epson_pass>* part : {&up, &regular})
        for (epson_pass p : *part) {
            if (p.reach > clamp)
                p.reach = clamp;
            // The rows of the top edge are the build-up's alone (it covers
            // them all), so no regular nozzle below the window shares them.
            if (p.kind != 0 && p.first < B)
                p.first = p.top + (B - p.top + s - 1) / s * s;
            all.push_back(p);
        }
    all.insert(all.end(), down.begin(), down.end());
    std::stable_sort(all.begin(), all.end(),
                     [](const epson_pass& a, const epson_pass& b) { return a.top < b.top; });

    // Every row of every phase and x pass must have a pass.
    std::vector<std::vector<std::pair<int, int>>> spans((size_t)keys);
    for (const epson_pass& p : all) {
        // The last row of its phase at or above its reach.
        int reach = p.reach - (((p.reach - p.top) % s) + s) % s;
        if (reach >= p.first)
            spans[(size_t)key_of(p.top, p.xpass)].push_back({p.first, reach});
    }
    for (int k = 0; k < keys; k++) {
        std::vector<std::pair<int, int>>& sp = spans[(size_t)k];
        std::sort(sp.begin(), sp.end());
        int covered = k / X - s; // last covered row of this phase
        for (const auto& r : sp)
            if (r.first <= covered + s && r.second > covered)
                covered = r.second;
        if (covered + s <= last_row) {
            os_object->printlogfile("epson::calculate_weave_parameters: page of %d rows too short "
                                    "for the head window, printed with the whole head",
                                    page_rows);
            return 0;
        }
    }
    schedule_ = std::move(all);
    window_top_rows = B;
    window_bottom_row = clamp;
    return 0;
}

// Live passes needed at once over the first `passes` passes of the
// schedule: at row y every pass whose top is not below y must be live,
// and passes leave in schedule order once the rows have passed their last.
int epson_raster::ring_needed(int64_t passes, int rows) const {
    std::vector<int> tops, lasts;
    for (int64_t i = 0; i < passes; i++) {
        epson_pass p = pass_at(i);
        tops.push_back(p.top);
        lasts.push_back(p.reach + shift_rows);
    }
    int most = 1;
    size_t begun = 0, ended = 0;
    for (int y = 0; y <= rows; y++) {
        while (begun < tops.size() && tops[begun] <= y)
            begun++;
        // Finished after row y - 1: the leading passes whose last rows lie above y.
        while (ended < lasts.size() && lasts[ended] < y)
            ended++;
        int live = (int)(begun - (ended < begun ? ended : begun));
        if (live > most)
            most = live;
    }
    return most;
}

// Top of virtual pass v of the repeating cycle (pass 0 at row 0; pass v
// lies after step v mod cycle of its cycle).
int epson_raster::regular_position(int64_t v) const {
    int64_t c = v >= 0 ? v / cycle : -((-v + cycle - 1) / cycle);
    int k = (int)(v - c * cycle);
    int64_t pos = (c - 1) * (int64_t)nozzlespacing * used_nozzles + prefix_[(size_t)k];
    return (int)pos;
}

epson_pass epson_raster::pass_at(int64_t index) const {
    if (!schedule_.empty()) {
        if (index < (int64_t)schedule_.size())
            return schedule_[(size_t)index];
        // Past the page: passes that print nothing and never finish.
        const int far = INT32_MAX / 4;
        return epson_pass{far, 0, 3, far, far - 1};
    }
    epson_pass p;
    if (index < (int64_t)buildup_passes.size()) {
        p = buildup_passes[(size_t)index];
    } else {
        int64_t v = cycle_origin_ + (index - (int64_t)buildup_passes.size());
        int k = (int)(v % cycle);
        p = epson_pass{regular_position(v), (int16_t)xpass_table[(size_t)k], 2, 0, 0};
    }
    p.first = p.top;
    p.reach = p.top + nozzles_per_row * nozzlespacing - unitpixels;
    return p;
}

// ---------------------------------------------------------------------------
// Buffers

int epson_raster::alloc_head_buffers() {
    free_head_buffers();
    pass_row_bytes = (int)(((xpasses * 8 - 1) + (int64_t)bits * page_pixels) / (xpasses * 8));
    row_bytes = (int)printer_class::max_packed_size((unsigned)pass_row_bytes);
    if (pool_->row_size() != row_bytes) {
        d_->spare_rows_.clear();
        pool_->init(row_bytes);
    }
    heads.assign((size_t)ring_size, epson_headbuf{});
    for (epson_headbuf& b : heads) {
        b.rows = (uint8_t**)support_object->memalloc(total_nozzles * (int)sizeof(uint8_t*),
                                                     "epson_c::alloc_head_buf(headbuffers");
        b.lengths = (int32_t*)support_object->memalloc(total_nozzles * (int)sizeof(int32_t),
                                                       "epson_c::alloc_head_buf(headbuffers");
        if (!b.rows || !b.lengths)
            return ERR_NO_MEMORY;
        memset(b.rows, 0, sizeof(uint8_t*) * (size_t)total_nozzles);
        memset(b.lengths, 0, sizeof(int32_t) * (size_t)total_nozzles);
    }
    next_pass = 0;
    ring_head = 0;
    ring_count = 0;
    for (epson_headbuf& b : heads) {
        int rc = reset_head_buffer(b);
        if (rc != 0)
            return rc;
        ring_count++;
    }
    return 0;
}

void epson_raster::free_head_buffers() {
    for (epson_headbuf& b : heads) {
        if (b.rows) {
            for (int n = 0; n < total_nozzles; n++)
                give_row(b.rows[n]);
            support_object->memfree(b.rows);
        }
        if (b.lengths)
            support_object->memfree(b.lengths);
        b.rows = nullptr;
        b.lengths = nullptr;
    }
    heads.clear();
    ring_changes++;
}

uint8_t* epson_raster::take_row() {
    std::vector<uint8_t*>& spares = d_->spare_rows_;
    if (spares.empty())
        return pool_->alloc();
    uint8_t* row = spares.back();
    spares.pop_back();
    return row;
}

// Rows given back are kept as spares until the store is released. The last
// spare given is the next taken, while its bytes are still in the cache.
void epson_raster::give_row(uint8_t* row) {
    if (!row)
        return;
    std::vector<uint8_t*>& spares = d_->spare_rows_;
    if (spares.capacity() == spares.size()) {
        // A spare that cannot be listed stays unused until the store goes.
        try {
            spares.reserve(spares.size() * 2 + 64);
        } catch (const std::bad_alloc&) {
            return;
        }
    }
    spares.push_back(row);
}

int epson_raster::alloc_pass_buffers() {
    free_pass_buffers();
    line_bytes = (int)(((int64_t)bits * page_pixels + 7) / 8);
    const int size = (int)printer_class::max_packed_size((unsigned)line_bytes);
    pack_buf = (uint8_t*)support_object->memalloc(size, "epson_c::alloc_pass_buf(overlap_buff)");
    if (!pack_buf) {
        os_object->printerror("epson::alloc_pass_buffers: no memory");
        return ERR_NO_MEMORY;
    }
    return 0;
}

void epson_raster::free_pass_buffers() {
    if (pack_buf)
        support_object->memfree(pack_buf);
    pack_buf = nullptr;
}

// Gives b the next pass of the schedule; its rows go back to the pool.
int epson_raster::reset_head_buffer(epson_headbuf& b) {
    for (int n = 0; b.data_rows > 0 && n < total_nozzles; n++) {
        if (b.rows[n]) {
            give_row(b.rows[n]);
            b.rows[n] = nullptr;
        }
        b.lengths[n] = 0;
    }
    b.data_rows = 0;
    ring_changes++;
    epson_pass p = pass_at(next_pass++);
    b.kind = p.kind;
    b.xpass = p.xpass;
    b.top = p.top;
    b.first = p.first;
    b.last = p.reach + shift_rows;
    return 0;
}

// The live pass with the highest top that prints row y of a channel in x
// pass x. A staggered channel's nozzles lie its offset below the head's
// top: its rows are looked up that much higher.
epson_headbuf* epson_raster::find_head_buffer(int y, int channel, int xpass) {
    const int s = nozzlespacing;
    const int yc = y - channel_rows[channel];
    found_pass& last = found_[xpass & 7];
    if (last.ring_changes == ring_changes && last.row == yc && last.xpass == xpass)
        return last.pass;
    epson_headbuf* found = nullptr;
    // Newest first; the division only for a pass that passes the rest.
    int slot = ring_head + ring_count - 1;
    if (slot >= ring_size)
        slot -= ring_size;
    for (int i = ring_count - 1; i >= 0; i--) {
        epson_headbuf& b = heads[(size_t)slot];
        slot = slot == 0 ? ring_size - 1 : slot - 1;
        if (b.top > yc || b.xpass != xpass)
            continue;
        if (yc < b.first || yc > b.last - shift_rows)
            continue; // outside its usable rows: an older pass may hold it
        if ((yc - b.top) % s != 0)
            continue;
        found = &b;
        break;
    }
    last = {ring_changes, yc, xpass, found};
    return found;
}

// ---------------------------------------------------------------------------
// Rows

int epson_raster::head_addline(int channel, const uint8_t* data, int length) {
    if (!data || length <= 0)
        return 0;
    const int raw = (int)(((int64_t)bits * page_pixels + 7) / 8);
    if (length > raw) {
        os_object->printerror("epson::head_addpass: data too long");
        return ERR_INVALID;
    }
    if (xpasses == 1)
        return head_addpass(channel, 0, data, length);
    // Only the part up to the last dot is dealt out to the x passes, each
    // straight into a row buffer that its pass then keeps.
    length = printer_class::trim_zeros(length, data);
    if (length == 0 || (K == 1 && channel > 0))
        return 0;
    uint8_t* parts[8] = {};
    for (int i = 0; i < xpasses; i++) {
        parts[i] = take_row();
        if (!parts[i]) {
            for (int k = 0; k < i; k++)
                give_row(parts[k]);
            os_object->printerror("epson::find_head_buffer: no ram buffer");
            return ERR_NO_MEMORY;
        }
    }
    const int part = (length + xpasses - 1) / xpasses;
    // The spares that the next channel's parts will be: their lines are
    // asked for, to be written, while this row is split (a spare is mostly
    // no longer in the cache, and a store that waits for its line holds up
    // the split).
    const std::vector<uint8_t*>& spares = d_->spare_rows_;
    for (size_t k = 1; k <= (size_t)xpasses && k <= spares.size(); k++)
        prefetch_row<true>(spares[spares.size() - k], part);
    // So are the entries of the nozzles that keep the parts, in the lists
    // of their passes: a pass's lists are met again only after the rows of
    // the other passes, and are mostly no longer in the cache either. Those
    // of the next channel's parts are asked for too, a channel ahead, where
    // its rows lie level with this channel's (the same nozzle of the same
    // pass keeps them).
    const bool next_level =
        channel + 1 < channels && channel_rows[channel + 1] == channel_rows[channel];
    for (int x = 0; x < xpasses; x++)
        if (const epson_headbuf* b = find_head_buffer(current_row, channel, x)) {
            const int n = channel * nozzles_per_row + nozzle_in_pass(*b, channel, current_row);
            for (const int e : {n, next_level ? n + nozzles_per_row : total_nozzles})
                if (e < total_nozzles) {
                    __builtin_prefetch(&b->rows[(size_t)e], 1);
                    __builtin_prefetch(&b->lengths[(size_t)e], 1);
                }
        }
    int rc = support_class::chunky2planar(xpasses, bits, length, data, parts);
    for (int i = 0; i < xpasses; i++) {
        if (rc == 0)
            rc = head_addpass(channel, xpasses - i - 1, parts[i], part, parts[i]);
        else
            give_row(parts[i]);
    }
    return rc;
}

int epson_raster::head_addpass(int channel, int xpass, const uint8_t* data, int length,
                               uint8_t* owned) {
    length = printer_class::trim_zeros(length, data);
    if (length <= 0 || (K == 1 && channel > 0)) {
        give_row(owned); // no dots, or not a black row: nothing is kept
        return 0;
    }
    if (length > pass_row_bytes) {
        give_row(owned);
        os_object->printerror("epson::head_addpass: data too long");
        return ERR_INVALID;
    }
    const int y = current_row;
    epson_headbuf* b = find_head_buffer(y, channel, xpass);
    if (!b) {
        give_row(owned);
        os_object->printerror("epson::find_head_buffer: no nozzle found headtop=%d y=%d pass=%d",
                              ring_count ? heads[(size_t)ring_head].top : -1, y, xpass);
        return ERR_INVALID;
    }
    const int i = nozzle_in_pass(*b, channel, y);
    const int n = channel * nozzles_per_row + i;
    if (i >= nozzles_per_row || n >= total_nozzles) {
        give_row(owned);
        os_object->printerror("epson::find_head_buffer: no nozzle found headtop=%d y=%d pass=%d",
                              b->top, y, xpass);
        return ERR_INVALID;
    }
    // Rows are kept as they come; their PackBits form is built when the
    // pass is printed, straight into the port's cache, after any sharing of
    // their dots with another pass (balance_overlap).
    if (owned) {
        give_row(b->rows[n]);
        b->rows[n] = owned;
    } else {
        if (!b->rows[n]) {
            b->rows[n] = take_row();
            if (!b->rows[n]) {
                os_object->printerror("epson::find_head_buffer: no ram buffer");
                return ERR_NO_MEMORY;
            }
        }
        memcpy(b->rows[n], data, (size_t)length);
    }
    if (b->lengths[n] == 0) {
        b->data_rows++;
        pending_rows++;
    }
    b->lengths[n] = length;
    return 0;
}

// Prints and recycles every pass that the current row has left behind,
// then moves on one row. Without weave and with several rows between
// nozzles, black passes of consecutive tops are collected and printed as a
// group of s passes, announced by a group mark; a pass that cannot join the
// group ends it.
int epson_raster::advance() {
    const bool grouping = !weave && nozzlespacing > 1;
    while (ring_count > group_count_) {
        epson_headbuf& b = heads[(size_t)((ring_head + group_count_) % ring_size)];
        if (b.last > current_row)
            break;
        if (!grouping) {
            int rc = finish_pass(b, b.data_rows > 0);
            if (rc != 0)
                return rc;
            continue;
        }
        const bool black = black_only(b);
        bool collected = false;
        if (black && (group_count_ == 0 || group_last_top_ == b.top - 1)) {
            group_count_++;
            group_last_top_ = b.top;
            collected = true;
            int rc = send_group_mark(group_count_ == nozzlespacing);
            if (rc != 0)
                return rc;
        }
        if (!collected || group_count_ == nozzlespacing) {
            int rc = print_group();
            if (rc != 0)
                return rc;
            if (!collected && black) {
                // b is now the oldest pass of the ring: it starts the next group.
                group_count_ = 1;
                group_last_top_ = b.top;
                collected = true;
            }
        }
        if (!collected) {
            int rc = send_group_mark(0);
            if (rc == 0)
                rc = finish_pass(b, b.data_rows > 0);
            if (rc != 0)
                return rc;
        }
    }
    current_row++;
    return 0;
}

// Prints the oldest pass of the ring when print is set and gives its slot
// the next pass of the schedule.
int epson_raster::finish_pass(epson_headbuf& b, bool print) {
    if (print) {
        int rc = print_headbuffer(b);
        if (rc != 0)
            return rc;
        pending_rows -= b.data_rows;
    }
    reset_head_buffer(b);
    ring_head = (ring_head + 1) % ring_size;
    return 0;
}

// Prints the collected passes that hold data and recycles them all; the
// group is empty then. (A pass without data would only feed the paper to
// where the next pass feeds it anyway.)
int epson_raster::print_group() {
    for (; group_count_ > 0; group_count_--) {
        epson_headbuf& b = heads[(size_t)ring_head];
        int rc = finish_pass(b, b.data_rows > 0);
        if (rc != 0)
            return rc;
    }
    return 0;
}

// Whether every nozzle row of b that holds data is a black one (true for a
// pass without data).
bool epson_raster::black_only(const epson_headbuf& b) const {
    for (int n = 0; b.data_rows > 0 && n < total_nozzles; n++)
        if (b.lengths[n] > 0 && nozzles[(size_t)n].channel_id != 4)
            return false;
    return true;
}

// ESC ( K 03 00 00 f 01: f 1 announces a complete group of black passes.
int epson_raster::send_group_mark(int complete) {
    d_->clear_buffer();
    d_->put_bytes("\x1b(K\x03\x00\x00", 6);
    d_->put_byte(complete ? 1 : 0);
    d_->put_byte(1);
    return d_->write_buffer(0);
}

int epson_raster::flush_page() {
    const int limit = nozzlespacing * nozzles_per_row + shift_rows + 1;
    for (int i = 0; pending_rows > 0 && i <= limit; i++) {
        int rc = advance();
        if (rc != 0)
            return rc;
    }
    // A group of black passes still collected is printed, never dropped.
    return print_group();
}

int epson_raster::send_feed(int units) {
    while (units > 0) {
        int piece = units > 0x7FFF ? 0x7FFF : units;
        d_->put_bytes("\x1b(v\x02\x00", 5);
        d_->put_byte(piece & 0xFF);
        d_->put_byte(piece >> 8);
        units -= piece;
        fed_units += piece;
    }
    return 0;
}

// Rows that a later pass covers too (the weave uses fewer nozzles than the
// head has, and the passes at the top of the page span the first regular
// ones) are shared between the two passes, so that the dots of a row are
// laid down by two nozzles and no single nozzle leaves a visible band. The
// later pass usually holds the row; the share of a is set by the places of
// both nozzles in their heads.
int epson_raster::balance_overlap(epson_headbuf& a) {
    const int s = nozzlespacing, N = nozzles_per_row;
    // Passes that may share rows with a: the same x pass, rows of the same
    // phase, a top not above a's and at least one of the two regular; the
    // highest top first.
    std::vector<int>& found = overlap_;
    found.resize((size_t)ring_count);
    int count = 0;
    for (int k = 0; k < ring_count; k++) {
        const int slot = (ring_head + k) % ring_size;
        const epson_headbuf& f = heads[(size_t)slot];
        if (&f == &a || f.xpass != a.xpass || f.top < a.top || f.first > a.last ||
            (f.top - a.top) % s != 0 || (a.kind != 2 && f.kind != 2))
            continue;
        int at = count++;
        while (at > 0 && heads[(size_t)found[(size_t)at - 1]].top < f.top) {
            found[(size_t)at] = found[(size_t)at - 1];
            at--;
        }
        found[(size_t)at] = slot;
    }
    if (count == 0)
        return 0;
    // Rows are compared as find_head_buffer does, without the channel's
    // layout offset, which is the same in both passes.
    for (int n = 0; n < total_nozzles; n++) {
        const int i = n % N;
        const int y = a.top + i * s;
        if (y < a.first || y > a.last - shift_rows)
            continue;
        // The edges of a borderless page are printed by the head window's
        // nozzles alone: their dots stay with the pass that holds them.
        if (borderless && (y < window_top_rows || y > window_bottom_row))
            continue;
        for (int c = 0; c < count; c++) {
            epson_headbuf& f = heads[(size_t)found[(size_t)c]];
            if (y < f.first || y > f.last - shift_rows || (y - f.top) % s != 0)
                continue;
            const int fi = i + (a.top - f.top) / s;
            if (fi < 0 || fi >= N)
                continue;
            if (a.lengths[n] == 0 && f.lengths[n - i + fi] == 0)
                break;
            const int q = 100 - i * 100 / N, qf = fi * 100 / N;
            int rate = (100 * q + 1000) / (q + qf + 20);
            if (f.kind == 2 && a.kind != 2)
                rate = rate / 4;
            else if (a.kind == 2 && f.kind != 2)
                rate = (rate + 300) / 4;
            int rc = balance_rows(a, n, f, n - i + fi, rate);
            if (rc != 0)
                return rc;
            break;
        }
    }
    return 0;
}

// Shares the dots of row n of a and row fn of f, padded to the longer of
// the two, by the rate for a; both rows then hold that length. Here the
// rows get their buffers and lengths; the dots are shared by share_dots
// when a prints the row, while its bytes are in the cache for packing.
int epson_raster::balance_rows(epson_headbuf& a, int n, epson_headbuf& f, int fn, int rate) {
    share_pair pair;
    pair.length = a.lengths[n] > f.lengths[fn] ? a.lengths[n] : f.lengths[fn];
    pair.a_length = a.lengths[n];
    pair.f_length = f.lengths[fn];
    pair.rate = rate;
    for (epson_headbuf* h : {&a, &f}) {
        const int k = h == &a ? n : fn;
        if (!h->rows[k]) {
            h->rows[k] = take_row();
            if (!h->rows[k]) {
                os_object->printerror("epson::balance_overlap: no ram buffer");
                return ERR_NO_MEMORY;
            }
        }
        if (h->lengths[k] == 0) {
            h->data_rows++;
            pending_rows++;
        }
        h->lengths[k] = pair.length;
    }
    pair.a = a.rows[n];
    pair.f = f.rows[fn];
    if (share_of_.size() < (size_t)total_nozzles)
        share_of_.assign((size_t)total_nozzles, -1);
    share_of_[(size_t)n] = (int)shares_.size();
    shares_.push_back(pair);
    return 0;
}

void epson_raster::share_dots(int n) {
    const int index = share_of_[(size_t)n];
    share_of_[(size_t)n] = -1;
    share_pair& p = shares_[(size_t)index];
    // A row of length 0 holds no dot; one of some length ends in a dot.
    memset(p.a + p.a_length, 0, (size_t)(p.length - p.a_length));
    memset(p.f + p.f_length, 0, (size_t)(p.length - p.f_length));
    support_class::balance_dots(bits, p.rate, p.length, p.a, p.f, p.a_length == 0, p.f_length == 0);
}

// The dots of every pair still waiting are shared (rows that were not
// printed, or a pass whose printing failed), so that no row is left with
// bytes past its dots.
void epson_raster::share_remaining() {
    for (int n = 0; !shares_.empty() && n < total_nozzles; n++)
        if (share_of_[(size_t)n] >= 0)
            share_dots(n);
    shares_.clear();
}

void epson_raster::prefetch_pass_row(const epson_headbuf& b, int n) const {
    if (!b.rows[n])
        return;
    prefetch_row(b.rows[n], b.lengths[n]);
    if (!shares_.empty() && share_of_[(size_t)n] >= 0)
        prefetch_row(shares_[(size_t)share_of_[(size_t)n]].f, b.lengths[n]);
}

int epson_raster::print_headbuffer(epson_headbuf& b) {
    int rc = balance_overlap(b);
    if (rc == 0)
        rc = print_rows(b);
    share_remaining();
    return rc;
}

int epson_raster::print_rows(epson_headbuf& b) {
    const int level = d_->command_level_;
    d_->port_begin(0);
    const int rows = b.top - last_printed_top;
    if (rows < 0) {
        os_object->printerror("epson::print_headbuffer: negative feed (%d)", rows);
        return ERR_INVALID;
    }
    const int units = y_pixel_units * rows;
    last_printed_top = b.top;
    d_->clear_buffer();
    send_feed(units);
    int rc = d_->write_buffer(0);
    if (rc != 0)
        return rc;
    const int xpos = (int)((int64_t)b.xpass * x_units / X);
    int g = 1;
    for (int n = 0; n < total_nozzles; n++)
        if (b.lengths[n] > g)
            g = b.lengths[n];
    const int N = nozzles_per_row;
    const int rows_of_head = K == 1 ? 1 : channels;
    for (const head_colour& hc : head_colours) {
        int j = channel_of_id[hc.id];
        if (j < 0 || j >= rows_of_head)
            continue;
        bool any = false;
        for (int i = 0; i < N && !any; i++)
            any = b.lengths[j * N + i] > 0;
        if (!any)
            continue;
        uint16_t code = hc.code;
        if (hc.id == 4 && (d_->model_flags_ & 4) && channels == 7)
            code = 0x0040;
        d_->clear_buffer();
        if (level >= 19) {
            d_->put_byte('\r');
            d_->put_bytes("\x1b($\x04\x00", 5);
            for (int k = 0; k < 4; k++)
                d_->put_byte((xpos >> (8 * k)) & 0xFF);
            d_->put_bytes("\x1bi", 2);
            d_->put_byte((code & 0xFF) + 16 * (code >> 8));
            d_->put_byte(1);
            d_->put_byte(bits);
            d_->put_byte(g & 0xFF);
            d_->put_byte(g >> 8);
            d_->put_byte(N & 0xFF);
            d_->put_byte(N >> 8);
        } else {
            if (channels < 5) {
                d_->put_bytes("\x1br", 2);
                d_->put_byte(code & 0xFF);
            } else {
                d_->put_bytes("\x1b(r\x02\x00", 5);
                d_->put_byte(code >> 8);
                d_->put_byte(code & 0xFF);
            }
            d_->put_byte('\r');
            if (x_units < 2880 && x_units != 1440) {
                d_->put_bytes("\x1b\\", 2);
            } else if (x_units == 1440) {
                d_->put_bytes("\x1b(\\\x04\x00\xa0\x05", 7);
            } else {
                d_->put_bytes("\x1b(\\\x04\x00", 5);
                d_->put_byte(x_units & 0xFF);
                d_->put_byte(x_units >> 8);
            }
            d_->put_byte(xpos & 0xFF);
            d_->put_byte(xpos >> 8);
            d_->put_bytes("\x1b.\x01", 3);
            d_->put_byte(3600 / nozzle_pitch);
            d_->put_byte(3600 / (X / xpasses));
            d_->put_byte(N);
            d_->put_byte((g * 8) & 0xFF);
            d_->put_byte((g * 8) >> 8);
        }
        rc = d_->write_buffer(0);
        if (rc != 0)
            return rc;
        for (int i = 0; i < N; i++) {
            const int n = j * N + i;
            const int len = b.lengths[n];
            // The rows of a pass lie apart in memory, mostly no longer in the
            // cache: the row four ahead (and the row it shares dots with) is
            // asked for while this one is packed, the first four before the
            // first is packed. Fewer rows ahead are too late for rows that
            // pack fast (random dots): their lines are still on their way
            // when their packing starts; more crowd out the rows in use.
            const int rows_ahead = 4;
            for (int ahead = i == 0 ? 1 : rows_ahead; ahead <= rows_ahead && i + ahead < N; ahead++)
                prefetch_pass_row(b, n + ahead);
            if (!shares_.empty() && share_of_[(size_t)n] >= 0)
                share_dots(n);
            if (len > 0) {
                if (!b.rows[n]) {
                    os_object->printerror(
                        "epson::print_headbuffer: length =%d but no buffer allocated!", len);
                    return ERR_INVALID;
                }
                rc = send_packed(b.rows[n], len);
                if (rc != 0)
                    return rc;
            }
            if (g > len) {
                rc = d_->port_write(0, pack_buf, printer_class::pack_zeros(g - len, pack_buf));
                if (rc != 0)
                    return rc;
            }
        }
    }
    d_->port_end(0);
    return 0;
}

// The row is packed where the port would copy its PackBits form to, when
// the cache has room for the largest form; otherwise through pack_buf and
// write, which writes the cache out first. So the port takes the same
// bytes in the same writes either way.
int epson_raster::send_packed(const uint8_t* row, int length) {
    port_class* port = d_->port_;
    int room = 0;
    uint8_t* at = port ? port->reserve(0, &room) : nullptr;
    const bool in_place = at && room >= (int)printer_class::max_packed_size((unsigned)length);
    uint8_t* out = in_place ? at : pack_buf;
    const int size = printer_class::byterun1compress(length, row, out);
    if (size > row_bytes) {
        os_object->printerror("epson::print_headbuffer: buffer overflow is=%d max=%d", size,
                              row_bytes);
        return ERR_INVALID;
    }
    return in_place ? port->commit(0, size) : d_->port_write(0, out, size);
}

// ---------------------------------------------------------------------------
// Page

namespace {

// The borderless media parameters that the R200, R220 and RX600 take below
// command level 21, where they have no media-information commands: a fixed
// series of remote "SN" commands, each setting one parameter with the data
// 00, the parameter number and its value (one byte, or two bytes
// little-endian for lengths in 1/1440 inch). 00 media class 2 (glossy
// photo), 01 thickness 1 (photo paper), 02 platen gap 1, 03 paper-feed
// sequence 1 (borderless), 04 drying time 1, 06 edge sensor off, 07 border
// expansion on, 08 to 0B the expansion past the left, right, top and bottom
// edges, 0C ink-absorber zone on, 0D vacuum feed on, 0E head sweep 1, 0F the
// width of the pad-printing guard.
struct sn_setting {
    uint8_t number;
    uint16_t value;
    uint8_t bytes; // of the value
};
// clang-format off
constexpr sn_setting r200_borderless[] = {
    {0x00, 2, 1}, {0x01, 1, 1}, {0x02, 1, 1}, {0x03, 1, 1}, {0x04, 1, 1}, {0x06, 0, 1},
    {0x07, 1, 1}, {0x08, 36, 1}, {0x09, 36, 1}, {0x0A, 43, 1}, {0x0B, 58, 1}, {0x0C, 1, 1}};
// The R220 takes its expansions past the top and bottom edges as two bytes
// and adds the vacuum feed.
constexpr sn_setting r220_borderless[] = {
    {0x00, 2, 1}, {0x01, 1, 1}, {0x02, 1, 1}, {0x03, 1, 1}, {0x04, 1, 1}, {0x06, 0, 1},
    {0x07, 1, 1}, {0x08, 36, 1}, {0x09, 36, 1}, {0x0A, 299, 2}, {0x0B, 314, 2}, {0x0D, 1, 1}};
// The RX600 takes its expansions past the top and bottom edges and the
// guard width as two bytes, and sets the head sweep in place of drying time
// and edge sensor.
constexpr sn_setting rx600_borderless[] = {
    {0x00, 2, 1}, {0x01, 1, 1}, {0x02, 1, 1}, {0x03, 1, 1}, {0x07, 1, 1}, {0x08, 48, 1},
    {0x09, 48, 1}, {0x0E, 1, 1}, {0x0A, 72, 2}, {0x0B, 96, 2}, {0x0F, 144, 2}};
// clang-format on

struct borderless_media {
    const char* model;
    const sn_setting* settings;
    int count;
};
template <size_t N> constexpr int count_of(const sn_setting (&)[N]) {
    return (int)N;
}
const borderless_media borderless_media_table[] = {
    {"R200", r200_borderless, count_of(r200_borderless)},
    {"R220", r220_borderless, count_of(r220_borderless)},
    {"RX600", rx600_borderless, count_of(rx600_borderless)},
};
// Bytes of a series: two letters, the length and the data of each command.
constexpr int series_size(const sn_setting* s, int n) {
    return n == 0 ? 0 : 6 + s->bytes + series_size(s + 1, n - 1);
}
static_assert(series_size(r200_borderless, count_of(r200_borderless)) == 84, "R200 block");
static_assert(series_size(r220_borderless, count_of(r220_borderless)) == 86, "R220 block");
static_assert(series_size(rx600_borderless, count_of(rx600_borderless)) == 80, "RX600 block");

} // namespace

// The fixed borderless media commands of the model, when it has them.
void epson_raster::put_borderless_media() {
    for (const borderless_media& m : borderless_media_table) {
        if (!d_->is_model(m.model))
            continue;
        for (int k = 0; k < m.count; k++) {
            const sn_setting& c = m.settings[k];
            d_->put_bytes("SN", 2);
            d_->put_byte(2 + c.bytes);
            d_->put_byte(0);
            d_->put_byte(0);
            d_->put_byte(c.number);
            for (int j = 0; j < c.bytes; j++)
                d_->put_byte((c.value >> (8 * j)) & 0xFF);
        }
        return;
    }
}

int epson_raster::remote_block() {
    const pageinfo& pg = d_->page_;
    const int level = d_->command_level_;
    const uint32_t flags = d_->model_flags_;
    auto put = [this](const char* s, int n) { d_->put_bytes(s, n); };
    std::string enter = epson_bytes(EPSON_ENTER_REMOTE), leave = epson_bytes(EPSON_EXIT_REMOTE);
    put(enter.data(), (int)enter.size());
    put("JS\x04\x00\x00\x00\x00\x00", 8);
    if (level >= 20 && !roll) {
        put("SN\x03\x00\x00\x00", 6);
        d_->put_byte(media);
        put("SN\x03\x00\x00\x01", 6);
        d_->put_byte(thickness);
    }
    if (paper_path) {
        put("PP\x03\x00\x00", 5);
        d_->put_byte((paper_path >> 8) & 0xFF);
        d_->put_byte(paper_path & 0xFF);
    }
    if (flags & 1) {
        if (level >= 21) {
            put("SN\x01\x00\x00", 5);
            put("MI\x04\x00\x00\x01", 6);
            d_->put_byte(pg.paper_param[0]);
            d_->put_byte(pg.size_param[0]);
            put("DP\x02\x00\x00\x00", 6);
            put("US\x03\x00\x00\x00", 6);
            d_->put_byte(borderless ? 2 : 1);
            put("US\x03\x00\x00\x01\x00", 7);
            put("US\x03\x00\x00\x02\x00", 7);
        } else if (borderless) {
            put_borderless_media();
        }
        put("FP\x03\x00\x00", 5);
        if (borderless_sides)
            put("\xd5\xff", 2);
        else
            put("\x00\x00", 2);
    }
    if ((flags & 2) && roll) {
        put("AC\x02\x00\x00", 5);
        d_->put_byte(roll_kind != 0);
        if (roll_kind == 1)
            put("SN\x03\x00\x00\x84\x00", 7);
        else if (roll_kind == 2)
            put("SN\x03\x00\x00\x84\x02", 7);
        put("SN\x03\x00\x00\xb0", 6);
        d_->put_byte(pg.paper_param[1]);
    } else if (flags & 2) {
        put("SN\x03\x00\x00\xb0", 6);
        d_->put_byte(pg.paper_param[0]);
    }
    for (int i = 0; i < 10; i++) {
        int kind = pg.choice_param[i][0], value = pg.choice_param[i][1];
        switch (kind) {
        case 2:
            put("DR\x04\x00\x00\x40", 6);
            d_->put_byte(value & 0xFF);
            d_->put_byte((value >> 8) & 0xFF);
            break;
        case 3:
            put("PH\x02\x00\x00", 5), d_->put_byte(value);
            break;
        case 4:
            put("SN\x03\x00\x00\x05", 6), d_->put_byte(value);
            break;
        case 5:
            put("SN\x03\x00\x00\x85", 6), d_->put_byte(value);
            break;
        case 6:
            put("SN\x03\x00\x00\x80", 6), d_->put_byte(value);
            break;
        case 7:
            put("EX\x06\x00\x00\x00\x00\x00\x14", 9);
            d_->put_byte(value);
            if (value != 0 && !roll)
                put("AC\x02\x00\x00\x02", 6);
            break;
        case 8:
            put("AC\x02\x00\x00", 5), d_->put_byte(value + 64);
            break;
        default:
            break;
        }
    }
    put(pg.cartridge_id == 1 ? "IK\x02\x00\x00\x51" : "IK\x02\x00\x00\x31", 6);
    put(leave.data(), (int)leave.size());
    return d_->write_buffer(0);
}

int epson_raster::page_commands() {
    const int level = d_->command_level_;
    auto le16 = [this](int v) {
        d_->put_byte(v & 0xFF);
        d_->put_byte((v >> 8) & 0xFF);
    };
    auto le32 = [this](int v) {
        for (int k = 0; k < 4; k++)
            d_->put_byte(((uint32_t)v >> (8 * k)) & 0xFF);
    };
    d_->port_begin(0);
    int rc = 0;
    d_->clear_buffer();
    if (level >= 20 || (d_->model_flags_ & 1))
        rc = remote_block();
    if (rc != 0)
        return rc;
    d_->put_bytes("\x1b(G\x01\x00\x01", 6);
    d_->put_bytes("\x1b(K\x02\x00\x00", 6);
    d_->put_byte(K);
    if (level < 19) {
        d_->put_bytes("\x1b(U\x01\x00", 5);
        d_->put_byte(3600 / unit_y);
    } else if (x_units < 2880) {
        d_->put_bytes("\x1b(U\x05\x00", 5);
        d_->put_byte(1440 / unit_y);
        d_->put_byte(1440 / unit_y);
        d_->put_byte(1440 / x_units);
        le16(1440);
    } else {
        d_->put_bytes("\x1b(U\x05\x00", 5);
        d_->put_byte(x_units / unit_y);
        d_->put_byte(x_units / unit_y);
        d_->put_byte(1);
        le16(x_units);
    }
    d_->put_bytes("\x1bU", 2);
    d_->put_byte(direction);
    if (speed)
        d_->put_bytes("\x1b(s\x01\x00\x02", 6);
    d_->put_bytes("\x1b(i\x01\x00", 5);
    d_->put_byte(M == 1 ? 1 : 0);
    d_->put_bytes("\x1b(e\x02\x00\x00", 6);
    d_->put_byte(dot_size);
    if (level < 19) {
        d_->put_bytes("\x1b(C\x02\x00", 5);
        le16(page_length);
        d_->put_bytes("\x1b(c\x04\x00", 5);
        le16(top_margin);
        le16(bottom_margin);
        if (level == 18) {
            d_->put_bytes("\x1b(S\x08\x00", 5);
            le32(page_width);
            le32(page_length);
        }
    } else {
        d_->put_bytes("\x1b(C\x04\x00", 5);
        le32(page_length);
        d_->put_bytes("\x1b(c\x08\x00", 5);
        le32(top_margin);
        le32(bottom_margin);
        d_->put_bytes("\x1b(S\x08\x00", 5);
        le32(page_width);
        le32(page_length);
        const int base = x_units < 2880 ? 1440 : x_units;
        d_->put_bytes("\x1b(D\x04\x00", 5);
        le16(base);
        d_->put_byte(base / nozzle_pitch);
        d_->put_byte(base / (X / xpasses));
        if (level >= 21 || d_->is_model("DX4250")) {
            os_object->printlogfile("esc(m %d", mode_extra);
            d_->put_bytes("\x1b(m\x01\x00", 5);
            d_->put_byte(mode_extra);
        }
    }
    rc = d_->write_buffer(0);
    d_->port_end(0);
    return rc;
}

int epson_raster::page_start() {
    int rc = setup_printer_info();
    if (rc == 0)
        rc = calculate_weave_parameters();
    if (rc == 0)
        rc = alloc_head_buffers();
    if (rc == 0)
        rc = alloc_pass_buffers();
    if (rc == 0)
        rc = page_commands();
    for (int i = 0; rc == 0 && i < lead_rows + (top_feed > 0 ? top_feed : 0); i++)
        rc = advance();
    if (rc != 0) {
        free_head_buffers();
        free_pass_buffers();
    }
    return rc;
}

int epson_raster::page_end() {
    int rc = flush_page();
    if (rc == 0) {
        d_->port_begin(0);
        d_->clear_buffer();
        d_->put_bytes("\r\x0c\x1b@", 4);
        rc = d_->write_buffer(0);
        d_->port_end(0);
    }
    free_head_buffers();
    free_pass_buffers();
    return rc;
}

int epson_raster::addline() {
    if (top_feed < 0) {
        top_feed++;
        return 0;
    }
    const lineinfo* line = d_->current_line_;
    for (int j = 0; line && j < line->count && j < channels; j++) {
        const line_channel& c = line->channel[j];
        int rc = head_addline(j, c.plane_data[0], c.plane_length[0]);
        if (rc != 0)
            return rc;
    }
    return advance();
}

int epson_raster::addemptyline() {
    if (top_feed < 0) {
        top_feed++;
        return 0;
    }
    return advance();
}

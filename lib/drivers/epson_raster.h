// The page state of the Epson print road: page set-up from the page record,
// the head model, the weave that spreads the rows of a page over the head
// passes, the head buffers that collect rows until a pass is complete, and
// the output of each pass as feed, position and PackBits raster commands.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class epson_class;

// Head rows of one size, carved from blocks of a few megabytes that are kept
// until release (a document's rows are used again page after page). A page
// keeps tens of megabytes of rows, each read again long after it was
// written: the blocks are asked for on huge pages where the system has them,
// as with small pages nearly every row would cost a TLB miss. Rows start on
// cache lines.
class epson_row_store {
  public:
    epson_row_store() = default;
    epson_row_store(const epson_row_store&) = delete;
    epson_row_store& operator=(const epson_row_store&) = delete;
    ~epson_row_store() { release(); }

    // Rows of row_size bytes from now on; rows of another size are released.
    void init(int row_size);
    int row_size() const { return row_size_; }
    // A new row, or null when there is no memory.
    uint8_t* alloc();
    // Every block, with all rows taken from it.
    void release();
    // Bytes of the rows taken since the last release.
    size_t bytes() const { return rows_ * (size_t)row_size_; }

  private:
    std::vector<uint8_t*> blocks_;
    int row_size_ = 0;
    size_t stride_ = 0, next_ = 0, per_block_ = 0, rows_ = 0;
};

// One head pass being filled: its top row and, per nozzle, the row data.
struct epson_headbuf {
    int16_t kind;  // 0 building up, 1 first regular, 2 regular, 3 building down
    int16_t xpass; // the x pass it prints
    // First usable row of a channel without layout offset, and the last
    // usable row of the deepest channel (a channel with offset o uses up to
    // last - (shift - o) x unitpixels).
    int32_t top, first, last;
    int32_t data_rows; // nozzle rows holding data
    uint8_t** rows;    // per nozzle (nozzle index): pool buffer or null
    int32_t* lengths;  // per nozzle: bytes of data (trailing zeros dropped)
};

// One nozzle of the head model.
struct epson_nozzle {
    uint8_t channel_id;
    uint8_t flag;
    int16_t row_offset; // index in its row
    int16_t index;      // nozzle number
    int16_t per_row;
};

// A pass of the schedule: where the head prints and which x pass; first and
// reach bound the rows its nozzles may print, for a channel without layout
// offset (reach < first: none).
struct epson_pass {
    int32_t top;
    int16_t xpass;
    int16_t kind;
    int32_t first, reach;
};

class epson_raster {
  public:
    explicit epson_raster(epson_class* driver);
    ~epson_raster();

    int page_start();
    int page_end();
    int addline();
    int addemptyline();

    int setup_printer_info();
    int generate_head_struct();
    int calculate_weave_parameters();
    int alloc_head_buffers();
    void free_head_buffers();
    int alloc_pass_buffers();
    void free_pass_buffers();

    // Page values.
    int channels = 0, bits = 0, page_pixels = 0, K = 1;
    int dot_size = 0, M = 0, xpasses = 1, direction = 1, speed = 0, mode_extra = 0;
    int media = 0, thickness = 0, paper_path = 0;
    int color_nozzles = 0, color_spacing = 0, black_nozzles = 0, black_spacing = 0;
    int X = 0, Y = 0, x_units = 0, unit_y = 0, y_pixel_units = 1;
    int page_width = 0, page_length = 0, head_offset = 0;
    int top_margin = 0, bottom_margin = 0, top_feed = 0, page_rows = 0;
    int borderless = 0, borderless_sides = 0, roll = 0, roll_kind = 0;
    int head_window[4] = {0, 0, 0, 0};

    // Head model. nozzles_per_row is the nozzles of one colour row; a
    // staggered layout sets each channel's row below the head's top by its
    // offset (in nozzle rows of pitch / scale), and head_rows spans them all.
    int nozzles_per_row = 0, nozzle_pitch = 0, total_nozzles = 0;
    int head_rows = 0;
    const char* layout_name = nullptr; // staggered layout, null for a straight head
    int layout_offset[16] = {0};       // by channel id
    int layout_shift = 0, layout_scale = 1, layout_shift_flag = 0;
    int channel_rows[16] = {0}; // by channel index: layout offset in page rows
    int shift_rows = 0;         // layout shift in page rows
    int lead_rows = 0;          // rows the head travels before the page's first row
    std::vector<epson_nozzle> nozzles;
    int channel_of_id[16]; // channel index of each channel id, -1 when absent

    // Weave values.
    int unitpixels = 0, nozzlespacing = 0, package = 0, totalpasses = 0, used_nozzles = 0;
    int buildup = 0, builddown = 0, cycle = 0, numbuffers = 0, weave = 1;
    int bottom_limit = 0;
    // Borderless pages: rows up to window_top_rows are printed by the head
    // window's top nozzles, rows past window_bottom_row by its bottom ones.
    int window_top_rows = 0, window_bottom_row = 0;
    std::vector<int> feed_table, phase_table, xpass_table;
    int weave_string_used = 0;

    // Schedule and state.
    std::vector<epson_pass> buildup_passes; // passes at the top, in top order
    int64_t next_pass = 0;                  // index of the next pass taken
    int current_row = 0;
    int last_printed_top = 0;
    int64_t fed_units = 0; // all feeds sent on this page, in vertical units
    int ring_size = 0, ring_head = 0, ring_count = 0;
    std::vector<epson_headbuf> heads; // ring of live passes, oldest at ring_head
    // Counts every pass the ring takes (on every page): the ring is the same
    // while it stays. The last pass found for a row and x pass is kept with
    // it, as the channels of a row mostly look up the same row.
    int64_t ring_changes = 0;
    struct found_pass {
        int64_t ring_changes = -1;
        int row = 0, xpass = 0;
        epson_headbuf* pass = nullptr;
    };
    found_pass found_[8]; // by x pass (at most 8)
    const epson_row_store& pool() const { return *pool_; }
    int row_bytes = 0;      // bytes of one pool buffer (packed-size rounding)
    int pass_row_bytes = 0; // bytes of one x pass of a dithered row
    int line_bytes = 0;     // bytes of a whole dithered row of one channel
    uint8_t* pack_buf = nullptr; // PackBits form of a row or of a zero run on its way out
    int pending_rows = 0; // nozzle rows with data in live passes

  private:
    epson_pass pass_at(int64_t index) const;
    int regular_position(int64_t step) const;
    int parse_weave_string(const char* text);
    int reset_head_buffer(epson_headbuf& b);
    // The pass that prints row y of a channel in x pass xpass.
    epson_headbuf* find_head_buffer(int y, int channel, int xpass);
    // The nozzle of pass b, counted in the channel's row of nozzles, that
    // prints row y of the channel (the pass being the one found for it).
    int nozzle_in_pass(const epson_headbuf& b, int channel, int y) const {
        return (y - channel_rows[channel] - b.top) / nozzlespacing;
    }
    int head_layout();
    int build_window_schedule();
    int ring_needed(int64_t passes, int rows) const;
    int head_addline(int channel, const uint8_t* data, int length);
    // Stores length bytes of data as the row of a channel in an x pass.
    // owned, when given, is the spare row that holds data: it becomes the
    // nozzle's row, or goes back to the spares when the row has no dots.
    int head_addpass(int channel, int xpass, const uint8_t* data, int length,
                     uint8_t* owned = nullptr);
    // Row buffers: the spares first, then the pool; given back to the
    // spares, which go back to the pool with the head buffers.
    uint8_t* take_row();
    void give_row(uint8_t* row);
    // The PackBits form of a row, built in place at the end of the port's
    // cache when it fits there.
    int send_packed(const uint8_t* row, int length);
    int advance();
    int flush_page();
    int print_headbuffer(epson_headbuf& b);
    int print_rows(epson_headbuf& b);
    // Asks for nozzle row n of b (and the row it shares dots with) to be
    // brought into the cache.
    void prefetch_pass_row(const epson_headbuf& b, int n) const;
    int send_feed(int rows);
    int page_commands();
    int remote_block();

    // Grouped black passes (no weave, several rows between nozzles) and the
    // dots of rows that two passes cover.
    int send_group_mark(int complete);
    int finish_pass(epson_headbuf& b, bool print);
    int print_group();
    bool black_only(const epson_headbuf& b) const;
    int balance_overlap(epson_headbuf& a);
    int balance_rows(epson_headbuf& a, int n, epson_headbuf& f, int fn, int rate);
    void share_dots(int n);
    void share_remaining();
    void put_borderless_media();

    epson_class* d_;
    epson_row_store* pool_;
    std::vector<int> prefix_;          // head position after each step of the cycle
    std::vector<epson_pass> schedule_; // borderless pages: every pass, in top order
    int64_t cycle_origin_ = 0;         // pass index of the first regular pass
    int first_regular_top_ = 0;
    int group_count_ = 0;      // collected passes, the oldest of the ring
    int group_last_top_ = 0;   // top of the last collected pass
    std::vector<int> overlap_; // ring slots of the passes sharing rows with one
    // Rows of the pass being printed whose dots are shared with another
    // pass: both rows and their lengths before; by nozzle, the pair's index
    // (-1 none).
    struct share_pair {
        uint8_t *a, *f;
        int a_length, f_length, length, rate;
    };
    std::vector<share_pair> shares_;
    std::vector<int> share_of_;
};

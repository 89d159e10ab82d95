// weave: the soft-weave pass assembler of the Canon weave models. The
// driver feeds it one raster line at a time (one bit plane per nozzle
// group: black and three colours); the engine keeps the lines in a ring
// and, at each step of the head position, decides whether a print pass is
// due and copies the lines that the nozzles of that pass cover into the
// pass buffer. A black pass is driven by the first group; in a colour pass
// any group may print.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/newmem.h"

#define WEAVE_MAX_GROUPS 14

// Head geometry, in nozzle rows.
struct weave_geometry {
    uint16_t nozzles;        // rows of a black pass (and of the pass buffer)
    uint16_t first_offset;   // first black nozzle from the head position
    uint16_t colour_nozzles; // rows of a colour pass
    uint16_t group_offset[4];
    uint16_t groups; // nozzle groups (4)
};

// The raster lines of the page.
struct weave_lines {
    int32_t width;                   // pixels
    int32_t line_bytes;              // bytes per raster line
    int32_t line_count;              // raster lines of the page (kept, not used by the steps)
    int32_t interleave;              // raster lines between two nozzle rows
    uint16_t bits[WEAVE_MAX_GROUPS]; // bits per pixel of each group
};

// One raster line handed to send_line.
struct weave_line {
    int32_t number;
    int32_t count; // 1
    int32_t all_empty;
    int32_t direction;
    const uint8_t* data[WEAVE_MAX_GROUPS];
    int32_t length[WEAVE_MAX_GROUPS]; // bytes; 0 = empty
};

// A print pass: rows x groups plane rows of (width + 7) / 8 bytes.
struct weave_pass {
    int32_t head_pos;
    int32_t width;
    int32_t kind; // 1 black pass, 0 colour pass
    int32_t direction;
    uint16_t rows;
    int32_t groups;
    int32_t row_bytes;
    std::vector<uint8_t*> buffer; // nozzles x groups
    uint8_t* row(int k, int group) const {
        return buffer[(size_t)k * (size_t)groups + (size_t)group];
    }
};

class weave : public newmem_class {
  public:
    weave();
    virtual ~weave();
    weave(const weave&) = delete;
    weave& operator=(const weave&) = delete;

    int set_geometry(const weave_geometry& geometry);
    // Sizes the ring and the pass buffer and allocates them. 0 or ERR_NO_MEMORY.
    int init(const weave_lines& lines);
    // Stores one raster line. 0, or ERR_INVALID when the ring is full.
    int send_line(const weave_line& line);
    // One step for a black pass; *out is the pass or null. 0 or ERR_INVALID.
    int get_head(const weave_pass** out);
    // One step in which a colour pass may be made as well.
    int get_head_any(const weave_pass** out);
    void release();
    int finish() { return 0; }

    int32_t head_pos() const { return head_pos_; }
    int32_t ring_size() const { return ring_size_; }
    int32_t fill() const { return fill_; }

  private:
    struct group_data {
        uint8_t* data;
        int32_t size;
        bool pending;
        bool empty;
    };
    struct entry {
        int32_t number;
        bool in_use;
        bool all_empty;
        int32_t direction;
        group_data group[WEAVE_MAX_GROUPS];
    };

    // The ring entry of line y, or null when y is not in the ring; *rc is
    // ERR_INVALID when the entry holds another line.
    entry* lookup(int32_t y, int* rc);
    bool pending_data(int group, int32_t y, int* rc);
    int rows_of(int rows, int nozzles) const;
    void passed_lines();
    void free_done_lines();
    void moved_on(int32_t rows);

    weave_geometry geometry_{};
    weave_lines lines_{};
    int32_t head_pos_ = 0;
    int32_t last_pass_pos_ = 0, prev_pass_pos_ = 0;
    uint16_t last_pass_rows_ = 0, prev_pass_rows_ = 0;
    int32_t ring_size_ = 0, read_ = 0, write_ = 0, fill_ = 0;
    std::vector<entry> ring_;
    std::vector<uint8_t> storage_; // every ring and pass buffer
    weave_pass pass_;
};

/*
 * Buffers raster lines in a ring and turns them into head passes, where neighbouring nozzles lie
 * interleave lines apart. set_geometry comes first, then init sizes and wires the buffers; after
 * that the caller alternates send_line with get_head or get_head_any. Each stored line carries a
 * pending flag per colour group, which is cleared when a pass takes the data or the head moves
 * past it. Lines leave the ring strictly oldest first, once no group has data waiting. head_pos_
 * ties the two sides together: nozzle k of a group reads line head_pos_ + interleave * (offset +
 * k).
 */
#include "drivers/weave.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/errors.h"
#include "foundation/os.h"

weave::weave() = default;

weave::~weave() {
    release();
}

// Takes effect on the buffers at the next init, which sizes them from the geometry stored here.
// The group count is capped because per-line group records have a fixed number of slots.
int weave::set_geometry(const weave_geometry& geometry) {
    geometry_ = geometry;
    if (geometry_.groups > WEAVE_MAX_GROUPS)
        geometry_.groups = WEAVE_MAX_GROUPS;
    return 0;
}

int weave::init(const weave_lines& lines) {
    release();
    lines_ = lines;
    if (lines_.interleave < 1)
        lines_.interleave = 1;
    const int groups = geometry_.groups;
    int32_t size = geometry_.nozzles + geometry_.first_offset;
    for (int g = 0; g < groups && g < 4; g++)
        size = std::max<int32_t>(size, geometry_.colour_nozzles + geometry_.group_offset[g]);
    const int32_t c = lines_.interleave * size;
    head_pos_ = last_pass_pos_ = prev_pass_pos_ = -c;
    last_pass_rows_ = prev_pass_rows_ = 0;
    ring_size_ = 2 * c;
    read_ = write_ = fill_ = 0;

    const int32_t row_bytes = (lines_.width + 7) / 8;
    size_t total = (size_t)geometry_.nozzles * (size_t)groups * (size_t)row_bytes;
    std::vector<int32_t> group_bytes((size_t)groups);
    for (int g = 0; g < groups; g++) {
        // Lines are stored at the group's full bit depth, while pass rows hold one bit per dot. A
        // width of 100 gives 13 bytes per pass row and 25 bytes per line for a 2-bit group.
        group_bytes[(size_t)g] = (lines_.bits[g] * lines_.width + 7) / 8;
        total += (size_t)ring_size_ * (size_t)group_bytes[(size_t)g];
    }
    try {
        ring_.assign((size_t)ring_size_, entry{});
        storage_.assign(total, 0);
        pass_.buffer.assign((size_t)geometry_.nozzles * (size_t)groups, nullptr);
    } catch (const std::bad_alloc&) {
        release();
        return ERR_NO_MEMORY;
    }
    // One block serves everything: first the group data of each ring entry, then the pass rows.
    // The entries keep raw pointers into it, so storage_ must not be resized until release drops
    // them together.
    uint8_t* p = storage_.data();
    for (entry& e : ring_) {
        for (int g = 0; g < groups; g++) {
            e.group[g].data = p;
            e.group[g].size = group_bytes[(size_t)g];
            p += group_bytes[(size_t)g];
        }
    }
    for (uint8_t*& row : pass_.buffer) {
        row = p;
        p += row_bytes;
    }
    pass_.width = lines_.width;
    pass_.groups = groups;
    pass_.row_bytes = row_bytes;
    pass_.direction = 0;
    os_object->printlogfile("initial head_pos=%d num_scan_buffers=%d num_nozzle_buffers=%d",
                            head_pos_, ring_size_, geometry_.nozzles);
    return 0;
}

// Leaves ring_size_ at 0, which makes send_line and get_head answer ERR_INVALID until init
// succeeds again.
void weave::release() {
    ring_.clear();
    ring_.shrink_to_fit();
    storage_.clear();
    storage_.shrink_to_fit();
    pass_.buffer.clear();
    ring_size_ = read_ = write_ = fill_ = 0;
}

// Copies the line, so the caller may reuse its data afterwards. Line numbers must rise by one per
// call: they are not checked here, but lookup computes slots from them and reports a mismatch.
int weave::send_line(const weave_line& line) {
    // A full ring would overwrite its oldest line, which is still pending.
    if (ring_size_ == 0 || fill_ >= ring_size_) {
        os_object->printerror("weave::send_line: cyclic buffer overflow");
        return ERR_INVALID;
    }
    entry& e = ring_[(size_t)write_];
    bool all_empty = true;
    for (int g = 0; g < geometry_.groups; g++) {
        group_data& d = e.group[g];
        int32_t n = line.data[g] ? std::min(std::max(line.length[g], 0), d.size) : 0;
        if (n > 0)
            memcpy(d.data, line.data[g], (size_t)n);
        // Slots are reused, so the tail is cleared to keep an older line's dots from showing
        // behind a shorter one.
        memset(d.data + n, 0, (size_t)(d.size - n));
        d.pending = true;
        d.empty = n == 0;
        all_empty = all_empty && d.empty;
    }
    e.all_empty = all_empty;
    e.in_use = true;
    e.number = line.number;
    e.direction = line.direction;
    write_ = (write_ + 1) % ring_size_;
    fill_++;
    return 0;
}

weave::entry* weave::lookup(int32_t y, int* rc) {
    if (fill_ == 0)
        return nullptr;
    const int32_t oldest = ring_[(size_t)read_].number;
    if (y < oldest || y >= oldest + fill_)
        return nullptr;
    entry& e = ring_[(size_t)((read_ + (y - oldest)) % ring_size_)];
    if (e.number != y) {
        os_object->printerror("weave::get_head:: incorrect y offset");
        *rc = ERR_INVALID;
        return nullptr;
    }
    return &e;
}

bool weave::pending_data(int group, int32_t y, int* rc) {
    entry* e = lookup(y, rc);
    return e && e->group[group].pending && !e->group[group].empty;
}

// The rows of a pass of `nozzles` rows that start f rows in, cut where the
// last pass already printed them.
int weave::rows_of(int f, int nozzles) const {
    // A is the distance moved since the last pass. With I = 4 and f = 8, A = 16 falls in the first
    // range and leaves 8 - (16 - 8) / 4 = 6 rows. With A = 1, 8 nozzles and 8 rows last time, C is
    // 10 / 4 = 2, again leaving 6.
    const int32_t I = lines_.interleave;
    const int32_t A = head_pos_ - last_pass_pos_;
    if (I + f - 1 < A && A <= f * I - I + 1) {
        f -= (A - f) / I;
    } else if (A == 1) {
        const int C = (I / 2 + nozzles) / I;
        if (C < f && C < last_pass_rows_)
            f = std::min<int>(f, last_pass_rows_) - C;
    }
    return f;
}

// Must run before head_pos_ is advanced, since it records the position of the pass just made.
void weave::moved_on(int32_t rows) {
    prev_pass_pos_ = last_pass_pos_;
    last_pass_pos_ = head_pos_;
    prev_pass_rows_ = last_pass_rows_;
    last_pass_rows_ = (uint16_t)rows;
}

// Lines the head has passed are no longer pending for the groups whose
// first nozzle has gone beyond them.
void weave::passed_lines() {
    if (fill_ == 0)
        return;
    entry& oldest = ring_[(size_t)read_];
    const int32_t I = lines_.interleave;
    if (geometry_.first_offset * I + head_pos_ >= oldest.number)
        oldest.group[0].pending = false;
    for (int g = 1; g < geometry_.groups && g < 4; g++)
        if (geometry_.group_offset[g] * I + head_pos_ >= oldest.number)
            oldest.group[g].pending = false;
}

// Stops at the first line that still has data waiting, even if later ones are done, because lookup
// relies on the buffered numbers being contiguous. Groups that were sent empty hold nothing back.
void weave::free_done_lines() {
    while (fill_ > 0) {
        entry& e = ring_[(size_t)read_];
        for (int g = 0; g < geometry_.groups; g++)
            if (e.group[g].pending && !e.group[g].empty)
                return;
        e.in_use = false;
        read_ = (read_ + 1) % ring_size_;
        fill_--;
    }
}

// Makes a pass from group 0 alone. A return of 0 with *out null means no such pass is possible
// here, and the head has not moved. The pass handed out is a member that the next one overwrites.
int weave::get_head(const weave_pass** out) {
    *out = nullptr;
    if (ring_size_ == 0)
        return ERR_INVALID;
    int rc = 0;
    const int32_t P = head_pos_, I = lines_.interleave;
    const int N = geometry_.nozzles;
    if (!pending_data(0, geometry_.first_offset * I + P, &rc))
        return rc;

    int f = N;
    for (int g = 1; g < geometry_.groups && g < 4; g++) {
        for (int k = 0; k < N && k < f; k++) {
            int32_t y = I * (geometry_.group_offset[g] + k + geometry_.first_offset -
                             geometry_.group_offset[0]) +
                        P;
            if (pending_data(g, y, &rc)) {
                f = k;
                break;
            }
            if (rc != 0)
                return rc;
        }
    }
    if (f == 0)
        return 0;
    f = rows_of(f, N);

    pass_.kind = 1;
    pass_.head_pos = P;
    pass_.rows = (uint16_t)N;
    for (int k = 0; k < N; k++) {
        memset(pass_.row(k, 0), 0, (size_t)pass_.row_bytes);
        // Rows past the cut go out blank and their lines stay pending, so a later pass can still
        // take them.
        if (k >= f)
            continue;
        entry* e = lookup(P + I * (geometry_.first_offset + k), &rc);
        if (rc != 0)
            return rc;
        if (!e)
            continue;
        group_data& d = e->group[0];
        if (d.pending && !d.empty)
            memcpy(pass_.row(k, 0), d.data, (size_t)std::min(d.size, pass_.row_bytes));
        d.pending = false;
    }
    moved_on(f);
    passed_lines();
    free_done_lines();
    head_pos_++;
    *out = &pass_;
    return 0;
}

// Tries the group 0 pass first, then one using all groups. Without an error each call advances the
// head by exactly one line, whether or not a pass results, so null in *out means call again or
// send more lines.
int weave::get_head_any(const weave_pass** out) {
    int rc = get_head(out);
    if (rc != 0 || *out)
        return rc;
    const int32_t P = head_pos_, I = lines_.interleave;
    const int groups = std::min<int>(geometry_.groups, 4);
    const int CN = geometry_.colour_nozzles;

    // A pass with all groups needs data under the first nozzle of at least one group, and also
    // data within reach of some group other than 0.
    bool considered = false;
    for (int g = 0; g < groups && !considered; g++) {
        considered = pending_data(g, geometry_.group_offset[g] * I + P, &rc);
        if (rc != 0)
            return rc;
    }
    bool made = false;
    for (int g = 1; considered && g < groups && !made; g++) {
        for (int k = 0; k < CN && !made; k++) {
            made = pending_data(g, I * (geometry_.group_offset[g] + k) + P, &rc);
            if (rc != 0)
                return rc;
        }
    }
    if (made) {
        const int d = rows_of(CN, CN);
        pass_.kind = 0;
        pass_.head_pos = P;
        pass_.rows = (uint16_t)CN;
        for (int g = 0; g < geometry_.groups; g++) {
            const int offset = g < 4 ? geometry_.group_offset[g] : 0;
            for (int k = 0; k < CN && k < geometry_.nozzles; k++) {
                memset(pass_.row(k, g), 0, (size_t)pass_.row_bytes);
                if (k >= d)
                    continue;
                entry* e = lookup(P + I * (offset + k), &rc);
                if (rc != 0)
                    return rc;
                if (!e)
                    continue;
                group_data& gd = e->group[g];
                if (gd.pending && !gd.empty)
                    memcpy(pass_.row(k, g), gd.data, (size_t)std::min(gd.size, pass_.row_bytes));
                // Cleared even if the line was empty, so no later pass prints this group's data
                // twice.
                gd.pending = false;
                pass_.direction = e->direction;
            }
        }
        moved_on(d);
        *out = &pass_;
    }
    // Runs without a pass too; otherwise lines the head leaves behind would stay pending and fill
    // the ring.
    passed_lines();
    free_done_lines();
    head_pos_++;
    return 0;
}

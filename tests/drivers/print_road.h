// Test support for the drivers' print road: document and page records from a
// sample description, a port that collects the output in memory, and the
// channel and line records the print tool hands over.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "drivers/port.h"
#include "drivers/printer.h"
#include "settings/gjfile.h"

namespace print_road {

// Completes doc and page from the sample description of model for one mode
// (quality), paper, cartridge and size; 0 or the first failure.
inline int complete_records(const char* model, int quality, int paper, int cartridge, int size,
                            docinfo* doc, pageinfo* page) {
    memset(doc, 0, sizeof *doc);
    memset(page, 0, sizeof *page);
    gjfile_class gj;
    int rc = gjfile_class::set_docinfo_name(doc, model);
    if (rc == 0)
        rc = gj.open_description_file(model);
    if (rc == 0)
        rc = gj.complete_docinfo(doc);
    if (rc == 0) {
        page->size_id = size;
        page->feed_id = 0;
        page->tray_id = 0;
        page->cartridge_id = cartridge;
        page->paper_id = paper;
        page->quality_id = quality;
        rc = gj.complete_pageinfo(page);
    }
    gj.close_description_file();
    return rc;
}

// A port whose output lands in `bytes`; `fail_after` makes writes fail once
// that many bytes arrived (-1: never).
struct memory_port {
    port_class port;
    std::string bytes;
    long fail_after = -1;
    long discarded = 0;
    bool keep = true; // false: count and drop (benchmarks)

    memory_port() { port.open_callback(&memory_port::take, this); }
    ~memory_port() { port.close(); }
    static int take(const unsigned char* data, int length, void* argument) {
        memory_port* self = (memory_port*)argument;
        if (self->fail_after >= 0 && (long)self->bytes.size() + length > self->fail_after)
            return ERR_SYSCALL;
        if (self->keep)
            self->bytes.append((const char*)data, (size_t)length);
        else
            self->discarded += length;
        return 0;
    }
    int flush() { return port.flush(0); }
};

// One-plane channels of the given ids, bits and dot type 1.
inline channelinfo make_channels(const std::vector<int>& ids, int bits) {
    channelinfo c;
    memset(&c, 0, sizeof c);
    c.count = (uint16_t)ids.size();
    for (size_t j = 0; j < ids.size(); j++) {
        c.channel[j].id = (uint8_t)ids[j];
        c.channel[j].bits = (uint8_t)bits;
        c.channel[j].planes = 1;
        c.channel[j].levels = (uint8_t)(1 << bits);
        c.channel[j].dot_type = 1;
    }
    return c;
}

// A line record pointing at one row per channel.
inline lineinfo make_line(const channelinfo& c, std::vector<std::vector<uint8_t>>& rows) {
    lineinfo l;
    memset(&l, 0, sizeof l);
    l.count = c.count;
    for (int j = 0; j < c.count; j++) {
        l.channel[j].desc = c.channel[j];
        l.channel[j].length = (int32_t)rows[j].size();
        l.channel[j].data = rows[j].empty() ? nullptr : rows[j].data();
    }
    return l;
}

} // namespace print_road

// A decoder of the PCL streams the HP driver writes, written from the
// printer language itself: it parses every escape sequence with its value
// fields and data bytes, keeps the job's PJL lines, and rebuilds the raster
// of each page from the row commands (PackBits planes and delta-coded RGB
// rows against their seed row), so tests compare the printed page with the
// page that went in.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct pcl_page {
    // Raster configuration ("ESC * g"): format 2 planar with components,
    // format 6 RGB rows coded against their seed.
    int config_format = 0;
    int components = 0;
    std::vector<int> levels; // per component
    bool rgb_rows = false;   // ESC * v: a colour laser's RGB rows (PackBits)
    int compression = -1;    // ESC * b M
    int raster_width = -1;   // ESC * r S
    // Rows in page order. A planar row holds its planes in the order sent;
    // a skipped row holds none; an RGB row holds one plane of 3 bytes per
    // pixel (blue with its lowest bit cleared when delta-coded).
    std::vector<std::vector<std::vector<uint8_t>>> rows;
    std::vector<std::string> commands; // every command other than row data, as "*b2M"
    bool ended = false;                // "ESC * r b C" or "ESC * r B" and a form feed
};

struct pcl_document {
    std::vector<std::string> pjl; // lines after each universal exit
    std::vector<pcl_page> pages;
    int universal_exits = 0;
    int resets = 0;     // ESC E
    int back_sides = 0; // "ESC & l -2 H" followed by a form feed outside a page
    std::string error;  // empty when the whole stream was understood
};

pcl_document decode_pcl(const std::string& stream);

// One row of the delta-row coding: decodes data against the seed row of
// width pixels (masked 24-bit values), which then becomes the decoded row.
// False when the data do not describe a row of that width.
bool decode_delta_row(const uint8_t* data, size_t length, std::vector<uint32_t>& seed);

// PackBits (TIFF) of one plane; false when a run leaves the data or the row
// grows beyond limit bytes.
bool unpack_bits(const uint8_t* data, size_t length, size_t limit, std::vector<uint8_t>& out);

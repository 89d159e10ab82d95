// Canned pages of the dump directory that the printer families print with
// their own raster output: maintenance test pages whose content is a simple
// pattern, not a maker's secret. Built into the package data at build time
// by gj_canned_pages and sent by the maintenance functions as ".prn" files.
//
// The pattern, in the printable width of the page at the mode's resolution:
// - bands: one band per ink side by side (black, cyan, magenta, yellow, in
//   the page's channel order), each a quarter inch tall with every dot set;
// - a nozzle ladder below them: in each ink's column a staircase of dashes
//   one row tall and 1/50 inch wide, each row one dash further right, 96
//   rows in all, so a missing nozzle shows as a missing step.
#pragma once
#include <string>

struct canned_page {
    const char* dump_name; // the file's name in the dump directory, without ".prn"
    const char* model;     // description whose driver prints it
    int size_id, cartridge_id, paper_id, quality_id;
};

extern const canned_page canned_pages[];
extern const int canned_page_count;

// Prints the pattern of one canned page through the driver of its model
// (the share path must name the package data) and gives its bytes. 0 or an
// error code.
int print_canned_page(const canned_page& page, std::string& out);

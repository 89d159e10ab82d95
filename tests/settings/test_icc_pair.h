// The library's CMYK test profile with one table pair (the test entry's
// header and its A2B0 and B2A0 tables), written for the settings tests.
#pragma once
#include <string>

#include "settings/icc.h"

inline bool write_test_icc(const std::string& path) {
    icc_class w;
    if (w.create_file(path.c_str()) != 0)
        return false;
    w.write_test_header();
    w.write_test_lut(0, 0);
    w.write_test_lut(0, 1);
    return w.close_file() == 0;
}

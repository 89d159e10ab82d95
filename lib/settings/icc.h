// ICC colour profiles (ICC.1, versions 2 and 4): the reader and its colour
// conversions (icc.cpp), and a writer of a small CMYK printer profile with
// test tables (icc_write.cpp).
//
// The reader takes either the lookup tables of the requested rendering intent
// (the "table route") or the colorant matrix and tone curves of a matrix/TRC
// profile (the "matrix route"). Every count read from the file is checked
// against what the tables can hold before anything is allocated.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "foundation/newmem.h"

class safe_file_writer;

// Largest channel counts and table sizes the reader takes from a file.
enum {
    ICC_MAX_CHANNELS = 15,   // ICC.1 allows 15 channels per table
    ICC_MAX_GRID_INPUTS = 8, // inputs of a colour grid
    ICC_MAX_CURVE_ENTRIES = 65536,
    ICC_MAX_GRID_VALUES = 1 << 24, // outputs x product of grid points
};

// One lookup table of a profile (lut8Type, lut16Type, lutAtoBType or
// lutBtoAType). Curves 0..15 are the input curves, 16..18 the middle (M)
// curves, 32..47 the output curves; a curve without a table is the identity.
struct icc_lut {
    int kind; // 0: mft1/mft2, 1: mAB/mBA
    bool has_input_curves, has_grid, has_middle_curves, has_matrix, has_output_curves;
    uint8_t inputs, outputs;
    uint8_t grid_points[16];
    double matrix[9]; // row by row
    double offset[3];
    uint32_t curve_entries[48];
    uint16_t* curves[48];
    uint32_t grid_count;
    uint16_t* grid;
};

// A tone curve of the matrix route: a gamma (no table) or a table.
struct icc_curve {
    double gamma;
    uint32_t entries;
    uint16_t* table;
    // The table never falls: its inverse is found by bisection.
    bool rising;
};

struct icc_tag {
    uint32_t offset, size;
};

// Tag-table positions of the reader.
enum icc_tag_index {
    ICC_WTPT,
    ICC_A2B0,
    ICC_B2A0,
    ICC_A2B1,
    ICC_B2A1,
    ICC_A2B2,
    ICC_B2A2,
    ICC_RXYZ,
    ICC_GXYZ,
    ICC_BXYZ,
    ICC_RTRC,
    ICC_GTRC,
    ICC_BTRC,
    ICC_DESC,
    ICC_CPRT,
    ICC_TAG_COUNT
};

// Number of tag positions of the writer: the header and ten tags.
enum { ICC_WRITE_POSITIONS = 11 };

class icc_class : public newmem_class {
  public:
    icc_class();
    ~icc_class();
    icc_class(const icc_class&) = delete;
    icc_class& operator=(const icc_class&) = delete;

    // Reading ---------------------------------------------------------------
    // Opens the profile and reads it for the intent (0 perceptual, 1 relative
    // colorimetric, 2 saturation, 3 absolute colorimetric). 0, ERR_CANNOT_OPEN,
    // or the result of parse.
    int open(const char* path, int intent);
    // True when the file at path begins like an ICC profile (the "acsp"
    // signature at byte 36). Reads nothing else and logs nothing: the probe
    // for files that may as well be something else.
    static bool is_icc_file(const char* path);
    // Closes the file and frees the tables; header and texts stay readable.
    void close();
    // 0, ERR_EOF, ERR_BAD_PROFILE, ERR_INVALID or ERR_NO_MEMORY.
    int parse();

    // Conversions: device values 0..1; XYZ with Y = 1 for the white of the
    // connection space.
    void device2xyz(const double in[3], double xyz[3]) const;
    void lut_device2xyz(const double in[4], double xyz[3]) const;
    void xyz2device(const double xyz[3], double out[3]) const;
    // Writes as many outputs as the table has, at most four.
    void lut_xyz2device(const double xyz[3], double out[4]) const;
    void xyz2lab(const double xyz[3], double lab[3]) const;
    void lab2xyz(const double lab[3], double xyz[3]) const;
    static void bradford_matrix(const double src_white[3], const double dst_white[3],
                                double out[9]);
    static void matrix_multiply(const double a[9], const double b[9], double out[9]);

    // Header and texts ------------------------------------------------------
    uint32_t profile_size;
    char cmm[5];
    uint32_t version;
    char device_class[5], colour_space[5], connection_space[5];
    uint16_t date_time[6];
    char signature[5];
    char platform[5];
    uint32_t flags;
    char manufacturer[5];
    uint32_t model, attributes[2], rendering_intent;
    double illuminant[3];
    char creator[5];
    char description[1024];
    char copyright[1024];

    int intent;
    int cmyk;        // table route whose A2B has >= 4 inputs and B2A > 3 outputs
    int table_route; // 1: lookup tables, 0: matrix and tone curves
    int lab_in, lab_out;
    icc_lut a2b, b2a;
    icc_curve tone[3];
    double media_white[3];
    double colorant[9]; // row by row: columns are rXYZ, gXYZ, bXYZ
    double inverse_colorant[9];
    icc_tag tags[ICC_TAG_COUNT];

    // Writing ---------------------------------------------------------------
    // Opens the output (ERR_CANNOT_OPEN) and clears the position tables.
    int create_file(const char* path);
    // Header, tag count and table, the desc, cprt and wtpt data. 0 or the
    // write error.
    int write_test_header();
    // One mft1 table at the end of the file: direction 0 A2B, 1 B2A, any
    // other the gamut tag; intent 0, 1 or 2.
    int write_test_lut(int intent, int direction);
    // Fills the size, offsets and sizes in and writes the file: 0, or
    // ERR_SYSCALL when it could not be written whole (nothing is left at the
    // path then, and an older file there stays as it was).
    int close_file();

  private:
    FILE* file_;
    long file_size_;
    // writer state: the profile is built in memory (its tag table is filled
    // in at the end) and written whole by the safe writer at close_file.
    safe_file_writer* out_;
    std::vector<unsigned char> buf_;
    long entry_pos_[ICC_WRITE_POSITIONS];
    long data_pos_[ICC_WRITE_POSITIONS];
    long data_size_[ICC_WRITE_POSITIONS];

    int read_u32(uint32_t* v);
    int read_u16(uint16_t* v);
    int read_u8(uint8_t* v);
    int read_s15f16(double* v);
    int read_sig(char out[5]);
    int seek(uint32_t offset);
    int read_text(const icc_tag& tag, char* out, int n);
    int read_xyz(const icc_tag& tag, double out[3]);
    int read_curve(const icc_tag& tag, icc_curve* curve);
    int read_v4_curve(uint32_t offset, icc_lut* lut, int index);
    int read_lut(const icc_tag& tag, icc_lut* lut);
    int read_lutab(uint32_t start, const char* type, icc_lut* lut);
    int read_grid(icc_lut* lut, int precision);
    int alloc_curve(icc_lut* lut, int index, uint32_t entries);
    void free_lut(icc_lut* lut);
    void free_curve(icc_curve* curve);

    void lut_forward(const icc_lut& lut, const double* in, double* out) const;
    void lut_inverse(const icc_lut& lut, const double* in, double* out) const;

    void put_u32(uint32_t v);
    void put_u16(uint16_t v);
    void put_u8(uint8_t v);
    void put_s15f16(double v);
    void put_sig(const char* sig);
    void write_tag_entry(int position, const char* sig);
    void begin_tag_data(int position);
    void end_tag_data(int position);
    void write_text_tag(int position, const char* text, int type);
    void patch_tag_table();
};

// The test entry: opens the profile named by argv[1] and runs the
// conversions on fixed samples. 0; -4 when the objects cannot be made; 1
// when the system object cannot start; ERR_INVALID without a profile name.
int print_file(int argc, char** argv);

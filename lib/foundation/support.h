// The process-wide support object: bounded string operations, the labelled
// guarded allocator, the allocation report, the stack-depth probe, the
// checksum and the string scrambler.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "newmem.h"

// A matrix of doubles for the support object's numeric operations: element
// (column c, row r) is data[c + r * columns]. Made by matrix_alloc.
struct support_matrix {
    uint16_t columns;
    uint16_t rows;
    double* data;
};

// One live allocation of support_class::memalloc.
struct memnode {
    void* data;    // address handed to the caller
    int size;      // size the caller asked for
    char name[40]; // caller's label, cut to 39 characters
    memnode* next; // older allocation
};

class support_class : public newmem_class {
  public:
    support_class();
    ~support_class();

    // Case-insensitive comparison with ASCII-only folding, independent of the
    // locale. Bytes are compared as signed chars (0x80 and up sort first).
    static int stricmp(const char* a, const char* b);
    // As stricmp over at most n characters; n == 0 compares without limit.
    static int strnicmp(const char* a, const char* b, int n);
    // Copy cut to size - 1 characters, zero-filled and always terminated.
    // size <= 0 writes nothing.
    static char* strncpy(char* dst, const char* src, int size);
    // Append, keeping the whole text within size bytes, always terminated.
    static char* strncat(char* dst, const char* src, int size);
    // text with its first "%d" replaced by the number (any other character
    // is copied as it is: the text may come from a language file), bounded
    // to size bytes with the terminator.
    static char* put_number(char* dst, const char* text, int number, int size);
    // ASCII-only upper/lower case of one character, safe for negative chars.
    static int ascii_toupper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
    static int ascii_tolower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }
    // Reads up to CR, LF or end of file; at most size - 1 characters stored.
    static void read_line(char* buffer, int size, FILE* f);

    // Labelled allocation with 128-byte guard zones; the caller's bytes start
    // as 0xFF. Returns null when out of memory (nothing logged).
    void* memalloc(int size, const char* label);
    // Frees only what memalloc handed out; damage to the guards is logged.
    void memfree(void* p);
    void check_guards(memnode* node);
    void memreport(int verbose);
    // Number of live allocations (for tests and reports).
    int memcount() const;

    void mark_stack(const char* label);
    void mark_stack_high(const void* value);
    void print_stack(const char* label);

    // 32-bit damage-detection checksum of a byte buffer (ini binary form,
    // scrambled values). Implemented with the ini format.
    static uint32_t checksum(const void* data, size_t length);

    // Bit planes and row operations (bitplanes.cpp). chunky2planar splits
    // count source bytes of pixels of planes x bits bits into planes rows:
    // row k gets bit group k of every pixel (counted from the least
    // significant end), first pixel in the top bits. planes 2, 4 or 8; bits
    // 1, 2 or (2 planes only) 4. Result 0, or ERR_INVALID (logged) for a
    // combination it does not support: nothing is written then, except that
    // with 2 planes the bytes are still split as 4-bit groups.
    static int chunky2planar(int planes, int bits, int count, const uint8_t* source,
                             uint8_t* const* plane_rows);
    static int chunky2planar_bits1(int planes, int count, const uint8_t* source,
                                   uint8_t* const* plane_rows);
    // Inverse for depth 2 (two 1-bit planes, 16-bit output words) and depth 4
    // (four 1-bit planes, 32-bit words); count is bytes per plane. Words are
    // written big-endian, so the output is the packed pixel row.
    static void planar2chunky(int depth, int count, const uint8_t* const* plane_rows,
                              uint8_t* destination);
    // Moves set pixels between rows a and b (bytes each) so that about rate
    // per cent of the dots end in a.
    static void balance_dots(int bits, int rate, int bytes, uint8_t* a, uint8_t* b);
    // The same for a caller that knows which of the rows holds no dot (as
    // one that has just filled a row with zeros): those are not scanned.
    static void balance_dots(int bits, int rate, int bytes, uint8_t* a, uint8_t* b, bool a_empty,
                             bool b_empty);
    int16_t* build_scale_array(int count, int target);
    void free_scale_array(int16_t* array);
    static void copy_bits(const uint8_t* source, int source_bit, uint8_t* destination,
                          int destination_bit, int n);
    static uint8_t* fill_pattern(uint8_t* destination, uint8_t a, uint8_t b, uint8_t c, uint8_t d,
                                 int count);

    // String scrambler: a reversible obfuscation of remote passwords, not
    // encryption. The result is owned by this object and valid until the next
    // call. Implemented with the ini format.
    const char* cryptstring(const char* text);
    // Reverses cryptstring in place: 0 on success; ERR_NOT_FOUND (text left
    // unchanged) without the "$&" marker, or (text emptied) when damaged.
    int uncryptstring(char* text);

    // Matrices and curves (matrix.cpp) ----------------------------------------
    support_matrix* matrix_alloc(int columns, int rows);
    void matrix_free(support_matrix* m);
    double matrix_get(const support_matrix* m, int column, int row);
    void matrix_set(support_matrix* m, int column, int row, double value);
    void matrix_mult(const support_matrix* a, const support_matrix* b, support_matrix* c);
    void matrix_transpose(const support_matrix* a, support_matrix* b);
    // b := inverse of a; the determinant of a, 0 when it cannot be inverted.
    double matrix_invert(const support_matrix* a, support_matrix* b);
    // Least-squares fit of y (m x 1) by x (k columns, m rows); the sum of the
    // squared residuals.
    double matrix_fit(const support_matrix* x, const support_matrix* y, support_matrix* coeff);
    void matrix_print(const support_matrix* m);
    static double poly_term(int power, double x);
    int smooth_curve(uint16_t* values, int count, int divisor);
    static int invert_curve(const uint16_t* samples, int n, uint16_t* output, int count);
    static double catmull_rom(double p0, double p1, double p2, double p3, double t);
    static double hermite_value(double x0, double y0, double slope0, double x1, double y1,
                                double slope1, double x);
    static double bezier(double p0, double p1, double p2, double p3, double t);
    static double bezier_value(double x0, double y0, double slope0, double x1, double y1,
                               double slope1, double x);
    static int curve_lookup(const int* breakpoints, int n, const int* table, int m, int x);
    static int curve_lookup2(const int* table, int m, int x0, int x1, int x);
    static int interpolate4d(int a, int b, int c, int d, int maximum, const uint8_t* table,
                             int points);
    static int gamma_lookup(int index, int exponent);

  private:
    memnode* alloc_list_;
    char* scramble_result_;
    const void* stack_low_;
    const void* stack_high_;
    const char* low_label_;
    const void* high_label_;
};

// The one support object of the process.
extern support_class* support_object;

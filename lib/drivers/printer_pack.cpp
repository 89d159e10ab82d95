// printer_class: PackBits, zero runs and the canned command files.
#include <cstring>

#include "drivers/printer.h"
#include "foundation/os.h"
#include "foundation/support.h"

// PackBits (ByteRun1): literal runs k-1 + k bytes, repeat runs 1-k + byte.
// Outside a literal run two equal bytes start a repeat run; inside one only
// three do, so a pair costs nothing extra.
int printer_class::byterun1compress(int n, const unsigned char* src, unsigned char* dst) {
    if (n <= 0) {
        os_object->printerror("printer::byterun1compress: length of 0");
        return 0;
    }
    unsigned char* o = dst;
    unsigned char* literal = nullptr; // header byte of the open literal run
    int i = 0;
    while (i < n) {
        int run = 1;
        while (i + run < n && run < 128 && src[i + run] == src[i])
            run++;
        if (run >= 3 || (run == 2 && !literal)) {
            literal = nullptr;
            *o++ = (unsigned char)(1 - run);
            *o++ = src[i];
            i += run;
            continue;
        }
        if (!literal) {
            literal = o++;
            *literal = 0xFF; // becomes 0 with the first byte
        }
        *literal = (unsigned char)(*literal + 1);
        *o++ = src[i++];
        if (*literal == 127)
            literal = nullptr;
    }
    return (int)(o - dst);
}

int printer_class::pack_zeros(int n, unsigned char* dst) {
    unsigned char* o = dst;
    while (n > 0) {
        int m = n < 128 ? n : 128;
        *o++ = (unsigned char)(1 - m);
        *o++ = 0;
        n -= m;
    }
    return (int)(o - dst);
}

int printer_class::trim_zeros(int n, const unsigned char* data) {
    while (n > 0 && data[n - 1] == 0)
        n--;
    return n;
}

int printer_class::get_dump_file(const char* name, unsigned char** buffer, int* length) {
    *buffer = nullptr;
    *length = 0;
    char path[256];
    os_object->copy_share_path(path);
    if (os_class::add_path(path, "dump") != 0 || os_class::add_path(path, name) != 0 ||
        std::strlen(path) + 4 > 255) {
        os_object->printerror("printer::get_dump_file: path too long");
        return ERR_CANNOT_OPEN;
    }
    support_class::strncat(path, ".prn", sizeof path);
    support_class::strncpy(dump_path_, path, sizeof dump_path_);
    FILE* f = fopen(path, "rb");
    if (!f) {
        os_object->printerror("printer::get_dump_file: file not found");
        os_object->printerror("%s", path);
        return ERR_CANNOT_OPEN;
    }
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        size = ftell(f);
    if (size < 0 || size > 0x7FFFFF00L || fseek(f, 0, SEEK_SET) != 0) {
        os_object->printerror("printer::get_dump_file: could not read file: %s", path);
        fclose(f);
        return ERR_NOT_FOUND;
    }
    unsigned char* data =
        (unsigned char*)support_object->memalloc((int)size + 1, "printer::get_dump_file(buffer)");
    if (!data) {
        os_object->printerror("printer::get_dump_file: could not alloc input buffer");
        fclose(f);
        return ERR_NO_MEMORY;
    }
    size_t got = fread(data, 1, (size_t)size, f);
    fclose(f);
    if (got != (size_t)size) {
        os_object->printerror("printer::get_dump_file: could not read file: %s", path);
        support_object->memfree(data);
        return ERR_NOT_FOUND;
    }
    data[size] = 0;
    *buffer = data;
    *length = (int)size;
    return 0;
}

void printer_class::free_dump_file(unsigned char* buffer) {
    if (buffer)
        support_object->memfree(buffer);
}

int printer_class::print_dump_file(const char* name) {
    unsigned char* data;
    int length;
    int rc = get_dump_file(name, &data, &length);
    if (rc != 0)
        return rc;
    rc = length > 0 ? print_direct(data, length) : 0;
    free_dump_file(data);
    return rc;
}

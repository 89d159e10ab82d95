// port_class: the tagged information file read by the print tool.
#include <sys/stat.h>

#include <cstring>

#include "drivers/port.h"
#include "foundation/os.h"
#include "foundation/safe_file.h"

// Writes a tagged binary file through the one safe_file_writer held in info_, with integers in
// big-endian order. info_open starts the file with its header record, the write helpers append to
// it through info_bytes, which fails when no file is open, and info_close commits the result and
// drops the writer.
int port_class::info_open(const char* path) {
    if (info_)
        info_close();
    int remembered = 0;
    if (FILE* old = fopen(path, "rb")) {
        unsigned char head[16];
        // A file that is missing, shorter than 16 bytes or marked differently leaves remembered at
        // 0.
        if (fread(head, 1, sizeof head, old) == sizeof head && memcmp(head, "METAORVA", 8) == 0)
            remembered = head[15];
        fclose(old);
    }
    // Readable by the print tool of every user, writable by its owner only.
    info_ = new safe_file_writer;
    if (info_->open(path, 0644) != 0) {
        delete info_;
        info_ = nullptr;
        return ERR_CANNOT_OPEN;
    }
    int rc = info_tag("ORVA", 8);
    if (rc == 0)
        rc = info_int32(1);
    if (rc == 0)
        rc = info_int32(remembered);
    // After a failed header write info_ stays set, so info_close is still needed.
    return rc;
}

int port_class::info_close() {
    if (!info_)
        return 0;
    int rc = info_->commit() == 0 ? 0 : ERR_SYSCALL;
    delete info_;
    info_ = nullptr;
    return rc;
}

int port_class::info_flush() {
    return 0;
}

int port_class::info_bytes(const void* data, int n) {
    if (!info_)
        return ERR_SYSCALL;
    // Nothing to write counts as success, and data is not looked at then.
    return n <= 0 || info_->write(data, (size_t)n) == 0 ? 0 : ERR_SYSCALL;
}

int port_class::info_byte(int v) {
    unsigned char b = (unsigned char)v;
    return info_bytes(&b, 1);
}

int port_class::info_int16(int v) {
    unsigned char b[2] = {(unsigned char)(v >> 8), (unsigned char)v};
    return info_bytes(b, 2);
}

int port_class::info_int32(int32_t v) {
    uint32_t u = (uint32_t)v;
    unsigned char b[4] = {(unsigned char)(u >> 24), (unsigned char)(u >> 16),
                          (unsigned char)(u >> 8), (unsigned char)u};
    return info_bytes(b, 4);
}

int port_class::info_int64(int64_t v) {
    uint64_t u = (uint64_t)v;
    int rc = info_int32((int32_t)(uint32_t)(u >> 32));
    return rc != 0 ? rc : info_int32((int32_t)(uint32_t)u);
}

int port_class::info_text(const char* s) {
    return info_bytes(s, (int)strlen(s));
}

// Counts the closing NUL, as info_string writes it; info_text leaves it out.
int port_class::info_string_size(const char* s) {
    return (int)strlen(s) + 1;
}

int port_class::info_string(const char* s) {
    return info_bytes(s, (int)strlen(s) + 1);
}

int port_class::info_tag(const char* tag, int32_t value) {
    char four[4] = {' ', ' ', ' ', ' '};
    size_t n = strlen(tag);
    // A wrong length is only logged: the tag is cut or padded with blanks to four bytes, so the
    // record head stays 12 bytes long.
    if (n != 4)
        os_object->printerror("port::info_tag: wrong length");
    memcpy(four, tag, n < 4 ? n : 4);
    int rc = info_bytes("META", 4);
    if (rc == 0)
        rc = info_bytes(four, 4);
    return rc != 0 ? rc : info_int32(value);
}

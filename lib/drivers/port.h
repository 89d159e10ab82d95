// The byte channel between a driver and the printer: up to eight cached
// output passes or a callback, timed reads of the printer's replies, the
// IEEE 1284 device ID of USB printer nodes, usb:// device lookup and a small
// tagged information file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/newmem.h"

class safe_file_writer;

// How the port reaches device nodes. The system one opens real nodes and asks
// the Linux USB printer driver for the device ID; tests install their own so
// that usb:// lookups can be answered without printer hardware.
class port_device_access {
  public:
    virtual ~port_device_access() = default;
    // Opens an existing node for reading and writing; never creates or
    // truncates anything. Null when it cannot be opened.
    virtual FILE* open_node(const char* path);
    // Fills 1024 bytes with the raw device ID answer (two length bytes, big
    // endian, then the text). 0, or -1 with errno set.
    virtual int device_id(int fd, unsigned char* buffer1024);
    // The USB printer nodes, in the order they are tried.
    virtual std::vector<std::string> usb_nodes();
};

// How the port tells the time and pauses. The system clock is the monotonic
// clock and nanosleep; a test or fuzz target installs one whose time moves
// only when asked, so that time-outs pass without being waited out. Waits
// for a descriptor still go through poll, bounded by what is left.
class port_clock {
  public:
    virtual ~port_clock() = default;
    // Milliseconds of a clock that never goes back.
    virtual long long now_ms();
    // Returns after about ms milliseconds.
    virtual void pause_ms(int ms);
};

// Writes of the callback output: 0 means success.
typedef int (*port_callback)(const unsigned char* data, int length, void* argument);

#define PORT_MAX_PASSES 8
#define PORT_CACHE_SIZE 16384

class port_class : public newmem_class {
  public:
    port_class();
    ~port_class();

    // Seam for device nodes; null restores the system access. The object is
    // not owned.
    static void set_device_access(port_device_access* access);
    static port_device_access* device_access();
    // Seam for the clock of every port's deadlines and pauses; null
    // restores the system clock. The object is not owned.
    static void set_clock(port_clock* clock);

    // Opening and closing -------------------------------------------------
    int open(FILE* stream);
    int open_callback(port_callback function, void* argument);
    // Opens a device node or finds the node of a usb:// URI; the stream is
    // the caller's. Null when nothing could be opened or matched.
    FILE* open_device(const char* path_or_uri);
    int begin_multipass(int n);
    int end_multipass();
    // Writes out and frees every cache and closes the files the port opened;
    // the first write or close error is returned.
    int close();
    void set_backchannel(int fd) { backchannel_ = fd; }

    // Writing -------------------------------------------------------------
    int write(int pass, const void* data, int length);
    int flush(int pass);
    int flush_cache(int pass);
    int write_direct(int pass, const void* data, int length);
    // The free end of a pass's cache, for a writer that builds its bytes in
    // place rather than in a buffer of its own: *room gets the bytes free
    // there. Null (room 0) when the pass has no cache. Nothing is written
    // out here: a writer whose bytes may not fit calls write instead, which
    // writes the cache out first as it always does.
    unsigned char* reserve(int pass, int* room);
    // Takes the first length bytes built at the reserved place into the
    // pass, as write would have taken them. 0, or ERR_INVALID when length
    // is more than the room (nothing is taken then).
    int commit(int pass, int length);
    // Uncached write to pass 0 that gives up after ms milliseconds (ms <= 0:
    // no limit). 0, or ERR_TIMEOUT when not everything was written.
    int write_timeout(const void* data, int length, int ms);
    int begin_block(int pass) { return 0; }
    int end_block(int pass) { return 0; }
    uint64_t get_pass_bytes(int pass);
    int alloc_cache(int pass);
    void free_cache(int pass);
    int get_pass_count() const { return pass_count_; }
    FILE* get_stream(int pass) const;

    // Reading -------------------------------------------------------------
    // What the printer has sent: at most two tries, each waiting up to ms
    // milliseconds. The byte count, 0 when nothing came.
    int read_timeout(void* buffer, int length, int ms);
    // Exactly length bytes before a deadline of ms milliseconds from now;
    // returns the count read (less than length on time-out).
    int read_exact(void* buffer, int length, int ms);
    int read_backchannel(void* buffer, int length, int ms);
    int read_idstring(char* buffer, int size);

    // Information file ----------------------------------------------------
    int info_open(const char* path);
    int info_close();
    int info_flush();
    int info_bytes(const void* data, int n);
    int info_byte(int v);
    int info_int16(int v);
    int info_int32(int32_t v);
    int info_int64(int64_t v);
    int info_text(const char* s);
    int info_string(const char* s);
    static int info_string_size(const char* s);
    int info_tag(const char* tag, int32_t value);

  private:
    int backchannel_;
    int pass_count_;
    int owns_files_;
    FILE* pass_[PORT_MAX_PASSES];
    unsigned char* cache_[PORT_MAX_PASSES];
    int cache_fill_[PORT_MAX_PASSES];
    int callback_mode_;
    port_callback callback_;
    void* callback_arg_;
    safe_file_writer* info_;
    uint64_t pass_bytes_[PORT_MAX_PASSES];

    int pass_fd(int pass) const;
    int write_stream(int pass, const void* data, int length);
    int read_once(void* buffer, int length, int ms);
    static int write_fd_until(int fd, const void* data, int length, int ms);
};

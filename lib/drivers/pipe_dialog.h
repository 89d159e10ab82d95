// Client of the desktop dialog service reached through named pipes: a
// process without a window (a print filter) asks the service to raise a
// message or show a dialog and waits for the user's answer.
//
// The pipes of a service lie in <base>/<service name>: "fd" lists free pipe
// numbers (one byte each), "b<n>" carries requests, "m<n>" answers. Every
// pipe is checked before it is used: it must be a FIFO, not a link, owned by
// this user, by the user the print job belongs to (set_job_user) or by root,
// in a directory that other users cannot change (not world-writable, or
// with the sticky bit).
#pragma once
#include <cstdint>

#define GJ_DIALOG_BASE "/var/log/glimmerjet"

class com {
  public:
    com();
    // Stores the service name: one path component (no "/", not "." or
    // ".."), shorter than 256 characters. 0, or ERR_INVALID (the name is
    // then cleared and every request fails).
    int set_name(const char* name);
    // The user the print job belongs to (a filter runs as the spooler's
    // user; the service, on that user's desktop, as the user): that user's
    // pipes are accepted too. Null or empty: none. 0, or ERR_NOT_FOUND for
    // an unknown user (logged; then only this user's and root's pipes).
    int set_job_user(const char* user);
    void set_image(int width, int height, const uint8_t* pixels);
    // Another base directory than GJ_DIALOG_BASE (tests, staged roots).
    void set_base(const char* base);
    // The two waits of a dialog: for the service's first line (2500 ms) and
    // for the answer (60000 ms).
    void set_waits(int first_ms, int answer_ms);

    // Sends the raise message; 0 or a failure code.
    int raise(const char* text);
    // One exchange: kind -1 raise, 0 a dialog with the own picture, 1 to 9
    // with a built-in picture; without text4 the three-text dialog. 0 when
    // the service answered "Result:<n>" (n, whatever its value, in *answer;
    // a first line that already is the answer counts), else a failure code
    // of the client's own: -1 (pipes, or an answer of another form),
    // ERR_TIMEOUT (no answer in time) or ERR_EOF (the service hung up).
    // Lines are read whole, however the service writes them; blank lines
    // and blanks around the number are allowed.
    int request(int kind, const char* text1, const char* text2, const char* text3,
                const char* text4 = nullptr, int* answer = nullptr);

    // The own-picture message ("BMP", width and height big-endian, the
    // pixels); null without a picture. *length gets its size. The caller
    // frees it with support_object->memfree.
    uint8_t* create_image_buffer(int* length);
    // "fd" (kind 0), "b<n>" (kind 1) or "m<n>" (kind -1) of the service;
    // ERR_INVALID when there is no valid name or the path does not fit.
    int pipe_path(int kind, int number, char* out, int size) const;
    // Reads up to a newline or a zero byte, at most size - 1 bytes, always
    // terminated; a pipe without data ends the line. The length, or -1 for a
    // read error.
    static int read_line(int fd, char* buffer, int size);
    // Writes in pieces of at most 512 bytes, each after waiting up to 0.8 s
    // for the pipe; the length, or -4 when a piece could not be written.
    static int write_all(int fd, int length, const void* data);

  private:
    int width_, height_;
    const uint8_t* picture_;
    char name_[256];
    char base_[256];
    int first_wait_ms_, answer_wait_ms_;
    long job_uid_; // -1: none

    int open_checked(const char* path, int flags) const;
};

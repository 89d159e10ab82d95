// ieee_class: channel-0 transactions, credits, packets and messages.
#include "drivers/ieee.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <new>

#include "foundation/errors.h"
#include "foundation/os.h"
#include "foundation/support.h"

namespace {

// A message is at most this many packets: a peer that keeps sending empty
// packets without the end mark cannot hold a read for ever.
const int max_packets_per_message = 1024;

// Pause after the first CreditRequest that was granted nothing; it doubles
// after each further one up to the longest pause, so that a printer that
// stays busy is not flooded with requests.
const std::chrono::milliseconds first_credit_pause(20);
// From 20 ms the waits run 20, 40, 80, 160, 320 and 640, and then stay at 640.
const std::chrono::milliseconds longest_credit_pause(640);

// Big-endian, high byte first: the bytes 0x01 0x2C give 300. The uint8_t operands widen to int, so
// the result is 0 to 65535 and never negative.
int get16(const uint8_t* p) {
    return (p[0] << 8) | p[1];
}

} // namespace

// Running out of memory becomes a null result instead of an exception, so the caller has to test
// the pointer. It also owns the object.
ieee_class* new_transport() {
    try {
        return new ieee_class;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ieee_class::ieee_class() : owner_(nullptr), last_socket_(-1), last_length_(0), trace_(nullptr) {
    memset(receive_header_, 0, sizeof receive_header_);
    memset(reply_, 0, sizeof reply_);
    memset(send_packet_, 0, sizeof send_packet_);
    memset(saved_packet_, 0, sizeof saved_packet_);
    // A null entry means the channel is not allocated; the other methods test for it before they
    // use a channel.
    for (ieee_channel*& c : channels_)
        c = nullptr;
    trace_path_[0] = 0;
}

// Only local memory and the trace file are released here. Nothing is sent, so the printer hears of
// a close only through close_channel() and exit().
ieee_class::~ieee_class() {
    for (int i = 0; i < IEEE_SOCKETS; ++i)
        free_channel(i);
    if (trace_)
        fclose(trace_);
}

// Only checks and stores the path; init() opens the file, so this has to be called first. The old
// path is cleared at the start, so a refused path leaves none stored, and a null or empty one is a
// valid way to ask for no trace.
int ieee_class::set_trace(const char* path) {
    trace_path_[0] = 0;
    if (!path || !*path)
        return 0;
    char dir[256];
    // The length test makes the path fit in dir, and the leading slash guarantees that strrchr()
    // below finds one.
    if (strlen(path) >= sizeof dir || path[0] != '/') {
        os_object->printerror("ieee::set_trace: trace path must be absolute: %s", path);
        return ERR_INVALID;
    }
    support_class::strncpy(dir, path, sizeof dir);
    char* slash = strrchr(dir, '/');
    // For "/x.log" the slash itself must stay, giving "/"; for "/a/b/x.log" the cut gives "/a/b".
    if (slash == dir)
        slash[1] = 0;
    else
        *slash = 0;
    struct stat st;
    // Write permission on the directory decides who can create or replace names in it, so mode
    // 0755 passes and 0775 does not.
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH))) {
        os_object->printerror("ieee::set_trace: directory not private to this user: %s", dir);
        return ERR_INVALID;
    }
    support_class::strncpy(trace_path_, path, sizeof trace_path_);
    return 0;
}

// The tag is written even when n is 0. receive_packet() passes an empty tag for the payload, so
// that it follows its header directly in the file.
void ieee_class::trace(const char* tag, const void* data, int n) {
    if (!trace_)
        return;
    fputs(tag, trace_);
    if (n > 0)
        fwrite(data, 1, (size_t)n, trace_);
}

int ieee_class::allocate_channel(int socket) {
    if (socket < 0 || socket >= IEEE_SOCKETS)
        return ERR_INVALID;
    // An existing channel keeps its credit and grant counts; calling again does not reset them.
    if (channels_[socket])
        return 0;
    ieee_channel* c = (ieee_channel*)support_object->memalloc(sizeof(ieee_channel),
                                                              "ieee::allocate_channel(struct)");
    if (!c)
        return ERR_NO_MEMORY;
    memset(c, 0, sizeof *c);
    // At most one credit is attached ahead of time: send_packet() adds one only while granted is
    // below this.
    c->max_grant = 1;
    c->buffer_size = IEEE_PACKET_SIZE;
    channels_[socket] = c;
    return 0;
}

void ieee_class::free_channel(int socket) {
    if (socket < 0 || socket >= IEEE_SOCKETS || !channels_[socket])
        return;
    support_object->memfree(channels_[socket]);
    channels_[socket] = nullptr;
}

int ieee_class::init(printer_class* owner) {
    if (!owner)
        return ERR_INVALID;
    // The trace is opened before any traffic so that it includes the first packet. Failure to open
    // it is reported but does not stop the start-up.
    if (trace_path_[0] && !trace_) {
        // O_NOFOLLOW refuses a symbolic link as the last path component, and O_TRUNC drops an
        // earlier trace.
        int fd = open(trace_path_, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            trace_ = fdopen(fd, "wb");
            // When fdopen() fails the descriptor still belongs to the caller.
            if (!trace_)
                close(fd);
        }
        if (!trace_)
            os_object->printerror("ieee::init: cannot open trace file %s", trace_path_);
    }
    owner_ = owner;
    // receive_packet() rejects packets for a socket without a channel, so channel 0 must exist
    // before the first read.
    int rc = allocate_channel(0);
    if (rc != 0)
        return rc;
    // Whatever the printer sends on entering the mode.
    rc = receive_packet();
    if (rc != 0)
        return rc;
    const uint8_t payload[] = {0x00, 0x10};
    return transaction(payload, sizeof payload, 0x80, 9);
}

// Channel 0 is kept if the transaction fails, so exit() can be tried again; the trace is closed
// either way, after the exchange has been recorded.
int ieee_class::exit() {
    const uint8_t payload[] = {0x08};
    int rc = transaction(payload, sizeof payload, 0x88, 8);
    if (rc == 0)
        free_channel(0);
    if (trace_) {
        fclose(trace_);
        trace_ = nullptr;
    }
    return rc;
}

int ieee_class::open_channel(int socket) {
    if (socket <= 0 || socket >= IEEE_SOCKETS)
        return ERR_INVALID;
    int rc = allocate_channel(socket);
    if (rc != 0)
        return rc;
    const uint8_t s = (uint8_t)socket;
    const uint8_t payload[] = {0x01, s, s, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    rc = transaction(payload, sizeof payload, 0x81, 16);
    if (rc != 0)
        return rc;
    // Offsets in reply_ count from the payload, as the header is stored separately. max_send
    // includes the header, which write() subtracts.
    channels_[socket]->max_send = get16(reply_ + 4);
    channels_[socket]->max_receive = get16(reply_ + 6);
    return 0;
}

int ieee_class::close_channel(int socket) {
    if (socket <= 0 || socket >= IEEE_SOCKETS)
        return ERR_INVALID;
    const uint8_t s = (uint8_t)socket;
    const uint8_t payload[] = {0x02, s, s, 0x00};
    // The channel is freed only once the printer has confirmed; after a failure it stays
    // allocated.
    int rc = transaction(payload, sizeof payload, 0x82, 10);
    if (rc == 0)
        free_channel(socket);
    return rc;
}

int ieee_class::credit(int socket) {
    if (socket <= 0 || socket >= IEEE_SOCKETS || !channels_[socket])
        return ERR_INVALID;
    const uint8_t s = (uint8_t)socket;
    const uint8_t payload[] = {0x03, s, s, 0x00, 0x01};
    int rc = transaction(payload, sizeof payload, 0x83, 10);
    // granted counts the credits the printer holds for sending to us; receive_packet() takes one
    // off for each packet that arrives.
    if (rc == 0 && channels_[socket])
        channels_[socket]->granted++;
    return rc;
}

int ieee_class::credit_request(int socket) {
    if (socket <= 0 || socket >= IEEE_SOCKETS || !channels_[socket])
        return ERR_INVALID;
    const uint8_t s = (uint8_t)socket;
    const uint8_t payload[] = {0x04, s, s, 0x00, 0x80, 0xFF, 0xFF};
    int rc = transaction(payload, sizeof payload, 0x84, 12);
    // Added, not assigned, because packets from the printer can carry credit too. A grant of 0
    // still returns 0, so the caller must look at credit itself.
    if (rc == 0 && channels_[socket])
        channels_[socket]->credit += get16(reply_ + 4);
    return rc;
}

// Asks for credit until the printer grants some: printers often answer a
// CreditRequest with 0 while they are busy. The pauses between requests
// grow; the last request goes out when the owner's time-out ends, after
// which it gives up: sending without credit breaks the protocol (the
// printer would drop the packet).
int ieee_class::wait_for_credit(int socket) {
    using clock = std::chrono::steady_clock;
    const int limit = owner_->get_timeout();
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(limit);
    clock::duration pause = first_credit_pause;
    for (;;) {
        // A failed transaction ends the wait at once; only a grant of 0 is retried.
        int rc = credit_request(socket);
        if (rc != 0)
            return rc;
        if (channels_[socket] && channels_[socket]->credit > 0)
            return 0;
        clock::duration left = deadline - clock::now();
        if (left <= clock::duration::zero())
            break;
        // Cutting the pause to the time left places the last request at the deadline. With a limit
        // of 100 ms and instant replies, requests go out at 0, 20, 60 and 100 ms.
        std::this_thread::sleep_for(std::min<clock::duration>(left, pause));
        pause = std::min<clock::duration>(2 * pause, longest_credit_pause);
    }
    os_object->printerror("ieee::send_packet: no credit on channel %d within %d ms", socket, limit);
    return ERR_BUSY;
}

// One packet on socket 0 and its reply: socket, reply command, length and
// result byte must all match.
int ieee_class::transaction(const uint8_t* payload, int n, int reply_command, int reply_length) {
    if (!owner_ || !channels_[0])
        return ERR_INVALID;
    memcpy(send_packet_ + IEEE_HEADER_SIZE, payload, (size_t)n);
    // Clears the end mark that write() may have left in the shared packet buffer.
    send_packet_[5] = 0;
    int rc = send_packet(0, IEEE_HEADER_SIZE + n);
    if (rc != 0)
        return rc;
    rc = receive_packet();
    if (rc != 0)
        return rc;
    // reply_length counts the header, as last_length_ does. The reply command is the request
    // command with the top bit set, for example 0x03 and 0x83.
    if (last_socket_ != 0 || last_length_ != reply_length || reply_[0] != reply_command ||
        reply_[1] != 0)
        return ERR_INVALID;
    return 0;
}

int ieee_class::send_packet(int socket, int length) {
    if (!owner_ || socket < 0 || socket >= IEEE_SOCKETS || !channels_[socket] ||
        length < IEEE_HEADER_SIZE || length > IEEE_PACKET_SIZE)
        return ERR_INVALID;
    ieee_channel* c = channels_[socket];
    // Channel 0 is exempt because credit requests travel on it; waiting for credit there would
    // recurse without end.
    if (socket != 0 && c->credit <= 0) {
        // The credit request is built in send_packet_ too and would overwrite the waiting payload.
        // The nested call is for socket 0, so it never reaches this branch and the saved copy
        // survives.
        memcpy(saved_packet_, send_packet_, sizeof saved_packet_);
        int rc = wait_for_credit(socket);
        memcpy(send_packet_, saved_packet_, sizeof send_packet_);
        if (rc != 0)
            return rc;
    }
    send_packet_[0] = (uint8_t)socket;
    send_packet_[1] = (uint8_t)socket;
    send_packet_[2] = (uint8_t)(length >> 8);
    send_packet_[3] = (uint8_t)length;
    // A credit attached here spares receive() a separate credit transaction before the answer is
    // read.
    if (c->granted < c->max_grant) {
        send_packet_[4] = 1;
        c->granted++;
    } else {
        send_packet_[4] = 0;
    }
    trace("O", send_packet_, length);
    int rc = owner_->print_timeout(send_packet_, length);
    // The test keeps channel 0, which sends without credit, from going negative.
    if (c->credit > 0)
        c->credit--;
    return rc == 0 ? 0 : ERR_TIMEOUT;
}

int ieee_class::receive(int socket) {
    // The printer may send on a data channel only against a credit, so one is granted first if
    // none is outstanding.
    if (socket != 0 && channels_[socket] && channels_[socket]->granted == 0) {
        int rc = credit(socket);
        if (rc != 0)
            return rc;
    }
    return receive_packet();
}

int ieee_class::receive_packet() {
    if (!owner_)
        return ERR_INVALID;
    int got = owner_->read_exact(receive_header_, IEEE_HEADER_SIZE);
    trace("I", receive_header_, got > 0 ? got : 0);
    if (got < IEEE_HEADER_SIZE)
        return ERR_TIMEOUT;
    int socket = receive_header_[1];
    ieee_channel* c = channels_[socket];
    if (!c)
        return ERR_INVALID;
    last_socket_ = socket;
    last_length_ = get16(receive_header_ + 2);
    if (last_length_ <= 5) {
        os_object->printerror("ieee:receive_packet: packet length %d too short", last_length_);
        return ERR_INVALID;
    }
    int payload = last_length_ - IEEE_HEADER_SIZE;
    uint8_t* into;
    if (socket == 0) {
        if (payload > (int)sizeof reply_) {
            os_object->printerror("ieee:receive_packet: buffer overrun");
            return ERR_INVALID;
        }
        into = reply_;
        // Zeroed first, so a short reply cannot be completed by bytes of the previous one.
        memset(reply_, 0, sizeof reply_);
    } else {
        if (last_length_ > c->buffer_size - c->filled) {
            os_object->printerror("ieee:receive_packet: buffer overrun");
            return ERR_INVALID;
        }
        into = c->buffer + c->filled;
    }
    // A packet with a header alone is valid: it skips the read but still delivers its credit
    // below.
    got = payload > 0 ? owner_->read_exact(into, payload) : 0;
    if (got < 0)
        got = 0;
    trace("", into, got);
    if (socket != 0)
        c->filled += got;
    if (c->granted > 0)
        c->granted--;
    c->credit += receive_header_[4];
    return got == payload ? 0 : ERR_TIMEOUT;
}

int ieee_class::write(int socket, const void* data, int n) {
    if (socket <= 0 || socket >= IEEE_SOCKETS || !channels_[socket] || n < 0 || (n > 0 && !data))
        return ERR_INVALID;
    // The piece is limited by both the printer's maximum and the local payload limit.
    int piece = channels_[socket]->max_send - IEEE_HEADER_SIZE;
    if (piece > IEEE_MAX_PAYLOAD)
        piece = IEEE_MAX_PAYLOAD;
    if (piece <= 0)
        return ERR_INVALID; // the peer allows no payload at all
    const uint8_t* p = (const uint8_t*)data;
    int left = n;
    while (left > 0) {
        int k = left < piece ? left : piece;
        memcpy(send_packet_ + IEEE_HEADER_SIZE, p, (size_t)k);
        // Only the last piece carries the end mark: 2500 bytes in pieces of 1000 go out as 1000,
        // 1000 and 500, marked 0, 0 and 1.
        send_packet_[5] = k == left ? 1 : 0;
        int rc = send_packet(socket, IEEE_HEADER_SIZE + k);
        if (rc != 0)
            return rc;
        p += k;
        left -= k;
    }
    return 0;
}

int ieee_class::read(int socket, void* buffer, int n) {
    if (n == 0)
        return 0;
    if (socket <= 0 || socket >= IEEE_SOCKETS || !channels_[socket] || n < 0 || !buffer)
        return ERR_INVALID;
    uint8_t* out = (uint8_t*)buffer;
    int copied = 0;
    for (int packets = 0; packets < max_packets_per_message; ++packets) {
        ieee_channel* c = channels_[socket];
        if (!c)
            return ERR_INVALID;
        // Each packet is copied out before the next is read, so the whole buffer is free again.
        c->filled = 0;
        int rc = receive(socket);
        if (rc != 0)
            return rc;
        if (last_socket_ != socket)
            continue; // a packet of another channel, filed there
        // With n of 10 and two packets of 6 bytes, this takes 6 and then 4.
        int k = c->filled < n - copied ? c->filled : n - copied;
        memcpy(out + copied, c->buffer, (size_t)k);
        copied += k;
        // The header is still that of this channel's packet, since others were skipped above. The
        // end mark can make the result shorter than n, even 0.
        if (copied >= n || (receive_header_[5] & 1))
            return copied;
    }
    return ERR_INVALID;
}

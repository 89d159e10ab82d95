// ieee_class: the IEEE 1284.4 packet protocol on top of another driver's
// port. It opens and closes the link and logical channels with the
// transactions of channel 0, keeps the credit accounting of each channel,
// cuts outgoing messages into packets and gathers incoming packets into
// whole messages. Every byte goes through the owner driver's timed port
// operations, so a silent or garbled peer ends each call within the owner's
// time-out; a printer that grants no credit is asked again within it.
#pragma once
#include <cstdint>
#include <cstdio>

#include "drivers/printer.h"

#define IEEE_HEADER_SIZE 6
#define IEEE_PACKET_SIZE 256
#define IEEE_MAX_PAYLOAD 250
#define IEEE_SOCKETS 256

struct ieee_channel {
    int32_t max_send;    // the peer's largest packet towards it
    int32_t max_receive; // the peer's largest packet from it
    int32_t credit;      // packets this side may still send
    int32_t granted;     // credits granted to the peer, not yet used
    int32_t max_grant;
    int32_t buffer_size;
    int32_t filled;
    uint8_t buffer[IEEE_PACKET_SIZE];
};

class ieee_class : public printer_class {
  public:
    ieee_class();
    ~ieee_class() override;

    int init(printer_class* owner);
    int exit();
    int open_channel(int socket);
    int close_channel(int socket);
    int write(int socket, const void* data, int n);
    int read(int socket, void* buffer, int n);

    int allocate_channel(int socket);
    void free_channel(int socket);
    int credit(int socket);
    int credit_request(int socket);
    int send_packet(int socket, int length);
    int receive_packet();

    // Switches the packet trace on (before init): path must lie in a
    // directory that only this user can write. ERR_INVALID otherwise.
    int set_trace(const char* path);

    const ieee_channel* channel(int socket) const {
        return socket >= 0 && socket < IEEE_SOCKETS ? channels_[socket] : nullptr;
    }
    int last_socket() const { return last_socket_; }
    int last_length() const { return last_length_; }

  private:
    int receive(int socket);
    int wait_for_credit(int socket);
    int transaction(const uint8_t* payload, int n, int reply_command, int reply_length);
    void trace(const char* tag, const void* data, int n);

    printer_class* owner_;
    int32_t last_socket_;
    int32_t last_length_;
    uint8_t receive_header_[IEEE_HEADER_SIZE];
    uint8_t reply_[IEEE_PACKET_SIZE];
    uint8_t send_packet_[IEEE_PACKET_SIZE];
    uint8_t saved_packet_[IEEE_PACKET_SIZE];
    ieee_channel* channels_[IEEE_SOCKETS];
    FILE* trace_;
    char trace_path_[256];
};

// A new transport, or null without memory.
ieee_class* new_transport();

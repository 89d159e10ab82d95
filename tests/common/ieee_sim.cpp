#include "common/ieee_sim.h"

#include <cstdio>

namespace {
const std::string ejl_entry_b("\x00\x00\x00\x1b\x01@EJL 1284.4\n@EJL\n@EJL\n", 27);
}

struct ieee_peer::state {
    ieee_handler handler;
    ieee_peer_options options;
    mutable std::mutex mutex;
    bool in_mode = false;
    std::string message;
    std::vector<std::string> packets, messages;
    int credit[256] = {0};               // packets the peer may send per socket
    std::vector<std::string> queue[256]; // packets waiting for credit

    std::string flush(int socket);

    sim_answer answer(const std::string& pending);
    std::string transaction(const std::string& payload);
};

std::string ieee_peer::packet(int socket, const std::string& payload, int credit, int control) {
    size_t length = payload.size() + 6;
    std::string p;
    p += (char)socket;
    p += (char)socket;
    p += (char)(length >> 8);
    p += (char)(length & 0xFF);
    p += (char)credit;
    p += (char)control;
    return p + payload;
}

// Queued packets of a socket, as many as the host's credit allows.
std::string ieee_peer::state::flush(int socket) {
    std::string out;
    std::vector<std::string>& q = queue[socket];
    while (credit[socket] > 0 && !q.empty()) {
        out += q.front();
        q.erase(q.begin());
        credit[socket]--;
    }
    return out;
}

std::string ieee_peer::state::transaction(const std::string& payload) {
    if (payload.empty())
        return std::string();
    const unsigned char cmd = (unsigned char)payload[0];
    std::string s = payload.size() >= 3 ? payload.substr(1, 2) : std::string(2, '\0');
    switch (cmd) {
    case 0x00:
        return packet(
            0, std::string(1, (char)options.init_reply_command) + std::string("\x00\x10", 2), 1, 0);
    case 0x01: {
        std::string r("\x81", 1);
        r += (char)options.open_result;
        r += s;
        r += (char)(options.max_send >> 8);
        r += (char)(options.max_send & 0xFF);
        r += std::string("\x01\x00\x00\x00", 4);
        return packet(0, r, 1, 0);
    }
    case 0x02:
        return packet(0, std::string("\x82\x00", 2) + s, 1, 0);
    case 0x03: {
        int socket = (unsigned char)s[0];
        if (payload.size() >= 5)
            credit[socket] += ((unsigned char)payload[3] << 8) | (unsigned char)payload[4];
        return packet(0, std::string("\x83\x00", 2) + s, 1, 0) + flush(socket);
    }
    case 0x04: {
        std::string r = std::string("\x84\x00", 2) + s;
        r += (char)(options.credit_grant >> 8);
        r += (char)(options.credit_grant & 0xFF);
        return packet(0, r, 1, 0);
    }
    case 0x08:
        in_mode = false;
        return packet(0, std::string("\x88\x00", 2), 1, 0);
    default:
        return std::string();
    }
}

sim_answer ieee_peer::state::answer(const std::string& pending) {
    std::lock_guard<std::mutex> lock(mutex);
    sim_answer a;
    if (!in_mode) {
        size_t at = pending.find(ejl_entry_b);
        if (at == std::string::npos)
            return a;
        in_mode = true;
        a.used = at + ejl_entry_b.size();
        if (options.greet)
            a.reply = packet(0, std::string("\x80\x00\x10", 3), 0, 0);
        return a;
    }
    if (pending.size() < 6)
        return a;
    size_t length = ((unsigned char)pending[2] << 8) | (unsigned char)pending[3];
    if (length < 6)
        length = 6;
    if (pending.size() < length)
        return a;
    a.used = length;
    std::string p = pending.substr(0, length);
    packets.push_back(p);
    const int socket = (unsigned char)p[1];
    std::string payload = p.substr(6);
    credit[socket] += (unsigned char)p[4];
    if (socket == 0) {
        a.reply = transaction(payload);
        return a;
    }
    message += payload;
    if (!(p[5] & 1)) {
        a.reply = flush(socket);
        return a;
    }
    std::string msg = message;
    message.clear();
    messages.push_back(msg);
    std::string reply = handler ? handler(msg) : std::string();
    int pieces = options.reply_pieces < 1 ? 1 : options.reply_pieces;
    size_t each = (reply.size() + pieces - 1) / pieces;
    for (size_t from = 0; from < reply.size(); from += each) {
        bool last = from + each >= reply.size();
        queue[socket].push_back(packet(socket, reply.substr(from, each), 1, last ? 1 : 0));
    }
    a.reply = flush(socket);
    return a;
}

ieee_peer::ieee_peer(sim_printer& sim, ieee_handler handler, ieee_peer_options options)
    : state_(std::make_shared<state>()) {
    state_->handler = std::move(handler);
    state_->options = options;
    std::shared_ptr<state> s = state_;
    sim.on_data([s](const std::string& pending) { return s->answer(pending); });
}

std::vector<std::string> ieee_peer::packets() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->packets;
}

std::vector<std::string> ieee_peer::messages() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->messages;
}

std::string hex_bytes(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02x ", c);
        out += b;
    }
    return out;
}

sim_port::sim_port(sim_printer& sim) {
    dev_ = port_class().open_device(sim.device_path().c_str());
    if (dev_ && port.open(dev_) != 0) {
        fclose(dev_);
        dev_ = nullptr;
    }
}

sim_port::~sim_port() {
    if (dev_) {
        port.close();
        fclose(dev_);
    }
}

int sim_port::bind(printer_class& driver, const docinfo& doc, const controlinfo& control) {
    return driver.begin_control(&port, &doc, &control);
}

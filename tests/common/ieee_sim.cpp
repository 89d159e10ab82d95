#include "common/ieee_sim.h"

#include <cstdio>

namespace {

// 00 00 00 1b 01 ("exit packet mode", ESC 01) and the EJL lines that switch
// the printer into packet mode.
const std::string ejl_entry_b("\x00\x00\x00\x1b\x01@EJL 1284.4\n@EJL\n@EJL\n", 27);
const std::string ejl_prefix("\x00\x00\x00\x1b\x01", 5);
const std::string enter_remote("\x1b(R\x08\x00\x00REMOTE1", 13);
const std::string exit_remote("\x1b\x00\x00\x00", 4);

std::string be16(int v) {
    return std::string(1, (char)((v >> 8) & 0xFF)) + (char)(v & 0xFF);
}

int get16(const std::string& s, size_t at) {
    return ((unsigned char)s[at] << 8) | (unsigned char)s[at + 1];
}

bool is_prefix_of(const std::string& part, const std::string& whole) {
    return part.size() < whole.size() && whole.compare(0, part.size(), part) == 0;
}

} // namespace

struct ieee_peer::state {
    ieee_handler handler;
    ordinary_handler ordinary;
    ieee_peer_options options;
    mutable std::mutex mutex;
    bool in_mode = false;
    int entries = 0, exits = 0;
    int credit_requests = 0;
    std::string message;
    std::vector<std::string> packets, messages;
    bool open[256] = {false};
    int credit[256] = {0};               // packets the peer may send per socket
    std::vector<std::string> queue[256]; // packets waiting for credit

    std::string flush(int socket);
    void enter();
    void leave();
    sim_answer answer(const std::string& pending);
    sim_answer answer_packet(const std::string& pending);
    std::string transaction(const std::string& payload);
};

std::string ieee_peer::packet(int socket, const std::string& payload, int credit, int control) {
    std::string p;
    p += (char)socket;
    p += (char)socket;
    p += be16((int)payload.size() + 6);
    p += (char)credit;
    p += (char)control;
    return p + payload;
}

void ieee_peer::state::enter() {
    in_mode = true;
    entries++;
    credit_requests = 0;
    message.clear();
    for (int i = 0; i < 256; i++) {
        open[i] = i == 0;
        credit[i] = 0;
        queue[i].clear();
    }
}

void ieee_peer::state::leave() {
    in_mode = false;
    exits++;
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

// The reply to one channel-0 command, as real printers give it: the header
// grants the host one credit on channel 0, the payload starts with the
// command | 0x80 and the result byte.
std::string ieee_peer::state::transaction(const std::string& payload) {
    if (payload.empty())
        return std::string();
    const unsigned char cmd = (unsigned char)payload[0];
    std::string s = payload.size() >= 3 ? payload.substr(1, 2) : std::string(2, '\0');
    const int socket = (unsigned char)s[0];
    switch (cmd) {
    case 0x00: // Init: revision 10
        return packet(
            0, std::string(1, (char)options.init_reply_command) + std::string("\x00\x10", 2), 1, 0);
    case 0x01: { // OpenChannel: the smaller of the host's and the peer's sizes
        int to_peer = payload.size() >= 5 ? get16(payload, 3) : 0;
        int from_peer = payload.size() >= 7 ? get16(payload, 5) : 0;
        if (to_peer > options.max_send)
            to_peer = options.max_send;
        if (from_peer > options.max_send)
            from_peer = options.max_send;
        std::string r("\x81", 1);
        r += (char)options.open_result;
        r += s + be16(to_peer) + be16(from_peer) + be16(0);
        if (options.open_result == 0)
            open[socket] = true;
        return packet(0, r, 1, 0);
    }
    case 0x02: // CloseChannel
        open[socket] = false;
        queue[socket].clear();
        credit[socket] = 0;
        return packet(0, std::string("\x82\x00", 2) + s, 1, 0);
    case 0x03: { // Credit: the host lets the peer send more packets
        if (payload.size() >= 5)
            credit[socket] += get16(payload, 3);
        return packet(0, std::string("\x83\x00", 2) + s, 1, 0) + flush(socket);
    }
    case 0x04: { // CreditRequest
        credit_requests++;
        const int zero = options.zero_credit_replies;
        const int grant = (zero < 0 || credit_requests <= zero) ? 0 : options.credit_grant;
        return packet(0, std::string("\x84\x00", 2) + s + be16(grant), 1, 0);
    }
    case 0x08: // Exit: back to ordinary mode
        if (options.exit_result == 0)
            leave();
        return packet(0, std::string("\x88", 1) + (char)options.exit_result, 1, 0);
    case 0x09: { // GetSocketID: the control channel is socket 2
        std::string name = payload.substr(1);
        if (name == "EPSON-CTRL")
            return packet(0, std::string("\x89\x00\x02", 3) + name, 1, 0);
        return packet(0, std::string("\x89\x01\x00", 3) + name, 1, 0);
    }
    default: // unknown command: the Error reply
        return packet(0, std::string("\x7f\x01", 2) + (char)cmd, 1, 0);
    }
}

// One packet in packet mode. Bytes that cannot start a packet (a socket the
// printer has not opened, differing socket ids, a length below the header)
// make the printer drop out of packet mode, as real printers do when the
// host falls back to ordinary mode.
sim_answer ieee_peer::state::answer_packet(const std::string& pending) {
    sim_answer a;
    if (pending.size() < 6)
        return a;
    const int psid = (unsigned char)pending[0], ssid = (unsigned char)pending[1];
    size_t length = (size_t)get16(pending, 2);
    if (psid != ssid || !open[ssid] || length < 6) {
        leave();
        return a;
    }
    if (pending.size() < length)
        return a;
    a.used = length;
    std::string p = pending.substr(0, length);
    packets.push_back(p);
    std::string payload = p.substr(6);
    credit[ssid] += (unsigned char)p[4];
    if (ssid == 0) {
        a.reply = transaction(payload);
        return a;
    }
    message += payload;
    if (!(p[5] & 1)) {
        a.reply = flush(ssid);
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
        // Real printers grant no credit in their data packets.
        queue[ssid].push_back(packet(ssid, reply.substr(from, each), 0, last ? 1 : 0));
    }
    a.reply = flush(ssid);
    return a;
}

sim_answer ieee_peer::state::answer(const std::string& pending) {
    std::lock_guard<std::mutex> lock(mutex);
    sim_answer a;
    // The EJL entry, in either mode, (re)starts packet mode.
    if (pending.compare(0, ejl_entry_b.size(), ejl_entry_b) == 0) {
        enter();
        a.used = ejl_entry_b.size();
        if (options.greet)
            a.reply = packet(0, std::string("\xc5\x00", 2), 1, 0);
        return a;
    }
    if (is_prefix_of(pending, ejl_entry_b))
        return a; // wait for the rest of the entry
    if (in_mode) {
        a = answer_packet(pending);
        if (in_mode || a.used > 0)
            return a;
    }
    // Ordinary mode: the handler sees the bytes before the next EJL entry.
    size_t ejl = pending.find(ejl_entry_b);
    if (ordinary) {
        sim_answer o = ordinary(ejl == std::string::npos ? pending : pending.substr(0, ejl));
        if (o.used > 0)
            return o;
    }
    // What nobody takes before an entry is dropped.
    if (ejl != std::string::npos && ejl > 0)
        a.used = ejl;
    return a;
}

ieee_peer::ieee_peer(sim_printer& sim, ieee_handler handler, ieee_peer_options options,
                     ordinary_handler ordinary)
    : state_(std::make_shared<state>()) {
    state_->handler = std::move(handler);
    state_->ordinary = std::move(ordinary);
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

bool ieee_peer::in_packet_mode() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->in_mode;
}

int ieee_peer::entries() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->entries;
}

int ieee_peer::exits() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->exits;
}

// --- the whole Epson printer ------------------------------------------------------

struct epson_sim::state {
    mutable std::mutex mutex;
    std::vector<epson_ink> inks;
    std::string model = "Stylus C86";
    int status_code = 4; // ready
    int error_code = -1; // none
    bool remote = false;
    std::vector<std::string> commands;
    int identify_requests = 0;

    std::string binary_status() const;
    std::string text_status() const;
    std::string iq_field() const;
    std::string identity() const;
    sim_answer ordinary(const std::string& pending);
};

// "@BDC ST2\r\n", the little-endian length of the fields, then the fields:
// the status (01), the error (02, only when there is one) and the ink field
// 0f of (colour, subtype, percent) entries.
std::string epson_sim::state::binary_status() const {
    std::string fields;
    fields += "\x01\x01";
    fields += (char)status_code;
    if (error_code >= 0) {
        fields += "\x02\x01";
        fields += (char)error_code;
    }
    std::string ink;
    ink += (char)0x0F;
    ink += (char)(1 + 3 * inks.size());
    ink += (char)3;
    int subtype = 0;
    for (const epson_ink& i : inks) {
        ink += (char)i.code;
        ink += (char)subtype++;
        ink += (char)i.percent;
    }
    fields += ink;
    std::string r = "@BDC ST2\r\n";
    r += (char)(fields.size() & 0xFF);
    r += (char)(fields.size() >> 8);
    return r + fields;
}

// The IQ field: two hexadecimal digits per ink in the printer's ink order.
std::string epson_sim::state::iq_field() const {
    std::string r = "IQ:";
    char hex[3];
    for (const epson_ink& i : inks) {
        snprintf(hex, sizeof hex, "%02X", i.percent & 0xFF);
        r += hex;
    }
    return r + ";";
}

// The ordinary-mode status: the same state as the binary one, as the ST
// and (when there is an error) ER fields, then the IQ field.
std::string epson_sim::state::text_status() const {
    char fields[32];
    snprintf(fields, sizeof fields, "ST:%02X;", status_code & 0xFF);
    std::string r = std::string("@BDC ST\r\n") + fields;
    if (error_code >= 0) {
        snprintf(fields, sizeof fields, "ER:%02X;", error_code & 0xFF);
        r += fields;
    }
    return r + iq_field();
}

// The answer to the EJL identify request: the IEEE 1284 device ID fields.
std::string epson_sim::state::identity() const {
    return "@EJL ID\r\nMFG:EPSON;CMD:ESCPL2,BDC,D4,D4PX;MDL:" + model +
           ";CLS:PRINTER;DES:EPSON " + model + ";\r\n";
}

// Ordinary mode: ESC @, EJL lines and other bytes are taken as printed
// data; in remote mode every command is two letters, a 16-bit little-endian
// length and its parameters.
sim_answer epson_sim::state::ordinary(const std::string& pending) {
    std::lock_guard<std::mutex> lock(mutex);
    sim_answer a;
    if (pending.empty())
        return a;
    if (!remote) {
        if (pending.compare(0, enter_remote.size(), enter_remote) == 0) {
            remote = true;
            a.used = enter_remote.size();
            return a;
        }
        if (is_prefix_of(pending, enter_remote))
            return a;
        const std::string identify = std::string("\x1b\x01@EJL ID\r\n", 11);
        if (pending.compare(0, identify.size(), identify) == 0) {
            identify_requests++;
            a.used = identify.size();
            a.reply = identity();
            return a;
        }
        if (is_prefix_of(pending, identify))
            return a;
        if (pending.compare(0, 5, "\x1b\x01@EJ", 5) == 0 || pending.compare(0, 4, "@EJL") == 0 ||
            pending.compare(0, ejl_prefix.size(), ejl_prefix) == 0) {
            // EJL lines: up to the end of the line.
            size_t nl = pending.find('\n');
            if (pending[0] == 0)
                a.used = ejl_prefix.size() <= pending.size() ? ejl_prefix.size() : 0;
            else if (nl != std::string::npos)
                a.used = nl + 1;
            return a;
        }
        // Any other byte up to the next ESC or NUL is printed data.
        size_t next = pending.find_first_of(std::string("\x1b\x00", 2), 1);
        a.used = next == std::string::npos ? pending.size() : next;
        return a;
    }
    if (pending.compare(0, exit_remote.size(), exit_remote) == 0) {
        remote = false;
        a.used = exit_remote.size();
        return a;
    }
    if (pending.size() < 4)
        return a;
    if (pending[0] == '\x1b') {
        // ESC 00 00 00 cut short, or a stray ESC sequence.
        if (is_prefix_of(pending, exit_remote))
            return a;
        a.used = 1;
        return a;
    }
    size_t length = (unsigned char)pending[2] | ((unsigned char)pending[3] << 8);
    if (pending.size() < 4 + length)
        return a;
    a.used = 4 + length;
    std::string name = pending.substr(0, 2);
    std::string params = pending.substr(4, length);
    commands.push_back(name);
    if (name == "ST" && params.size() >= 2 && (params[1] & 1))
        a.reply = text_status();
    else if (name == "IQ")
        a.reply = "@BDC ST\r\n" + iq_field();
    return a;
}

epson_sim::epson_sim(sim_printer& sim, ieee_peer_options options)
    : state_(std::make_shared<state>()),
      peer_(
          sim,
          [s = state_](const std::string& m) {
              std::lock_guard<std::mutex> lock(s->mutex);
              return m == std::string("st\x01\x00\x01", 5) ? s->binary_status() : std::string();
          },
          options, [s = state_](const std::string& pending) { return s->ordinary(pending); }) {}

void epson_sim::set_model(const std::string& model) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->model = model;
}

void epson_sim::set_state(int status, int error) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->status_code = status;
    state_->error_code = error;
}

int epson_sim::identify_requests() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->identify_requests;
}

void epson_sim::set_inks(const std::vector<epson_ink>& inks) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->inks = inks;
}

std::string epson_sim::binary_status() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->binary_status();
}

std::string epson_sim::text_status() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->text_status();
}

std::vector<std::string> epson_sim::remote_commands() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->commands;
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

/*
 * Splits the byte stream a host sends to the simulated printer into events and keeps them for the
 * tests to read. The constructor hooks hp_decode to the printer's data callback; its return value
 * tells the printer how many pending bytes were taken, and 0 leaves them pending until more
 * arrive. The event list is shared between that callback and the readers, so both sides take
 * mutex_. The device ID setters work apart from this, on the node table.
 */
#include "common/hp_sim.h"

namespace {

const std::string universal_exit = "\033%-12345X";

// A PML set request: 04, 00, object length, object, type, value length,
// value. False when a length does not match the bytes.
bool decode_pml(const std::string& d, hp_event* e) {
    if (d.size() < 3 || (uint8_t)d[0] != 0x04 || d[1] != 0)
        return false;
    size_t olen = (uint8_t)d[2];
    if (3 + olen + 2 > d.size())
        return false;
    for (size_t i = 0; i < olen; i++)
        e->object += (i ? "." : "") + std::to_string((uint8_t)d[3 + i]);
    e->type = (uint8_t)d[3 + olen];
    size_t vlen = (uint8_t)d[4 + olen];
    // The value must end exactly where the data ends, and more than 8 bytes would not fit the
    // 64-bit accumulator.
    if (5 + olen + vlen != d.size() || vlen > 8)
        return false;
    uint64_t v = 0;
    for (size_t i = 0; i < vlen; i++)
        v = (v << 8) | (uint8_t)d[5 + olen + i];
    // Sign-extends a short type 08 value: the single byte FE gives 254, has bit 7 set and becomes
    // -2. A full 8 bytes needs no extension, and shifting by 64 would be undefined.
    if (e->type == 0x08 && vlen > 0 && vlen < 8 && (v >> (8 * vlen - 1)) & 1)
        v |= ~uint64_t(0) << (8 * vlen);
    e->number = (int64_t)v;
    return true;
}

} // namespace

size_t hp_decode(const std::string& b, hp_event* e) {
    *e = hp_event{hp_event::DATA, "", -1, 0, ""};
    if (b.empty())
        return 0;
    if (b.compare(0, universal_exit.size(), universal_exit) == 0) {
        e->what = hp_event::EXIT;
        return universal_exit.size();
    }
    if (b.compare(0, 3, "\033&b") == 0) {
        size_t p = 3, count = 0;
        // At most three digits are read, so a fourth one fails the 'W' test below. "\033&b12W"
        // leaves p at 5 and count at 12, a frame of 18 bytes.
        while (p < b.size() && p < 6 && b[p] >= '0' && b[p] <= '9')
            count = count * 10 + (size_t)(b[p++] - '0');
        if (p == b.size())
            return 0;
        if (b[p] != 'W' || p == 3) {
            e->what = hp_event::BAD;
            e->text = b.substr(0, p + 1);
            return p + 1;
        }
        if (b.size() < p + 1 + count)
            return 0;
        std::string data = b.substr(p + 1, count);
        e->what = hp_event::PML;
        // A malformed request is still consumed by its declared length, so decoding resumes at the
        // next frame. Object and type may already be partly filled in then.
        if (data.compare(0, 4, "PML ") != 0 || !decode_pml(data.substr(4), e)) {
            e->what = hp_event::BAD;
            e->text = data;
        }
        return p + 1 + count;
    }
    if (b.compare(0, 3, "\033%P") == 0) {
        size_t end = b.find(universal_exit, 3);
        if (end == std::string::npos)
            return 0;
        e->what = hp_event::PANEL;
        e->text = b.substr(3, end - 3);
        return end; // the exit is an event of its own
    }
    if (b.size() < 3 && b[0] == '\033')
        return 0; // may be the start of a frame
    // Searching from 1 lets an ESC that opens no known frame pass as data, so at least one byte is
    // used.
    size_t next = b.find('\033', 1);
    size_t n = next == std::string::npos ? b.size() : next;
    e->text = b.substr(0, n);
    return n;
}

hp_sim::hp_sim() {
    printer_.on_data([this](const std::string& pending) {
        sim_answer a;
        hp_event e;
        a.used = hp_decode(pending, &e);
        if (a.used > 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Joins adjacent data, so the recorded text does not depend on how the reads cut it.
            if (e.what == hp_event::DATA && !events_.empty() &&
                events_.back().what == hp_event::DATA)
                events_.back().text += e.text;
            else
                events_.push_back(e);
        }
        return a;
    });
}

void hp_sim::set_device_id(const std::string& id) {
    nodes_.add_node(node(), printer_.device_path(), id);
}

void hp_sim::set_device_id_raw(const std::string& raw_answer) {
    nodes_.add_node_raw(node(), printer_.device_path(), raw_answer);
}

void hp_sim::set_device_id_failing() {
    nodes_.add_failing_node(node(), printer_.device_path());
}

std::string hp_device_id::text() const {
    return key_value_fields({
        {"MFG", &mfg},
        {"MDL", &mdl},
        {"CMD", &cmd},
        {"CLS", &cls},
        {"DES", &des},
        {"SERN", &sern},
        {"VSTATUS", &vstatus},
    });
}

std::vector<hp_event> hp_sim::events() const {
    // Returns a copy made under the lock, so callers can walk it while new events arrive.
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

std::vector<std::string> hp_sim::pml_sets() const {
    std::vector<std::string> out;
    // The lock is taken inside events(); holding it here too would deadlock, as std::mutex is not
    // recursive.
    for (const hp_event& e : events())
        if (e.what == hp_event::PML)
            out.push_back(e.object + "=" + std::to_string(e.number));
    return out;
}

/*
 * Builds and parses the byte-coded messages of the Canon maintenance talk and plays the printer's
 * end of it. The constructor hangs a responder on the simulated printer, which matches incoming
 * bytes against the same request strings that the builder functions return. Setters, counters and
 * responder meet in one state block under its mutex, so a reply changed mid-run applies from the
 * next status request on.
 */
#include "common/canon_sim.h"

namespace {

// The explicit length keeps the embedded zero bytes, and the literal is split because B would
// otherwise be read as another hex digit of \x1f.
const std::string bjl_start("\x1b[K\x02\x00\x00\x1f"
                            "BJLSTART\n",
                            16);
const std::string bjl_end = "BJLEND\n";

} // namespace

std::string canon_status_request() {
    return std::string("\x1b[K\x2c\x00\x00\x1e\x00\x2a", 9) +
           "SSR=PID,CHD,DBS,DJS,DWS,DOC,DSC,LVR,CIR;";
}

std::string canon_end_request() {
    return std::string("\x1b[K\x0b\x00\x00\x1e\x00\x09", 9) + "SSR=NL;";
}

std::string canon_bjl_block(const std::string& text) {
    return bjl_start + text + bjl_end;
}

std::vector<std::string> canon_bjl_texts(const std::string& bytes) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t start = bytes.find(bjl_start, pos);
        size_t end = start == std::string::npos ? start : bytes.find(bjl_end, start);
        // A start without an end makes everything left from pos one entry: "ab", a block holding
        // "x", then "c" gives "<other:2>", "x", "<other:1>".
        if (start == std::string::npos || end == std::string::npos) {
            out.push_back("<other:" + std::to_string(bytes.size() - pos) + ">");
            break;
        }
        if (start > pos)
            out.push_back("<other:" + std::to_string(start - pos) + ">");
        out.push_back(bytes.substr(start + bjl_start.size(), end - start - bjl_start.size()));
        pos = end + bjl_end.size();
    }
    return out;
}

canon_peer::canon_peer(sim_printer& printer) : state_(std::make_shared<state>()) {
    // The responder holds its own reference, so the state outlives a canon_peer destroyed before
    // the printer.
    std::shared_ptr<state> s = state_;
    const std::string status = canon_status_request(), end = canon_end_request();
    printer.on_data([s, status, end](const std::string& pending) {
        sim_answer answer;
        size_t at = pending.find(status);
        size_t at_end = pending.find(end);
        std::lock_guard<std::mutex> lock(s->mutex);
        // The earlier request in the buffer wins; used also covers any bytes ahead of it.
        if (at != std::string::npos && (at_end == std::string::npos || at < at_end)) {
            s->status_requests++;
            answer.used = at + status.size();
            const int pieces = s->pieces < 1 ? 1 : s->pieces;
            // Rounded up: 10 bytes in 3 pieces go as 4, 4 and 2. An empty reply skips the loop,
            // yet the request is still counted and consumed.
            const size_t each = (s->reply.size() + pieces - 1) / pieces;
            for (size_t from = 0, i = 0; from < s->reply.size(); from += each, i++) {
                sim_piece p{s->delay_ms + (int)i * s->gap_ms, s->reply.substr(from, each)};
                if (i == 0) {
                    answer.reply = p.bytes;
                    answer.delay_ms = p.delay_ms;
                } else {
                    answer.pieces.push_back(p);
                }
            }
        } else if (at_end != std::string::npos) {
            s->end_requests++;
            answer.used = at_end + end.size();
        }
        return answer;
    });
}

std::string canon_status::text() const {
    return key_value_fields({
        {"PID", &pid},
        {"CHD", &chd},
        {"DBS", &dbs},
        {"DJS", &djs},
        {"DWS", &dws},
        {"DOC", &doc},
        {"DSC", &dsc},
        {"LVR", &lvr},
        {"CIR", &cir},
    });
}

void canon_peer::set_reply_timing(int delay_ms, int pieces, int gap_ms) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->delay_ms = delay_ms;
    state_->pieces = pieces;
    state_->gap_ms = gap_ms;
}

void canon_peer::set_status_reply(const std::string& reply) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->reply = reply;
}

int canon_peer::status_requests() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->status_requests;
}

int canon_peer::end_requests() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->end_requests;
}

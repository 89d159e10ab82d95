#include "spooler/ipp_request.h"

#include <poll.h>
#include <time.h>

#include <cstring>
#include <string>
#include <vector>
#include <utility>

#include "foundation/errors.h"

namespace {

bool is_lower_alpha(char c) {
    return c >= 'a' && c <= 'z';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A subtag of n characters that all pass the test.
bool subtag_is(const std::string& s, size_t n, bool (*test)(char)) {
    if (s.size() != n)
        return false;
    for (char c : s)
        if (!test(c))
            return false;
    return true;
}

bool is_string_tag(int tag) {
    return tag >= 0x40 && tag <= 0x5F;
}
bool is_number_tag(int tag) {
    return tag == IPP_VALUE_INTEGER || tag == IPP_VALUE_BOOLEAN || tag == IPP_VALUE_ENUM;
}

// The library's values used by the status read (http_field_t, http_status_t,
// ipp_state_t).
const int http_field_content_type = 10;
const int http_status_continue = 100;
const int http_status_ok = 200;
const int ipp_state_idle = 0;
const int ipp_state_data = 3;
const int ipp_state_error = -1;

// How long a request left unanswered keeps further requests from being
// sent: after a status read a while (the refresh tries again now and then,
// each try one short wait), after an action just long enough for the rest
// of that action to give up at once (counted from its last step that gave
// up).
const long long status_retry_ms = 10000;
const long long action_retry_ms = 1000;

// The library's own fixed waits that an action may add to its time-out: a
// second for an interim answer of each request it sends, the request that
// times out and one more that a library call sends before it sees the
// time-out.
const int library_waits_ms = 2000;

int status_timeout = IPP_DEFAULT_STATUS_TIMEOUT_MS;
int action_timeout = IPP_DEFAULT_ACTION_TIMEOUT_MS;

long long now_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Set by the library's time-out callback during one request.
bool wait_expired = false;

int on_wait_expired(cups_http* http, void*) {
    wait_expired = true;
    // A library call that sends further requests after this one (the
    // destination list asks twice) gives them up as quickly.
    libcups::httpSetTimeout(http, 0.01, on_wait_expired, nullptr);
    return 0; // give up
}

void set_wait(cups_http* http, int ms) {
    libcups::httpSetTimeout(http, ms / 1000.0, on_wait_expired, nullptr);
}

// The request that the server left unanswered: its connection, the socket
// it went out on, when, and whether it was a status read. The socket turns
// readable when the server answers it after all (or hangs up): the server
// works again.
struct unanswered_request {
    cups_http* http = nullptr;
    int fd = -1;
    long long since = 0;
    bool status_read = false;
} unanswered;

void record_unanswered(cups_http* http, bool status_read) {
    unanswered.http = http;
    unanswered.fd = libcups::httpGetFd(http);
    unanswered.since = now_ms();
    unanswered.status_read = status_read;
}

// Forgets the unanswered request; its connection gets a fresh socket, so
// that a late answer is never taken for the answer to a new request.
void forget_unanswered() {
    cups_http* http = unanswered.http;
    unanswered = unanswered_request();
    if (http)
        libcups::httpReconnect2(http, action_timeout, nullptr);
}

// Forgets the unanswered request once the server answered it after all (or
// hung up) or the retry time has passed.
void check_unanswered() {
    if (!unanswered.http)
        return;
    bool answered = true;
    if (unanswered.fd >= 0) {
        struct pollfd p = {unanswered.fd, POLLIN, 0};
        answered = poll(&p, 1, 0) != 0;
    }
    long long retry = unanswered.status_read ? status_retry_ms : action_retry_ms;
    if (answered || now_ms() - unanswered.since >= retry)
        forget_unanswered();
}

} // namespace

void ipp_set_timeouts(int status_ms, int action_ms) {
    status_timeout = status_ms > 0 ? status_ms : IPP_DEFAULT_STATUS_TIMEOUT_MS;
    action_timeout = action_ms > 0 ? action_ms : IPP_DEFAULT_ACTION_TIMEOUT_MS;
}
int ipp_status_timeout_ms() {
    return status_timeout;
}
int ipp_action_timeout_ms() {
    return action_timeout;
}
int ipp_action_limit_ms() {
    return action_timeout + library_waits_ms;
}

bool ipp_server_hanging(bool status_read) {
    check_unanswered();
    // An action the user asked for is tried once more after a status read
    // went unanswered; within one action, and for the refresh, the server
    // that hangs is not asked again.
    return unanswered.http && (status_read || !unanswered.status_read);
}

bool ipp_wait_begin(cups_http* http) {
    if (!http)
        return false;
    if (ipp_server_hanging(false)) {
        // The action's next step gives up at once and keeps the window
        // open from now: however slowly the steps of one action follow each
        // other, only the first waits; the server is tried again once no
        // step has asked for the retry time.
        if (!unanswered.status_read)
            unanswered.since = now_ms();
        return false;
    }
    // A status read left unanswered: the action tries the server once more.
    forget_unanswered();
    set_wait(http, action_timeout);
    wait_expired = false;
    return true;
}

bool ipp_wait_end(cups_http* http) {
    if (!wait_expired)
        return false;
    wait_expired = false;
    record_unanswered(http, false);
    return true;
}

std::string ipp_natural_language(const char* name) {
    // Language, optional script, optional region: "de", "de-de",
    // "zh-hant-tw"; charset (".UTF-8") and modifier ("@euro") are dropped.
    std::vector<std::string> subtags(1);
    for (const char* p = name ? name : ""; *p && *p != '.' && *p != '@'; ++p) {
        char c = *p;
        if (c == '_' || c == '-') {
            subtags.emplace_back();
            continue;
        }
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        subtags.back() += c;
    }
    const std::string& primary = subtags[0];
    if (!subtag_is(primary, 2, is_lower_alpha) && !subtag_is(primary, 3, is_lower_alpha))
        return "en";
    std::string tag = primary;
    size_t i = 1;
    if (i < subtags.size() && subtag_is(subtags[i], 4, is_lower_alpha))
        tag += "-" + subtags[i++];
    if (i < subtags.size() &&
        (subtag_is(subtags[i], 2, is_lower_alpha) || subtag_is(subtags[i], 3, is_digit)))
        tag += "-" + subtags[i];
    return tag;
}

cups_http* ipp_connect_server() {
    if (!libcups_loaded)
        return nullptr;
    cups_http* http = libcups::httpConnectEncrypt(libcups::cupsServer(), libcups::ippPort(),
                                                  libcups::cupsEncryption());
    if (http)
        set_wait(http, action_timeout);
    return http;
}

void ipp_disconnect_server(cups_http* http) {
    if (!http)
        return;
    if (unanswered.http == http)
        unanswered = unanswered_request();
    libcups::httpClose(http);
}

// ---------------------------------------------------------------- request

ipp_request::ipp_request(int operation) : request_(libcups::ippNew()) {
    if (!request_)
        return;
    libcups::ippSetOperation(request_, operation);
    libcups::ippSetRequestId(request_, 1);
    cups_lang* lang = libcups::cupsLangGet(nullptr);
    std::string language = ipp_natural_language(lang ? lang->language : nullptr);
    libcups::ippAddString(request_, IPP_GROUP_OPERATION, IPP_VALUE_CHARSET, "attributes-charset",
                          nullptr, "utf-8");
    libcups::ippAddString(request_, IPP_GROUP_OPERATION, IPP_VALUE_LANGUAGE,
                          "attributes-natural-language", nullptr, language.c_str());
}

ipp_request::~ipp_request() {
    if (request_)
        libcups::ippDelete(request_);
}

void ipp_request::add_string(int value_tag, const char* name, const char* value) {
    add_string(IPP_GROUP_OPERATION, value_tag, name, value);
}

void ipp_request::add_string(int group, int value_tag, const char* name, const char* value) {
    if (request_)
        libcups::ippAddString(request_, group, value_tag, name, nullptr, value);
}

void ipp_request::add_strings(int value_tag, const char* name, const char* const* values,
                              int count) {
    if (request_)
        libcups::ippAddStrings(request_, IPP_GROUP_OPERATION, value_tag, name, count, nullptr,
                               values);
}

void ipp_request::add_boolean(const char* name, bool value) {
    add_boolean(IPP_GROUP_OPERATION, name, value);
}

void ipp_request::add_boolean(int group, const char* name, bool value) {
    if (request_)
        libcups::ippAddBoolean(request_, group, name, value ? 1 : 0);
}

void ipp_request::add_integer(int value_tag, const char* name, int value) {
    add_integer(IPP_GROUP_OPERATION, value_tag, name, value);
}

void ipp_request::add_integer(int group, int value_tag, const char* name, int value) {
    if (request_)
        libcups::ippAddInteger(request_, group, value_tag, name, value);
}

void ipp_request::add_delete(int group, const char* name) {
    add_integer(group, IPP_VALUE_DELETE, name, 0);
}

void ipp_request::add_printer_uri(const char* queue) {
    add_string(IPP_VALUE_URI, "printer-uri", ipp_printer_uri(queue).c_str());
}

std::string uri_percent_encode(const char* text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p;
         ++p) {
        if (is_lower_alpha(static_cast<char>(*p | 0x20)) || is_digit(static_cast<char>(*p)) ||
            std::strchr("-._~", *p)) {
            out += static_cast<char>(*p);
            continue;
        }
        out += '%';
        out += hex[*p >> 4];
        out += hex[*p & 15];
    }
    return out;
}

std::string ipp_printer_uri(const char* queue) {
    return GJ_IPP_PRINTER_URI + uri_percent_encode(queue);
}

ipp_response ipp_request::send(cups_http* http, const char* resource, const char* file) {
    if (!request_)
        return ipp_response();
    if (!ipp_wait_begin(http))
        return http ? ipp_response::timed_out_response() : ipp_response();
    // cupsDoFileRequest frees the request in every case.
    cups_ipp* request = request_;
    request_ = nullptr;
    cups_ipp* response = libcups::cupsDoFileRequest(http, request, resource, file);
    if (ipp_wait_end(http)) {
        if (response)
            libcups::ippDelete(response);
        return ipp_response::timed_out_response();
    }
    return ipp_response(response, libcups::cupsLastErrorString());
}

namespace {

// A response body held in memory, handed to the library's parser.
struct body_reader {
    const std::string* body;
    size_t at;
};

long read_from_body(void* context, unsigned char* buffer, size_t bytes) {
    body_reader* reader = static_cast<body_reader*>(context);
    size_t left = reader->body->size() - reader->at;
    size_t n = bytes < left ? bytes : left;
    std::memcpy(buffer, reader->body->data() + reader->at, n);
    reader->at += n;
    return static_cast<long>(n);
}

// The body of an answer whose header was read, read whole in large pieces
// (each wait bounded by the connection's time-out) and parsed from memory:
// the library's own reader asks the socket for each few bytes of the IPP
// encoding, two waits and a read per value. Null when the body is cut
// short, the wait ran out, it does not parse or it grows beyond any answer
// of a server (a peer that never stops sending costs no more memory).
cups_ipp* read_whole_response(cups_http* http) {
    const size_t max_body = size_t(256) << 20;
    std::string body;
    std::vector<char> piece(65536);
    for (;;) {
        long n = libcups::httpRead2(http, piece.data(), piece.size());
        if (n < 0 || wait_expired)
            return nullptr;
        if (n == 0)
            break;
        if (body.size() + static_cast<size_t>(n) > max_body)
            return nullptr;
        body.append(piece.data(), static_cast<size_t>(n));
    }
    cups_ipp* response = libcups::ippNew();
    if (!response)
        return nullptr;
    body_reader reader = {&body, 0};
    if (libcups::ippReadIO(&reader, read_from_body, 1, nullptr, response) != ipp_state_data) {
        libcups::ippDelete(response);
        return nullptr;
    }
    return response;
}

// One request written and its answer read step by step, each wait bounded
// by timeout_ms. A connection that the server closed while idle fails at
// once and is tried once more on a fresh socket. expired: a wait ran out;
// status: the HTTP status of the last try (-1 without one).
cups_ipp* exchange(cups_ipp* request, cups_http* http, const char* resource, int timeout_ms,
                   bool* expired, int* status) {
    set_wait(http, timeout_ms);
    cups_ipp* response = nullptr;
    *expired = false;
    *status = -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0 && libcups::httpReconnect2(http, timeout_ms, nullptr) != 0)
            break;
        wait_expired = false;
        libcups::httpClearFields(http);
        libcups::httpSetField(http, http_field_content_type, "application/ipp");
        libcups::httpSetLength(http, libcups::ippLength(request));
        libcups::ippSetState(request, ipp_state_idle);
        int state = ipp_state_error;
        if (libcups::httpPost(http, resource) == 0) {
            do
                state = libcups::ippWrite(http, request);
            while (state != ipp_state_data && state != ipp_state_error);
        }
        *status = -1;
        if (state == ipp_state_data) {
            do
                *status = libcups::httpUpdate(http);
            while (*status == http_status_continue);
        }
        if (*status == http_status_ok)
            response = read_whole_response(http);
        *expired = wait_expired;
        // Done with an answer, a time-out or an HTTP error from the server;
        // only a connection that failed at once is tried again.
        if (response || *expired || *status > 0)
            break;
    }
    if (response)
        libcups::httpFlush(http);
    return response;
}

} // namespace

ipp_response ipp_request::send_status(cups_http* http, const char* resource) {
    if (!request_ || !http)
        return ipp_response();
    if (ipp_server_hanging(true))
        return ipp_response::timed_out_response();
    return send_whole(http, resource, true);
}

ipp_response ipp_request::send_large(cups_http* http, const char* resource) {
    if (!request_ || !http)
        return ipp_response();
    if (!ipp_wait_begin(http))
        return ipp_response::timed_out_response();
    return send_whole(http, resource, false);
}

ipp_response ipp_request::send_whole(cups_http* http, const char* resource, bool status_read) {
    const int timeout = status_read ? status_timeout : action_timeout;
    bool expired = false;
    int status = -1;
    cups_ipp* response = exchange(request_, http, resource, timeout, &expired, &status);
    set_wait(http, action_timeout);
    if (expired) {
        if (response)
            libcups::ippDelete(response);
        wait_expired = false;
        record_unanswered(http, status_read);
        return ipp_response::timed_out_response();
    }
    if (response)
        return ipp_response(response, "");
    libcups::httpReconnect2(http, timeout, nullptr);
    // The server answered with an HTTP status of its own (it wants the
    // request encrypted or authenticated): the library's request function
    // knows how to go on.
    if (status > 0)
        return send(http, resource);
    return ipp_response(nullptr, status_read ? "no answer to the status request"
                                             : "no answer to the request");
}

// --------------------------------------------------------------- response

ipp_response::ipp_response(cups_ipp* response, const char* error_text)
    : response_(response), status_(response ? libcups::ippGetStatusCode(response) : -1),
      error_text_(error_text ? error_text : "") {}

ipp_response ipp_response::timed_out_response() {
    ipp_response r;
    r.timed_out_ = true;
    r.error_text_ = "the server did not answer in time";
    return r;
}

int ipp_response::failure_code() const {
    return timed_out_ ? ERR_TIMEOUT : ERR_NO_CUPS;
}

ipp_response::~ipp_response() {
    if (response_)
        libcups::ippDelete(response_);
}

ipp_response::ipp_response(ipp_response&& other) noexcept
    : response_(std::exchange(other.response_, nullptr)), status_(std::exchange(other.status_, -1)),
      timed_out_(std::exchange(other.timed_out_, false)),
      error_text_(std::move(other.error_text_)) {}

ipp_response& ipp_response::operator=(ipp_response&& other) noexcept {
    if (this != &other) {
        if (response_)
            libcups::ippDelete(response_);
        response_ = std::exchange(other.response_, nullptr);
        status_ = std::exchange(other.status_, -1);
        timed_out_ = std::exchange(other.timed_out_, false);
        error_text_ = std::move(other.error_text_);
    }
    return *this;
}

const char* ipp_response::find_text(const char* name, int value_tag) const {
    if (!response_)
        return nullptr;
    cups_ipp_attr* attr = libcups::ippFindAttribute(response_, name, value_tag);
    return attr ? libcups::ippGetString(attr, 0, nullptr) : nullptr;
}

std::vector<ipp_record> ipp_response::records(int group) const {
    std::vector<ipp_record> out;
    if (!response_)
        return out;
    bool in_run = false;
    for (cups_ipp_attr* a = libcups::ippFirstAttribute(response_); a;
         a = libcups::ippNextAttribute(response_)) {
        const char* name = libcups::ippGetName(a);
        if (libcups::ippGetGroupTag(a) != group || !name) {
            in_run = false; // another group, or the separator between two
            continue;
        }
        if (!in_run) {
            out.emplace_back();
            out.back().group = group;
            in_run = true;
        }
        ipp_attribute value;
        value.name = name;
        value.value_tag = libcups::ippGetValueTag(a);
        int count = libcups::ippGetCount(a);
        for (int i = 0; i < count; ++i) {
            if (is_string_tag(value.value_tag)) {
                const char* s = libcups::ippGetString(a, i, nullptr);
                value.texts.emplace_back(s ? s : "");
            } else if (value.value_tag == IPP_VALUE_BOOLEAN) {
                value.numbers.push_back(libcups::ippGetBoolean(a, i));
            } else if (is_number_tag(value.value_tag)) {
                value.numbers.push_back(libcups::ippGetInteger(a, i));
            } else if (value.value_tag == IPP_VALUE_RANGE) {
                int upper = 0;
                value.numbers.push_back(libcups::ippGetRange(a, i, &upper));
                value.numbers.push_back(upper);
            }
        }
        out.back().attributes.push_back(std::move(value));
    }
    return out;
}

// ----------------------------------------------------------------- record

const ipp_attribute* ipp_record::find(const char* name, int value_tag) const {
    for (const ipp_attribute& a : attributes)
        if (a.value_tag == value_tag && a.name == name)
            return &a;
    return nullptr;
}

const char* ipp_record::text(const char* name, int value_tag, const char* fallback) const {
    const ipp_attribute* a = find(name, value_tag);
    return a && !a->texts.empty() ? a->texts[0].c_str() : fallback;
}

int ipp_record::number(const char* name, int value_tag, int fallback) const {
    const ipp_attribute* a = find(name, value_tag);
    return a && !a->numbers.empty() ? a->numbers[0] : fallback;
}

// IPP requests to the CUPS server in the one form every request of the CUPS
// spooler takes, and their responses copied out into plain values.
//
// A request starts with the operation code and request id 1, then, in the
// operation group, "attributes-charset" utf-8 and a valid
// "attributes-natural-language" tag derived from the default language,
// whatever LANG holds (the server refuses other charsets and tags such as
// "de-de@euro"). Without the client library (libcups_loaded 0) requests are
// null and sending one gives an absent response.
#pragma once
#include <string>
#include <vector>

#include "spooler/cupslib.h"

// Operation codes.
enum ipp_operation {
    IPP_GET_JOBS = 0x000A,
    IPP_GET_PRINTER_ATTRIBUTES = 0x000B,
    IPP_PAUSE_PRINTER = 0x0010,
    IPP_RESUME_PRINTER = 0x0011,
    IPP_PURGE_JOBS = 0x0012,
    CUPS_GET_DEFAULT = 0x4001,
    CUPS_GET_PRINTERS = 0x4002,
    CUPS_ADD_PRINTER = 0x4003,
    CUPS_DELETE_PRINTER = 0x4004,
    CUPS_ACCEPT_JOBS = 0x4008,
    CUPS_REJECT_JOBS = 0x4009,
    CUPS_SET_DEFAULT = 0x400A,
};

// Group tags.
enum ipp_group {
    IPP_GROUP_ZERO = 0x00, // separator between groups of the same kind
    IPP_GROUP_OPERATION = 0x01,
    IPP_GROUP_JOB = 0x02,
    IPP_GROUP_PRINTER = 0x04,
};

// Value tags.
enum ipp_value {
    IPP_VALUE_DELETE = 0x16, // delete-attribute: removes the attribute from the printer
    IPP_VALUE_INTEGER = 0x21,
    IPP_VALUE_BOOLEAN = 0x22,
    IPP_VALUE_ENUM = 0x23,
    IPP_VALUE_RANGE = 0x33, // rangeOfInteger: two numbers (lower, upper) per value
    IPP_VALUE_TEXT = 0x41,
    IPP_VALUE_NAME = 0x42,
    IPP_VALUE_KEYWORD = 0x44,
    IPP_VALUE_URI = 0x45,
    IPP_VALUE_CHARSET = 0x47,
    IPP_VALUE_LANGUAGE = 0x48,
};

// Status codes the spooler looks at; 0x0000-0x00FF are successes.
enum ipp_status {
    IPP_STATUS_OK = 0x0000,
    IPP_STATUS_BAD_REQUEST = 0x0400,
    IPP_STATUS_FORBIDDEN = 0x0401,
    IPP_STATUS_NOT_AUTHENTICATED = 0x0402,
    IPP_STATUS_NOT_FOUND = 0x0406,
};

// Prefix of the printer URI of a queue ("ipp://localhost/printers/NAME").
#define GJ_IPP_PRINTER_URI "ipp://localhost/printers/"

// One attribute copied out of a response: its name and value tag, all its
// values as texts (string tags) or numbers (integer, enum, boolean tags;
// two for each range).
struct ipp_attribute {
    std::string name;
    int value_tag = 0;
    std::vector<std::string> texts;
    std::vector<int> numbers;
};

// One run of consecutive attributes of one group (one printer, one job).
struct ipp_record {
    int group = 0;
    std::vector<ipp_attribute> attributes;

    // The attribute of this name (exact) with this value tag, or null.
    const ipp_attribute* find(const char* name, int value_tag) const;
    // Its first text / number, or the fallback when it is absent.
    const char* text(const char* name, int value_tag, const char* fallback) const;
    int number(const char* name, int value_tag, int fallback) const;
};

// The server's answer to one request; owns the library's response.
class ipp_response {
  public:
    ipp_response() = default;
    ipp_response(cups_ipp* response, const char* error_text);
    ~ipp_response();
    ipp_response(ipp_response&& other) noexcept;
    ipp_response& operator=(ipp_response&& other) noexcept;
    ipp_response(const ipp_response&) = delete;
    ipp_response& operator=(const ipp_response&) = delete;

    // An answer that never came because the server did not answer in time
    // (or had not answered the request before, see ipp_request::send).
    static ipp_response timed_out_response();

    // A response arrived (whatever its status).
    bool present() const { return response_ != nullptr; }
    // No response because the server did not answer in time.
    bool timed_out() const { return timed_out_; }
    // The code for a missing response: ERR_TIMEOUT when the server did not
    // answer in time, ERR_NO_CUPS when it could not be reached.
    int failure_code() const;
    // The status code, -1 when no response arrived.
    int status() const { return status_; }
    // A response arrived and its status is a success.
    bool succeeded() const { return response_ && status_ >= 0 && status_ < 0x0100; }
    // The library's text for the outcome (for log messages).
    const char* error_text() const { return error_text_.c_str(); }

    // First text of the attribute with this name and value tag, or null.
    const char* find_text(const char* name, int value_tag) const;
    // Every run of consecutive attributes of this group, in order.
    std::vector<ipp_record> records(int group) const;

  private:
    cups_ipp* response_ = nullptr;
    int status_ = -1;
    bool timed_out_ = false;
    std::string error_text_;
};

class ipp_request {
  public:
    // A new request with the charset and natural-language attributes.
    explicit ipp_request(int operation);
    ~ipp_request();
    ipp_request(const ipp_request&) = delete;
    ipp_request& operator=(const ipp_request&) = delete;

    // False in reduced mode (no library) or when the library had no memory.
    bool valid() const { return request_ != nullptr; }

    // Operation-group attributes in the order they are added.
    void add_string(int value_tag, const char* name, const char* value);
    void add_strings(int value_tag, const char* name, const char* const* values, int count);
    void add_boolean(const char* name, bool value);
    void add_integer(int value_tag, const char* name, int value);
    // "printer-uri" of the queue: GJ_IPP_PRINTER_URI followed by the name,
    // every byte outside the URI's unreserved characters as %XX (the server
    // decodes the path: a raw "%62" in a name would name another queue).
    void add_printer_uri(const char* queue);
    // The same in a group of the caller's choice (IPP_GROUP_PRINTER for the
    // printer attributes and "NAME-default" values of CUPS-Add-Modify-Printer).
    void add_string(int group, int value_tag, const char* name, const char* value);
    void add_boolean(int group, const char* name, bool value);
    void add_integer(int group, int value_tag, const char* name, int value);
    // A delete-attribute value: the server removes the attribute.
    void add_delete(int group, const char* name);

    // Sends the request to the resource ("/", "/admin/", ...) over the
    // connection, with the file as request body when it is not null, and
    // waits at most the action time-out for each part of the answer. The
    // request is used up. While an earlier request of this kind is still
    // unanswered (the server hangs) the request is not sent: the response
    // is timed out at once.
    ipp_response send(cups_http* http, const char* resource, const char* file = nullptr);
    // The same for a status read: it waits at most the status time-out, and
    // it is not sent while any earlier request is still unanswered, so a
    // hanging server costs one short wait, not one per refresh.
    ipp_response send_status(cups_http* http, const char* resource);
    // As send (without a request body), for a large answer: its body is
    // read whole in large pieces and parsed from memory, where the
    // library's own reader asks the socket for each few bytes.
    ipp_response send_large(cups_http* http, const char* resource);

  private:
    // send_status and send_large once the request may go out: written, its
    // answer read whole, each wait bounded by the status or action time-out.
    ipp_response send_whole(cups_http* http, const char* resource, bool status_read);
    cups_ipp* request_;
};

// A valid natural-language tag from a locale or language name: "de_DE@euro"
// gives "de-de", "pt_BR.UTF-8" "pt-br"; "C", "POSIX", empty or malformed
// names give "en". The result fits 16 bytes.
std::string ipp_natural_language(const char* name);

// Connects to the configured CUPS server (cupsServer, ippPort,
// cupsEncryption) with the action time-out for every wait; null in reduced
// mode or when the server is unreachable.
cups_http* ipp_connect_server();
// Closes a connection of ipp_connect_server (null is allowed).
void ipp_disconnect_server(cups_http* http);

// How long the requests wait for the server (ms): a status read (the setup
// program's refresh, which the window waits for) and any other request
// (an action the user asked for). Defaults: ipp_default_status_timeout_ms
// and ipp_default_action_timeout_ms; tests make them short. Values below 1
// restore the defaults.
#define IPP_DEFAULT_STATUS_TIMEOUT_MS 500
#define IPP_DEFAULT_ACTION_TIMEOUT_MS 10000
void ipp_set_timeouts(int status_ms, int action_ms);
int ipp_status_timeout_ms();
int ipp_action_timeout_ms();
// The longest an action the user asked for waits on a server that does not
// answer: the action time-out and the library's own short waits.
int ipp_action_limit_ms();
// True while the server has left a request unanswered (until it answers
// or the retry time has passed): requests are then not sent.
bool ipp_server_hanging(bool status_read);
// Waits that are not requests of this module (the destination list): call
// ipp_wait_begin before, ipp_wait_end after with the connection; the end
// tells whether the server did not answer in time and records it as an
// unanswered request.
bool ipp_wait_begin(cups_http* http);
bool ipp_wait_end(cups_http* http);

// text with every byte outside the URI's unreserved characters
// (A-Z a-z 0-9 - . _ ~) written as %XX.
std::string uri_percent_encode(const char* text);
// The "printer-uri" of a local queue: GJ_IPP_PRINTER_URI followed by the
// percent-encoded name.
std::string ipp_printer_uri(const char* queue);

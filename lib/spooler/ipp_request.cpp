#include "spooler/ipp_request.h"

#include <cstring>
#include <utility>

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

} // namespace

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
    return libcups::httpConnectEncrypt(libcups::cupsServer(), libcups::ippPort(),
                                       libcups::cupsEncryption());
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
    // cupsDoFileRequest frees the request in every case.
    cups_ipp* request = request_;
    request_ = nullptr;
    cups_ipp* response = libcups::cupsDoFileRequest(http, request, resource, file);
    return ipp_response(response, libcups::cupsLastErrorString());
}

// --------------------------------------------------------------- response

ipp_response::ipp_response(cups_ipp* response, const char* error_text)
    : response_(response), status_(response ? libcups::ippGetStatusCode(response) : -1),
      error_text_(error_text ? error_text : "") {}

ipp_response::~ipp_response() {
    if (response_)
        libcups::ippDelete(response_);
}

ipp_response::ipp_response(ipp_response&& other) noexcept
    : response_(std::exchange(other.response_, nullptr)), status_(std::exchange(other.status_, -1)),
      error_text_(std::move(other.error_text_)) {}

ipp_response& ipp_response::operator=(ipp_response&& other) noexcept {
    if (this != &other) {
        if (response_)
            libcups::ippDelete(response_);
        response_ = std::exchange(other.response_, nullptr);
        status_ = std::exchange(other.status_, -1);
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

#include "spooler/cupslib.h"

#include <dlfcn.h>

#include "foundation/os.h"

int libcups_loaded = 0;

namespace {

// Slots of the resolved functions, in the order they are resolved.
enum cups_function {
    F_cupsDoFileRequest,
    F_cupsEncryption,
    F_cupsGetPPD,
    F_cupsGetDest,
    F_cupsGetDests,
    F_cupsSetDests,
    F_cupsFreeOptions,
    F_cupsGetOption,
    F_cupsAddOption,
    F_cupsParseOptions,
    F_cupsServer,
    F_httpConnectEncrypt,
    F_httpClose,
    F_ippDelete,
    F_ippFindAttribute,
    F_ippNew,
    F_ippPort,
    F_ippAddString,
    F_ippAddInteger,
    F_ippAddBoolean,
    F_ippAddStrings,
    F_cupsLangEncoding,
    F_cupsLangGet,
    F_ippSetOperation,
    F_ippSetRequestId,
    F_ippGetStatusCode,
    F_ippFirstAttribute,
    F_ippNextAttribute,
    F_ippGetName,
    F_ippGetGroupTag,
    F_ippGetValueTag,
    F_ippGetCount,
    F_ippGetString,
    F_ippGetInteger,
    F_ippGetBoolean,
    F_cupsLastErrorString,
    F_cupsFreeDests,
    F_cupsSetPasswordCB2,
    F_cupsSetServer,
    F_httpSetTimeout,
    F_httpGetFd,
    F_httpReconnect2,
    F_httpClearFields,
    F_httpSetField,
    F_httpSetLength,
    F_httpPost,
    F_httpUpdate,
    F_httpFlush,
    F_ippLength,
    F_ippWrite,
    F_ippRead,
    F_cupsGetDests2,
    F_cupsSetDests2,
    F_ippSetState,
    F_httpRead2,
    F_ippReadIO,
    F_ippGetRange,
    F_cupsAddDest,
    F_cupsUser,
    F_cupsFileOpen,
    F_cupsFileGetConf,
    F_cupsFileClose,
    F_COUNT
};

// Library names of the slots above, same order.
const char* const function_names[F_COUNT] = {
    "cupsDoFileRequest", "cupsEncryption",     "cupsGetPPD",        "cupsGetDest",
    "cupsGetDests",      "cupsSetDests",       "cupsFreeOptions",   "cupsGetOption",
    "cupsAddOption",     "cupsParseOptions",   "cupsServer",        "httpConnectEncrypt",
    "httpClose",         "ippDelete",          "ippFindAttribute",  "ippNew",
    "ippPort",           "ippAddString",       "ippAddInteger",     "ippAddBoolean",
    "ippAddStrings",     "cupsLangEncoding",   "cupsLangGet",       "ippSetOperation",
    "ippSetRequestId",   "ippGetStatusCode",   "ippFirstAttribute", "ippNextAttribute",
    "ippGetName",        "ippGetGroupTag",     "ippGetValueTag",    "ippGetCount",
    "ippGetString",      "ippGetInteger",      "ippGetBoolean",     "cupsLastErrorString",
    "cupsFreeDests",     "cupsSetPasswordCB2", "cupsSetServer",      "httpSetTimeout",
    "httpGetFd",         "httpReconnect2",     "httpClearFields",   "httpSetField",
    "httpSetLength",     "httpPost",           "httpUpdate",        "httpFlush",
    "ippLength",         "ippWrite",           "ippRead",           "cupsGetDests2",
    "cupsSetDests2",     "ippSetState",        "httpRead2",         "ippReadIO",
    "ippGetRange",       "cupsAddDest",        "cupsUser",          "cupsFileOpen",
    "cupsFileGetConf",   "cupsFileClose",
};

// File names tried by load_libcups, first match wins.
const char* const library_names[] = {
    "libcups.so.2",          "libcups.so",
    "/usr/lib/libcups.so",   "/usr/lib/libcups.so.2",
    "/usr/lib32/libcups.so", "/usr/lib32/libcups.so.2",
};

void* library_handle = nullptr;
int load_count = 0;
void* functions[F_COUNT];

// Pointer of one function, typed by the caller.
template <typename F> F fn(cups_function slot) {
    return reinterpret_cast<F>(functions[slot]);
}

// Closes the handle and clears every function pointer. The library is
// opened with RTLD_NODELETE, so dlclose leaves it mapped: libcups keeps
// per-thread state whose key destructor and caches would otherwise point
// into unmapped memory. Nothing of this program reaches it after the close.
void forget_library() {
    libcups_loaded = 0;
    for (void*& f : functions)
        f = nullptr;
    if (library_handle)
        dlclose(library_handle);
    library_handle = nullptr;
    load_count = 0;
}

// libcups asks for a password on the terminal when the server wants one;
// these programs have no terminal to ask on, so the answer is always none.
const char* no_password(const char*, cups_http*, const char*, const char*, void*) {
    return nullptr;
}

} // namespace

int load_libcups_from(const char* const* names, int count) {
    if (libcups_loaded) {
        ++load_count;
        return 0;
    }
    forget_library(); // a handle left over from a failed load
    for (int i = 0; i < count && !library_handle; ++i)
        library_handle = dlopen(names[i], RTLD_NOW | RTLD_NODELETE);
    if (!library_handle) {
        os_object->printerror("could not open cups library");
        return 1;
    }
    dlerror();
    for (int i = 0; i < F_COUNT; ++i) {
        functions[i] = dlsym(library_handle, function_names[i]);
        if (!functions[i] || dlerror() != nullptr) {
            // A library without every function is no library: nothing of it
            // stays reachable.
            forget_library();
            return 1;
        }
    }
    libcups_loaded = 1;
    load_count = 1;
    // The library stays mapped after a close (see forget_library) and keeps
    // the server it used then: take the server from the environment again.
    fn<void (*)(const char*)>(F_cupsSetServer)(nullptr);
    libcups::cupsSetPasswordCB2(no_password, nullptr);
    return 0;
}

int load_libcups() {
    return load_libcups_from(library_names, sizeof library_names / sizeof library_names[0]);
}

void unload_libcups() {
    if (load_count > 1) {
        --load_count;
        return;
    }
    forget_library();
}

namespace libcups {

// Each wrapper: nothing is called while the library is not bound.
#define GJ_CUPS_CALL(name, type, ...)                                                              \
    (libcups_loaded ? fn<type>(F_##name)(__VA_ARGS__) : decltype(fn<type>(F_##name)(__VA_ARGS__))())
#define GJ_CUPS_VOID(name, type, ...)                                                              \
    do {                                                                                           \
        if (libcups_loaded)                                                                        \
            fn<type>(F_##name)(__VA_ARGS__);                                                       \
    } while (0)

cups_ipp* cupsDoFileRequest(cups_http* http, cups_ipp* request, const char* resource,
                            const char* filename) {
    using type = cups_ipp* (*)(cups_http*, cups_ipp*, const char*, const char*);
    return GJ_CUPS_CALL(cupsDoFileRequest, type, http, request, resource, filename);
}
int cupsEncryption() {
    return GJ_CUPS_CALL(cupsEncryption, int (*)());
}
const char* cupsGetPPD(const char* name) {
    return GJ_CUPS_CALL(cupsGetPPD, const char* (*)(const char*), name);
}
cups_dest* cupsGetDest(const char* name, const char* instance, int num_dests, cups_dest* dests) {
    using type = cups_dest* (*)(const char*, const char*, int, cups_dest*);
    return GJ_CUPS_CALL(cupsGetDest, type, name, instance, num_dests, dests);
}
int cupsGetDests(cups_dest** dests) {
    if (!libcups_loaded) {
        if (dests)
            *dests = nullptr;
        return 0;
    }
    return fn<int (*)(cups_dest**)>(F_cupsGetDests)(dests);
}
void cupsSetDests(int num_dests, cups_dest* dests) {
    GJ_CUPS_VOID(cupsSetDests, void (*)(int, cups_dest*), num_dests, dests);
}
void cupsFreeOptions(int num_options, cups_option* options) {
    GJ_CUPS_VOID(cupsFreeOptions, void (*)(int, cups_option*), num_options, options);
}
const char* cupsGetOption(const char* name, int num_options, cups_option* options) {
    using type = const char* (*)(const char*, int, cups_option*);
    return GJ_CUPS_CALL(cupsGetOption, type, name, num_options, options);
}
int cupsAddOption(const char* name, const char* value, int num_options, cups_option** options) {
    using type = int (*)(const char*, const char*, int, cups_option**);
    return GJ_CUPS_CALL(cupsAddOption, type, name, value, num_options, options);
}
int cupsParseOptions(const char* arg, int num_options, cups_option** options) {
    using type = int (*)(const char*, int, cups_option**);
    return GJ_CUPS_CALL(cupsParseOptions, type, arg, num_options, options);
}
const char* cupsServer() {
    return GJ_CUPS_CALL(cupsServer, const char* (*)());
}
cups_http* httpConnectEncrypt(const char* host, int port, int encryption) {
    using type = cups_http* (*)(const char*, int, int);
    return GJ_CUPS_CALL(httpConnectEncrypt, type, host, port, encryption);
}
void httpClose(cups_http* http) {
    GJ_CUPS_VOID(httpClose, void (*)(cups_http*), http);
}
void ippDelete(cups_ipp* ipp) {
    GJ_CUPS_VOID(ippDelete, void (*)(cups_ipp*), ipp);
}
cups_ipp_attr* ippFindAttribute(cups_ipp* ipp, const char* name, int value_tag) {
    using type = cups_ipp_attr* (*)(cups_ipp*, const char*, int);
    return GJ_CUPS_CALL(ippFindAttribute, type, ipp, name, value_tag);
}
cups_ipp* ippNew() {
    return GJ_CUPS_CALL(ippNew, cups_ipp * (*)());
}
int ippPort() {
    return GJ_CUPS_CALL(ippPort, int (*)());
}
cups_ipp_attr* ippAddString(cups_ipp* ipp, int group, int value_tag, const char* name,
                            const char* language, const char* value) {
    using type = cups_ipp_attr* (*)(cups_ipp*, int, int, const char*, const char*, const char*);
    return GJ_CUPS_CALL(ippAddString, type, ipp, group, value_tag, name, language, value);
}
cups_ipp_attr* ippAddInteger(cups_ipp* ipp, int group, int value_tag, const char* name, int value) {
    using type = cups_ipp_attr* (*)(cups_ipp*, int, int, const char*, int);
    return GJ_CUPS_CALL(ippAddInteger, type, ipp, group, value_tag, name, value);
}
cups_ipp_attr* ippAddBoolean(cups_ipp* ipp, int group, const char* name, char value) {
    using type = cups_ipp_attr* (*)(cups_ipp*, int, const char*, char);
    return GJ_CUPS_CALL(ippAddBoolean, type, ipp, group, name, value);
}
cups_ipp_attr* ippAddStrings(cups_ipp* ipp, int group, int value_tag, const char* name,
                             int num_values, const char* language, const char* const* values) {
    using type =
        cups_ipp_attr* (*)(cups_ipp*, int, int, const char*, int, const char*, const char* const*);
    return GJ_CUPS_CALL(ippAddStrings, type, ipp, group, value_tag, name, num_values, language,
                        values);
}
const char* cupsLangEncoding(cups_lang* lang) {
    return GJ_CUPS_CALL(cupsLangEncoding, const char* (*)(cups_lang*), lang);
}
cups_lang* cupsLangGet(const char* language) {
    return GJ_CUPS_CALL(cupsLangGet, cups_lang * (*)(const char*), language);
}
int ippSetOperation(cups_ipp* ipp, int operation) {
    return GJ_CUPS_CALL(ippSetOperation, int (*)(cups_ipp*, int), ipp, operation);
}
int ippSetRequestId(cups_ipp* ipp, int request_id) {
    return GJ_CUPS_CALL(ippSetRequestId, int (*)(cups_ipp*, int), ipp, request_id);
}
int ippGetStatusCode(cups_ipp* ipp) {
    return GJ_CUPS_CALL(ippGetStatusCode, int (*)(cups_ipp*), ipp);
}
cups_ipp_attr* ippFirstAttribute(cups_ipp* ipp) {
    return GJ_CUPS_CALL(ippFirstAttribute, cups_ipp_attr * (*)(cups_ipp*), ipp);
}
cups_ipp_attr* ippNextAttribute(cups_ipp* ipp) {
    return GJ_CUPS_CALL(ippNextAttribute, cups_ipp_attr * (*)(cups_ipp*), ipp);
}
const char* ippGetName(cups_ipp_attr* attr) {
    return GJ_CUPS_CALL(ippGetName, const char* (*)(cups_ipp_attr*), attr);
}
int ippGetGroupTag(cups_ipp_attr* attr) {
    return GJ_CUPS_CALL(ippGetGroupTag, int (*)(cups_ipp_attr*), attr);
}
int ippGetValueTag(cups_ipp_attr* attr) {
    return GJ_CUPS_CALL(ippGetValueTag, int (*)(cups_ipp_attr*), attr);
}
int ippGetCount(cups_ipp_attr* attr) {
    return GJ_CUPS_CALL(ippGetCount, int (*)(cups_ipp_attr*), attr);
}
const char* ippGetString(cups_ipp_attr* attr, int element, const char** language) {
    using type = const char* (*)(cups_ipp_attr*, int, const char**);
    return GJ_CUPS_CALL(ippGetString, type, attr, element, language);
}
int ippGetInteger(cups_ipp_attr* attr, int element) {
    return GJ_CUPS_CALL(ippGetInteger, int (*)(cups_ipp_attr*, int), attr, element);
}
int ippGetBoolean(cups_ipp_attr* attr, int element) {
    return GJ_CUPS_CALL(ippGetBoolean, int (*)(cups_ipp_attr*, int), attr, element);
}
const char* cupsLastErrorString() {
    return GJ_CUPS_CALL(cupsLastErrorString, const char* (*)());
}
void cupsFreeDests(int num_dests, cups_dest* dests) {
    GJ_CUPS_VOID(cupsFreeDests, void (*)(int, cups_dest*), num_dests, dests);
}
void cupsSetPasswordCB2(cups_password_cb callback, void* user_data) {
    GJ_CUPS_VOID(cupsSetPasswordCB2, void (*)(cups_password_cb, void*), callback, user_data);
}

void httpSetTimeout(cups_http* http, double timeout, cups_timeout_cb callback, void* user_data) {
    using type = void (*)(cups_http*, double, cups_timeout_cb, void*);
    GJ_CUPS_VOID(httpSetTimeout, type, http, timeout, callback, user_data);
}
int httpGetFd(cups_http* http) {
    if (!libcups_loaded)
        return -1;
    return fn<int (*)(cups_http*)>(F_httpGetFd)(http);
}
int httpReconnect2(cups_http* http, int msec, int* cancel) {
    if (!libcups_loaded)
        return -1;
    return fn<int (*)(cups_http*, int, int*)>(F_httpReconnect2)(http, msec, cancel);
}
void httpClearFields(cups_http* http) {
    GJ_CUPS_VOID(httpClearFields, void (*)(cups_http*), http);
}
void httpSetField(cups_http* http, int field, const char* value) {
    GJ_CUPS_VOID(httpSetField, void (*)(cups_http*, int, const char*), http, field, value);
}
void httpSetLength(cups_http* http, size_t length) {
    GJ_CUPS_VOID(httpSetLength, void (*)(cups_http*, size_t), http, length);
}
int httpPost(cups_http* http, const char* uri) {
    if (!libcups_loaded)
        return -1;
    return fn<int (*)(cups_http*, const char*)>(F_httpPost)(http, uri);
}
int httpUpdate(cups_http* http) {
    if (!libcups_loaded)
        return -1;
    return fn<int (*)(cups_http*)>(F_httpUpdate)(http);
}
int httpFlush(cups_http* http) {
    return GJ_CUPS_CALL(httpFlush, int (*)(cups_http*), http);
}
size_t ippLength(cups_ipp* ipp) {
    return GJ_CUPS_CALL(ippLength, size_t (*)(cups_ipp*), ipp);
}
int ippWrite(cups_http* http, cups_ipp* ipp) {
    if (!libcups_loaded)
        return -1;
    return fn<int (*)(cups_http*, cups_ipp*)>(F_ippWrite)(http, ipp);
}
int ippRead(cups_http* http, cups_ipp* ipp) {
    if (!libcups_loaded)
        return -1;
    return fn<int (*)(cups_http*, cups_ipp*)>(F_ippRead)(http, ipp);
}
int ippSetState(cups_ipp* ipp, int state) {
    return GJ_CUPS_CALL(ippSetState, int (*)(cups_ipp*, int), ipp, state);
}
int cupsGetDests2(cups_http* http, cups_dest** dests) {
    if (!libcups_loaded) {
        if (dests)
            *dests = nullptr;
        return 0;
    }
    return fn<int (*)(cups_http*, cups_dest**)>(F_cupsGetDests2)(http, dests);
}
int cupsSetDests2(cups_http* http, int num_dests, cups_dest* dests) {
    if (!libcups_loaded)
        return -1;
    return fn<int (*)(cups_http*, int, cups_dest*)>(F_cupsSetDests2)(http, num_dests, dests);
}

long httpRead2(cups_http* http, char* buffer, size_t length) {
    using type = long (*)(cups_http*, char*, size_t);
    return GJ_CUPS_CALL(httpRead2, type, http, buffer, length);
}
int ippReadIO(void* source, cups_ipp_read_cb callback, int blocking, cups_ipp* parent,
              cups_ipp* ipp) {
    using type = int (*)(void*, cups_ipp_read_cb, int, cups_ipp*, cups_ipp*);
    return GJ_CUPS_CALL(ippReadIO, type, source, callback, blocking, parent, ipp);
}
int ippGetRange(cups_ipp_attr* attr, int element, int* upper) {
    using type = int (*)(cups_ipp_attr*, int, int*);
    return GJ_CUPS_CALL(ippGetRange, type, attr, element, upper);
}
int cupsAddDest(const char* name, const char* instance, int num_dests, cups_dest** dests) {
    using type = int (*)(const char*, const char*, int, cups_dest**);
    return GJ_CUPS_CALL(cupsAddDest, type, name, instance, num_dests, dests);
}
const char* cupsUser() {
    return GJ_CUPS_CALL(cupsUser, const char* (*)());
}
cups_file* cupsFileOpen(const char* filename, const char* mode) {
    using type = cups_file* (*)(const char*, const char*);
    return GJ_CUPS_CALL(cupsFileOpen, type, filename, mode);
}
char* cupsFileGetConf(cups_file* file, char* buffer, size_t size, char** value, int* line) {
    using type = char* (*)(cups_file*, char*, size_t, char**, int*);
    return GJ_CUPS_CALL(cupsFileGetConf, type, file, buffer, size, value, line);
}
int cupsFileClose(cups_file* file) {
    return GJ_CUPS_CALL(cupsFileClose, int (*)(cups_file*), file);
}

#undef GJ_CUPS_CALL
#undef GJ_CUPS_VOID

} // namespace libcups

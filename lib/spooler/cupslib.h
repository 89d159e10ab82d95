// Run-time binding of the CUPS client library (libcups.so.2).
//
// Neither program links against the library: it is opened with dlopen when
// the CUPS spooler opens and every function is reached through one wrapper
// below. When the library cannot be opened, or lacks any of the functions,
// every wrapper does nothing and returns 0 or null, so the programs run on a
// system without CUPS (the CUPS spooler then reports ERR_NO_CUPS).
//
// The wrappers live in namespace libcups so that their names never clash
// with the library's own symbols when another part of the process (a GTK
// print backend, say) has the library loaded too.
#pragma once
#include <cstddef>

// Opaque handles of the library.
struct cups_http;     // a server connection (http_t)
struct cups_ipp;      // a request or response (ipp_t)
struct cups_ipp_attr; // one attribute of a request or response
struct cups_file;     // a file of the library's own reader (cups_file_t)

// The reader that ippReadIO takes its bytes from (ipp_iocb_t): the bytes
// given, 0 at the end, negative on an error.
typedef long (*cups_ipp_read_cb)(void* context, unsigned char* buffer, size_t bytes);

// One "name=value" option (the library's public cups_option_t).
struct cups_option {
    char* name;
    char* value;
};

// One destination of the user's list (the library's public cups_dest_t).
struct cups_dest {
    char* name;
    char* instance;
    int is_default;
    int num_options;
    cups_option* options;
};

// The leading fields of the library's public language record (cups_lang_t).
// Records are only ever handed out by the library; never allocate one.
struct cups_lang {
    cups_lang* next;
    int used;
    int encoding;
    char language[16];
};

// Password callback of cupsSetPasswordCB2.
typedef const char* (*cups_password_cb)(const char* prompt, cups_http* http, const char* method,
                                        const char* resource, void* user_data);

// Time-out callback of httpSetTimeout: nonzero to go on waiting.
typedef int (*cups_timeout_cb)(cups_http* http, void* user_data);

// 1 once the library was opened and every function resolved; back to 0 when
// the library is unloaded, so no wrapper can reach a closed library.
extern int libcups_loaded;

// Opens and binds the library, trying the usual names in order. 0 when it is
// loaded and bound, 1 otherwise ("could not open cups library" is logged when
// no file opens; a missing function is not logged here).
int load_libcups();
// As load_libcups with the caller's list of names (tests use one that does
// not exist).
int load_libcups_from(const char* const* names, int count);
// Closes the library and forgets every function pointer. Loads are counted:
// the library is closed when the last user unloads it.
void unload_libcups();

namespace libcups {

// The functions the spooler code uses, with the library's arguments and
// results. While libcups_loaded is 0 each returns 0 / null and calls nothing.
cups_ipp* cupsDoFileRequest(cups_http* http, cups_ipp* request, const char* resource,
                            const char* filename);
int cupsEncryption();
const char* cupsGetPPD(const char* name);
cups_dest* cupsGetDest(const char* name, const char* instance, int num_dests, cups_dest* dests);
int cupsGetDests(cups_dest** dests);
void cupsSetDests(int num_dests, cups_dest* dests);
void cupsFreeOptions(int num_options, cups_option* options);
const char* cupsGetOption(const char* name, int num_options, cups_option* options);
int cupsAddOption(const char* name, const char* value, int num_options, cups_option** options);
int cupsParseOptions(const char* arg, int num_options, cups_option** options);
const char* cupsServer();
cups_http* httpConnectEncrypt(const char* host, int port, int encryption);
void httpClose(cups_http* http);
void ippDelete(cups_ipp* ipp);
cups_ipp_attr* ippFindAttribute(cups_ipp* ipp, const char* name, int value_tag);
cups_ipp* ippNew();
int ippPort();
cups_ipp_attr* ippAddString(cups_ipp* ipp, int group, int value_tag, const char* name,
                            const char* language, const char* value);
cups_ipp_attr* ippAddInteger(cups_ipp* ipp, int group, int value_tag, const char* name, int value);
cups_ipp_attr* ippAddBoolean(cups_ipp* ipp, int group, const char* name, char value);
cups_ipp_attr* ippAddStrings(cups_ipp* ipp, int group, int value_tag, const char* name,
                             int num_values, const char* language, const char* const* values);
const char* cupsLangEncoding(cups_lang* lang);
cups_lang* cupsLangGet(const char* language);

// Needed besides the above to build valid requests (a request from ippNew
// has operation 0 and request id 0), to read responses (ipp_t is opaque),
// to free destination lists and to keep libcups from prompting on the
// terminal.
int ippSetOperation(cups_ipp* ipp, int operation);
int ippSetRequestId(cups_ipp* ipp, int request_id);
int ippGetStatusCode(cups_ipp* ipp);
cups_ipp_attr* ippFirstAttribute(cups_ipp* ipp);
cups_ipp_attr* ippNextAttribute(cups_ipp* ipp);
const char* ippGetName(cups_ipp_attr* attr);
int ippGetGroupTag(cups_ipp_attr* attr);
int ippGetValueTag(cups_ipp_attr* attr);
int ippGetCount(cups_ipp_attr* attr);
const char* ippGetString(cups_ipp_attr* attr, int element, const char** language);
int ippGetInteger(cups_ipp_attr* attr, int element);
int ippGetBoolean(cups_ipp_attr* attr, int element);
const char* cupsLastErrorString();
void cupsFreeDests(int num_dests, cups_dest* dests);
void cupsSetPasswordCB2(cups_password_cb callback, void* user_data);

// Bounded waits: the connection's time-out for every wait on the server
// (seconds; the callback decides whether to go on waiting), its socket and
// a fresh socket for it. Without the library the descriptor is -1 and the
// reconnect fails (-1).
void httpSetTimeout(cups_http* http, double timeout, cups_timeout_cb callback, void* user_data);
int httpGetFd(cups_http* http);
int httpReconnect2(cups_http* http, int msec, int* cancel);
// One request written and read step by step (the status reads send their
// request this way: the library's own request functions wait a further
// second for an interim answer that a server which does not answer never
// sends). Fields are the library's http_field_t values, results of
// httpPost 0 on success, of httpUpdate the HTTP status, of ippWrite and
// ippRead the ipp_state_t.
void httpClearFields(cups_http* http);
void httpSetField(cups_http* http, int field, const char* value);
void httpSetLength(cups_http* http, size_t length);
int httpPost(cups_http* http, const char* uri);
int httpUpdate(cups_http* http);
int httpFlush(cups_http* http);
size_t ippLength(cups_ipp* ipp);
int ippWrite(cups_http* http, cups_ipp* ipp);
int ippRead(cups_http* http, cups_ipp* ipp);
int ippSetState(cups_ipp* ipp, int state);
// The destination list read and written over the caller's connection (so
// its time-out holds for them).
int cupsGetDests2(cups_http* http, cups_dest** dests);
int cupsSetDests2(cups_http* http, int num_dests, cups_dest* dests);

// A response body read in large pieces (httpRead2: bytes read, 0 at its
// end, negative on an error) and parsed from memory (ippReadIO: the
// ipp_state_t); range values; destination lists built here; the user the
// library sends requests as; the library's reader of its own option files.
long httpRead2(cups_http* http, char* buffer, size_t length);
int ippReadIO(void* source, cups_ipp_read_cb callback, int blocking, cups_ipp* parent,
              cups_ipp* ipp);
int ippGetRange(cups_ipp_attr* attr, int element, int* upper);
int cupsAddDest(const char* name, const char* instance, int num_dests, cups_dest** dests);
const char* cupsUser();
cups_file* cupsFileOpen(const char* filename, const char* mode);
char* cupsFileGetConf(cups_file* file, char* buffer, size_t size, char** value, int* line);
int cupsFileClose(cups_file* file);

} // namespace libcups

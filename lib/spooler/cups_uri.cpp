// Device URIs of configurations and printer URIs of queues.
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/support.h"
#include "settings/config.h"
#include "spooler/cups.h"
#include "spooler/ipp_request.h"

namespace {

bool begins_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

void cups_class::device_uri_of(const config_class& c, char* buffer) {
    std::string uri;
    switch (c.port) {
    case PORT_DEVICE:
        if (begins_with(c.devicename, "/dev/lp")) {
            uri = std::string("parallel:") + c.devicename;
        } else if (begins_with(c.devicename, "/dev/usb")) {
            uri = std::string("usb:") + c.devicename;
        } else if (c.devicename[0] == '/') {
            // Any other device node (a serial line, a pty) goes through the
            // serial backend: a bare path is no URI, the server would keep it
            // and fail every job on it.
            uri = std::string("serial:") + c.devicename;
        } else {
            for (const char* p = c.devicename; *p; ++p) {
                if (*p == ' ')
                    uri += "%20";
                else
                    uri += *p;
            }
        }
        break;
    case PORT_FILE:
        uri = std::string("file:") + c.filename;
        break;
    case PORT_REMOTE:
        uri = std::string("lpd://") + c.remoteserver + "/" + c.remoteprinter;
        break;
    case PORT_SMB:
        uri = "smb://";
        if (c.remoteuser[0]) {
            uri += uri_percent_encode(c.remoteuser);
            if (c.remotepassword[0])
                uri += ":" + uri_percent_encode(c.remotepassword);
            uri += "@";
        }
        if (c.remoteworkgroup[0])
            uri += std::string(c.remoteworkgroup) + "/";
        uri += std::string(c.remoteserver) + "/" + c.remoteprinter;
        break;
    case PORT_NCP:
        uri = "file:/dev/null";
        break;
    case PORT_SOCKET:
        uri = std::string("socket://") + c.remoteserver + ":" + c.remotesocket;
        break;
    case PORT_IPP:
        uri = std::string("ipp://") + c.remoteserver + "/" + c.remoteprinter;
        break;
    case PORT_URI:
        uri = c.remoteuri;
        break;
    default:
        return; // unknown connection type: the buffer stays as it is
    }
    support_class::strncpy(buffer, uri.c_str(), CUPS_URI_SIZE);
}

const char* cups_class::node_backend(int port, const char* device) {
    if (port != PORT_DEVICE || !device)
        return nullptr;
    if (begins_with(device, "/dev/lp"))
        return "parallel";
    if (begins_with(device, "/dev/usb"))
        return "usb";
    if (device[0] == '/')
        return "serial";
    return nullptr;
}

bool cups_class::uri_has_credentials(const char* uri) {
    // "scheme://user[:password]@host...": an "@" in the authority part.
    const char* p = uri ? std::strstr(uri, "://") : nullptr;
    if (!p)
        return false;
    p += 3;
    size_t authority = std::strcspn(p, "/?#");
    const char* at = static_cast<const char*>(std::memchr(p, '@', authority));
    return at != nullptr;
}

bool cups_class::text_quotes_credentials(const char* text, const char* uri) {
    const char* p = uri ? std::strstr(uri, "://") : nullptr;
    if (!p || !text)
        return false;
    p += 3;
    size_t authority = std::strcspn(p, "/?#");
    const char* at = static_cast<const char*>(std::memchr(p, '@', authority));
    if (!at || at == p)
        return false;
    // The user and password as sent, and the password alone.
    const std::string userinfo(p, at);
    if (std::strstr(text, userinfo.c_str()))
        return true;
    size_t colon = userinfo.find(':');
    return colon != std::string::npos && colon + 1 < userinfo.size() &&
           std::strstr(text, userinfo.c_str() + colon + 1) != nullptr;
}

std::string cups_class::printer_uri(const char* queue) {
    return ipp_printer_uri(queue);
}

// port_class: device nodes, the IEEE 1284 device ID and usb:// lookup.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "drivers/port.h"
#include "foundation/os.h"
#include "foundation/support.h"

// LPIOC_GET_DEVICE_ID(1024) of the Linux USB printer driver: read, 'P', 1.
#define GJ_LPIOC_GET_DEVICE_ID_1024 0x84005001UL

namespace {

port_device_access system_access;
port_device_access* current_access = &system_access;

// Value of one IEEE 1284 key ("DES:") in an ID text; the key must start the
// text or follow a ";". Empty when missing.
std::string id_field(const char* id, const char* key) {
    size_t klen = strlen(key);
    const char* p = id;
    while (*p) {
        while (*p == ' ')
            p++;
        if (support_class::strnicmp(p, key, (int)klen) == 0) {
            const char* v = p + klen;
            const char* end = strchr(v, ';');
            return end ? std::string(v, (size_t)(end - v)) : std::string(v);
        }
        const char* semi = strchr(p, ';');
        if (!semi)
            break;
        p = semi + 1;
    }
    return std::string();
}

// "usb://make/model?serial=...", each part percent-decoded.
struct usb_uri {
    std::string make, model, serial;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Every "%XX" escape turned into its byte; an escape that is incomplete or
// would give a NUL is kept as it stands. At most 255 characters.
std::string percent_decoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size() && out.size() < 255;) {
        const bool escape = text[i] == '%' && i + 2 < text.size();
        int hi = escape ? hex_digit(text[i + 1]) : -1;
        int lo = escape ? hex_digit(text[i + 2]) : -1;
        if (hi >= 0 && lo >= 0 && (hi | lo) != 0) {
            out += (char)(hi * 16 + lo);
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// The URI is split at its "/", "?" and "&" first and each part decoded
// after, so that an escaped "/" or "?" inside a model name stays part of it.
usb_uri parse_usb_uri(const char* uri) {
    usb_uri u;
    std::string rest(uri + 6); // after "usb://"
    size_t q = rest.find('?');
    std::string query = q == std::string::npos ? std::string() : rest.substr(q + 1);
    if (q != std::string::npos)
        rest.resize(q);
    size_t slash = rest.find('/');
    if (slash == std::string::npos) {
        u.make = u.model = percent_decoded(rest);
    } else {
        u.make = percent_decoded(rest.substr(0, slash));
        u.model = percent_decoded(rest.substr(slash + 1));
    }
    for (size_t at = 0; at <= query.size();) {
        size_t amp = query.find('&', at);
        std::string pair =
            query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        if (pair.compare(0, 7, "serial=") == 0)
            u.serial = percent_decoded(pair.substr(7));
        if (amp == std::string::npos)
            break;
        at = amp + 1;
    }
    return u;
}

// The device's make and model as a device ID gives them: from its
// description ("DES:" or "DESCRIPTION:", make before the first blank),
// else, for a device that gives none, from its manufacturer and model
// fields ("MFG:"/"MANUFACTURER:", "MDL:"/"MODEL:"), as the URIs of such
// devices are made of them. The make "Hewlett-Packard" reads as "HP".
void id_make_model(const char* id, std::string* make, std::string* model) {
    std::string des = id_field(id, "DES:");
    if (des.empty())
        des = id_field(id, "DESCRIPTION:");
    if (!des.empty()) {
        size_t blank = des.find(' ');
        *make = blank == std::string::npos ? des : des.substr(0, blank);
        *model = blank == std::string::npos ? std::string() : des.substr(blank + 1);
    } else {
        *make = id_field(id, "MFG:");
        if (make->empty())
            *make = id_field(id, "MANUFACTURER:");
        *model = id_field(id, "MDL:");
        if (model->empty())
            *model = id_field(id, "MODEL:");
        // A model field that repeats the make in front of the model.
        if (!make->empty() && model->size() > make->size() &&
            support_class::strnicmp(model->c_str(), make->c_str(), (int)make->size()) == 0 &&
            (*model)[make->size()] == ' ')
            model->erase(0, make->size() + 1);
    }
    if (support_class::stricmp(make->c_str(), "Hewlett-Packard") == 0)
        *make = "HP";
}

// Whether a device ID names the device of the URI.
bool id_matches(const char* id, const usb_uri& uri) {
    std::string make, model;
    id_make_model(id, &make, &model);
    if (model.empty() || support_class::stricmp(make.c_str(), uri.make.c_str()) != 0 ||
        support_class::stricmp(model.c_str(), uri.model.c_str()) != 0)
        return false;
    // Two printers of one model are told apart by serial number when both
    // the URI and the device give one; devices report serial numbers in
    // either case.
    if (!uri.serial.empty()) {
        std::string sern = id_field(id, "SERN:");
        if (sern.empty())
            sern = id_field(id, "SERIALNUMBER:");
        if (!sern.empty() && support_class::stricmp(sern.c_str(), uri.serial.c_str()) != 0)
            return false;
    }
    return true;
}

} // namespace

FILE* port_device_access::open_node(const char* path) {
    int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, "r+b");
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    return f;
}

int port_device_access::device_id(int fd, unsigned char* buffer1024) {
    return ioctl(fd, GJ_LPIOC_GET_DEVICE_ID_1024, buffer1024) < 0 ? -1 : 0;
}

std::vector<std::string> port_device_access::usb_nodes() {
    std::vector<std::string> nodes;
    for (int i = 0; i < 8; i++)
        nodes.push_back("/dev/usb/lp" + std::to_string(i));
    for (int i = 0; i < 8; i++)
        nodes.push_back("/dev/usblp" + std::to_string(i));
    return nodes;
}

void port_class::set_device_access(port_device_access* access) {
    current_access = access ? access : &system_access;
}

port_device_access* port_class::device_access() {
    return current_access;
}

int port_class::read_idstring(char* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    int fd = pass_fd(0);
    unsigned char raw[1024];
    memset(raw, 0, sizeof raw);
    if (fd < 0 || current_access->device_id(fd, raw) != 0) {
        os_object->printlogfile("port::read_idstring: error doing ioctl: %s",
                                strerror(fd < 0 ? EBADF : errno));
        return 0;
    }
    int length = (raw[0] << 8) | raw[1];
    if (length > 1023)
        length = 1023;
    if (length < 2)
        return 0;
    int text = length - 2;
    if (text > size - 1)
        text = size - 1;
    memcpy(buffer, raw + 2, (size_t)text);
    buffer[text] = 0;
    return (int)strlen(buffer);
}

FILE* port_class::open_device(const char* path_or_uri) {
    if (!path_or_uri || !*path_or_uri)
        return nullptr;
    if (strncmp(path_or_uri, "usb://", 6) != 0) {
        // A local port is a device: a regular file (or anything else) given
        // as its name is never written over; files are reached only through
        // the File connection.
        FILE* f = current_access->open_node(path_or_uri);
        struct stat st;
        if (f && (fstat(fileno(f), &st) != 0 || !S_ISCHR(st.st_mode))) {
            os_object->printerror("port_class::open_device: not a character device: %s",
                                  path_or_uri);
            fclose(f);
            return nullptr;
        }
        return f;
    }
    usb_uri uri = parse_usb_uri(path_or_uri);
    for (const std::string& node : current_access->usb_nodes()) {
        FILE* f = current_access->open_node(node.c_str());
        if (!f)
            continue;
        port_class probe;
        char id[1024];
        bool match = false;
        if (probe.open(f) == 0 && probe.read_idstring(id, sizeof id) > 0)
            match = id_matches(id, uri);
        probe.close();
        if (match)
            return f;
        fclose(f);
    }
    return nullptr;
}

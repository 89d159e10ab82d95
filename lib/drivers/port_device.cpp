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

// "usb://make/model?serial=..." with "%20" turned into blanks.
struct usb_uri {
    std::string make, model, serial;
};

usb_uri parse_usb_uri(const char* uri) {
    char decoded[256];
    int n = 0;
    for (const char* p = uri; *p && n < 255;) {
        if (strncmp(p, "%20", 3) == 0) {
            decoded[n++] = ' ';
            p += 3;
        } else {
            decoded[n++] = *p++;
        }
    }
    decoded[n] = 0;
    usb_uri u;
    std::string rest(decoded + 6); // after "usb://"
    size_t q = rest.find('?');
    std::string query = q == std::string::npos ? std::string() : rest.substr(q + 1);
    if (q != std::string::npos)
        rest.resize(q);
    size_t slash = rest.find('/');
    if (slash == std::string::npos) {
        u.make = u.model = rest;
    } else {
        u.make = rest.substr(0, slash);
        u.model = rest.substr(slash + 1);
    }
    size_t s = query.find("serial=");
    if (s != std::string::npos && (s == 0 || query[s - 1] == '&')) {
        u.serial = query.substr(s + 7);
        size_t amp = u.serial.find('&');
        if (amp != std::string::npos)
            u.serial.resize(amp);
    }
    return u;
}

// Whether a device ID names the device of the URI.
bool id_matches(const char* id, const usb_uri& uri) {
    std::string des = id_field(id, "DES:");
    if (des.empty())
        des = id_field(id, "DESCRIPTION:");
    std::string make, model;
    size_t blank = des.find(' ');
    if (blank == std::string::npos) {
        make = des;
    } else {
        make = des.substr(0, blank);
        model = des.substr(blank + 1);
    }
    if (support_class::stricmp(make.c_str(), "Hewlett-Packard") == 0)
        make = "HP";
    if (support_class::stricmp(make.c_str(), uri.make.c_str()) != 0 ||
        support_class::stricmp(model.c_str(), uri.model.c_str()) != 0)
        return false;
    // Two printers of one model are told apart by serial number when both
    // the URI and the device give one.
    if (!uri.serial.empty()) {
        std::string sern = id_field(id, "SERN:");
        if (sern.empty())
            sern = id_field(id, "SERIALNUMBER:");
        if (!sern.empty() && sern != uri.serial)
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
        os_object->printlog("port::read_idstring: error doing ioctl: %s",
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

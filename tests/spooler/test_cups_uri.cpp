// Device URIs built from a configuration's connection settings, and the
// printer URIs of queue names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/support.h"
#include "settings/config.h"
#include "spooler/cups.h"

namespace {

struct uri_case {
    const char* label;
    int port;
    const char* devicename;
    const char* filename;
    const char* server;
    const char* printer;
    const char* user;
    const char* password;
    const char* workgroup;
    const char* socket;
    const char* remoteuri;
    const char* expected;
};

const uri_case uri_cases[] = {
    {"parallel", PORT_DEVICE, "/dev/lp0", "", "", "", "", "", "", "", "", "parallel:/dev/lp0"},
    {"usb node", PORT_DEVICE, "/dev/usb/lp0", "", "", "", "", "", "", "", "", "usb:/dev/usb/lp0"},
    {"other device node", PORT_DEVICE, "/srv/gj/ttyS0", "", "", "", "", "", "", "", "",
     "serial:/srv/gj/ttyS0"},
    {"other device with blanks", PORT_DEVICE, "usb://Maker/My Model 2", "", "", "", "", "", "", "",
     "", "usb://Maker/My%20Model%202"},
    {"file", PORT_FILE, "", "/tmp/out.prn", "", "", "", "", "", "", "", "file:/tmp/out.prn"},
    {"lpd", PORT_REMOTE, "", "", "host", "queue", "", "", "", "", "", "lpd://host/queue"},
    {"smb plain", PORT_SMB, "", "", "srv", "share", "", "", "", "", "", "smb://srv/share"},
    {"smb workgroup", PORT_SMB, "", "", "srv", "share", "", "", "WG", "", "", "smb://WG/srv/share"},
    {"smb user", PORT_SMB, "", "", "srv", "share", "joe", "", "", "", "", "smb://joe@srv/share"},
    {"smb user password workgroup", PORT_SMB, "", "", "srv", "share", "joe", "pw", "WG", "", "",
     "smb://joe:pw@WG/srv/share"},
    {"smb encoded credentials", PORT_SMB, "", "", "srv", "share", "DOM\\jo e", "p@ss:w/rd%", "", "",
     "", "smb://DOM%5Cjo%20e:p%40ss%3Aw%2Frd%25@srv/share"},
    {"ncp", PORT_NCP, "", "", "srv", "q", "", "", "", "", "", "file:/dev/null"},
    {"socket", PORT_SOCKET, "", "", "10.1.1.5", "", "", "", "", "9100", "",
     "socket://10.1.1.5:9100"},
    {"ipp", PORT_IPP, "", "", "printhost", "printers/a", "", "", "", "", "",
     "ipp://printhost/printers/a"},
    {"uri as entered", PORT_URI, "", "", "", "", "", "", "", "", "dnssd://X%20Y._ipp._tcp.local/",
     "dnssd://X%20Y._ipp._tcp.local/"},
};

void fill(config_class& c, const uri_case& u) {
    c.port = u.port;
    support_class::strncpy(c.devicename, u.devicename, CONFIG_TEXT_SIZE);
    support_class::strncpy(c.filename, u.filename, CONFIG_TEXT_SIZE);
    support_class::strncpy(c.remoteserver, u.server, CONFIG_TEXT_SIZE);
    support_class::strncpy(c.remoteprinter, u.printer, CONFIG_TEXT_SIZE);
    support_class::strncpy(c.remoteuser, u.user, CONFIG_TEXT_SIZE);
    support_class::strncpy(c.remotepassword, u.password, CONFIG_TEXT_SIZE);
    support_class::strncpy(c.remoteworkgroup, u.workgroup, CONFIG_TEXT_SIZE);
    support_class::strncpy(c.remotesocket, u.socket, CONFIG_TEXT_SIZE);
    support_class::strncpy(c.remoteuri, u.remoteuri, CONFIG_TEXT_SIZE);
}

TEST(cups_device_uri, EveryConnectionType) {
    for (const uri_case& u : uri_cases) {
        config_class c;
        fill(c, u);
        char buffer[CUPS_URI_SIZE] = "unchanged";
        cups_class::device_uri_of(c, buffer);
        EXPECT_STREQ(u.expected, buffer) << u.label;
    }
}

TEST(cups_device_uri, UnknownConnectionTypeLeavesTheBuffer) {
    config_class c;
    c.port = 8;
    char buffer[CUPS_URI_SIZE] = "unchanged";
    cups_class::device_uri_of(c, buffer);
    EXPECT_STREQ("unchanged", buffer);
}

TEST(cups_device_uri, LongResultsAreCutTo255Characters) {
    config_class c;
    c.port = PORT_SMB;
    std::string fill_text(127, 'a');
    support_class::strncpy(c.remoteuser, "u s", CONFIG_TEXT_SIZE);
    support_class::strncpy(c.remoteserver, fill_text.c_str(), CONFIG_TEXT_SIZE);
    support_class::strncpy(c.remoteprinter, fill_text.c_str(), CONFIG_TEXT_SIZE);
    char buffer[CUPS_URI_SIZE + 8];
    std::memset(buffer, 'Z', sizeof buffer);
    cups_class::device_uri_of(c, buffer);
    EXPECT_EQ(255u, std::strlen(buffer));
    EXPECT_EQ(0, std::strncmp(buffer, "smb://u%20s@aaa", 15));
}

TEST(cups_device_uri, CredentialsAreRecognised) {
    const struct {
        const char* uri;
        bool secret;
    } cases[] = {
        {"smb://joe:pw@srv/share", true},     {"smb://joe@WG/srv/share", true},
        {"smb://srv/share", false},           {"ipp://host/printers/a@b", false},
        {"usb://Maker/Model", false},         {"file:/dev/null", false},
        {"socket://u:p@10.0.0.1:9100", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.secret, cups_class::uri_has_credentials(c.uri)) << c.uri;
}

TEST(cups_printer_uri, QueueNamesAreEncoded) {
    EXPECT_EQ("ipp://localhost/printers/office", cups_class::printer_uri("office"));
    EXPECT_EQ("ipp://localhost/printers/", cups_class::printer_uri(""));
    EXPECT_EQ("ipp://localhost/printers/a%25b", cups_class::printer_uri("a%b"));
    EXPECT_EQ("ipp://localhost/printers/a%23b", cups_class::printer_uri("a#b"));
    EXPECT_EQ("ipp://localhost/printers/st.1_x-y~", cups_class::printer_uri("st.1_x-y~"));
}

} // namespace

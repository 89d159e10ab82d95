// usb:// device URIs against the device IDs of the USB printer nodes (through
// the node seam): percent escapes, devices whose ID has no description,
// serial numbers in another case.
#include <cstdio>
#include <string>

#include "common/sim_printer.h"
#include "common/test_env.h"
#include "drivers/port.h"

namespace {

class PortUsbTest : public gj_root_fixture {};

TEST_F(PortUsbTest, UriMatchesTheDeviceId) {
    const struct row {
        const char* uri;
        const char* id; // the ID of the one node
        bool match;
    } rows[] = {
        // Every escape is decoded, not only %20.
        {"usb://EPSON/Stylus%20Photo%20R300%2B", "DES:EPSON Stylus Photo R300+;", true},
        {"usb://Canon/iP4000%28R%29", "DES:Canon iP4000(R);", true},
        {"usb://HP/DeskJet%2F970C", "DES:HP DeskJet/970C;", true},
        {"usb://HP/DeskJet%3F970C?serial=A%26B", "DES:HP DeskJet?970C;SERN:A&B;", true},
        {"usb://HP/Desk%4aet%20970C", "DES:HP DeskJet 970C;", true},
        // Broken or NUL escapes stay as they are.
        {"usb://HP/DeskJet%2", "DES:HP DeskJet%2;", true},
        {"usb://HP/DeskJet%zz", "DES:HP DeskJet%zz;", true},
        {"usb://HP/DeskJet%00", "DES:HP DeskJet;", false},
        // Without a description the manufacturer and model fields count.
        {"usb://EPSON/Stylus%20Photo%20R300", "MFG:EPSON;CMD:ESCPL2;MDL:Stylus Photo R300;", true},
        {"usb://HP/DeskJet%20970C", "MANUFACTURER:Hewlett-Packard;MODEL:DeskJet 970C;", true},
        {"usb://HP/DeskJet%20970C", "MFG:HP;MDL:HP DeskJet 970C;", true},
        {"usb://HP/DeskJet%20970C", "MFG:HP;MDL:DeskJet 990C;", false},
        {"usb://Canon/iP4000", "MFG:Epson;MDL:iP4000;", false},
        {"usb://EPSON/Stylus", "MFG:EPSON;", false},
        // A description, where there is one, decides.
        {"usb://HP/DeskJet%20970C", "MFG:HP;MDL:DeskJet 970C;DES:HP DeskJet 990C;", false},
        // Serial numbers compare without regard to case.
        {"usb://HP/DeskJet%20970C?serial=ab12cd", "DES:HP DeskJet 970C;SERN:AB12CD;", true},
        {"usb://HP/DeskJet%20970C?serial=AB12CD", "DES:HP DeskJet 970C;SERIALNUMBER:ab12cd;", true},
        {"usb://HP/DeskJet%20970C?x=1&serial=AB12", "DES:HP DeskJet 970C;SERN:ab12;", true},
        {"usb://HP/DeskJet%20970C?serial=AB12", "DES:HP DeskJet 970C;SERN:AB13;", false},
        {"usb://EPSON/R300?serial=X1", "MFG:EPSON;MDL:R300;SN:other;SERN:x1;", true},
    };
    write_text_file(path("n0"), "");
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.uri) + " / " + r.id);
        sim_device_access nodes;
        nodes.add_node("/dev/usb/lp0", path("n0"), r.id);
        FILE* f = port_class().open_device(r.uri);
        EXPECT_EQ(f != nullptr, r.match);
        if (f)
            fclose(f);
    }
}

} // namespace

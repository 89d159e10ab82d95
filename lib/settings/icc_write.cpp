// Writing of a small CMYK printer profile (ICC.1 version 2, Lab connection
// space) with eight-bit test tables, and the test entry that runs the
// reader's conversions on a profile.
//
// The profile is built in memory: the tag table's offsets and sizes and the
// profile size are only known at the end. close_file writes it whole through
// the safe writer, so a failed write is reported and never leaves a partial
// profile behind. Tag entries whose data was never written are left out of
// the table (an entry with offset 0 would point into the header).
#include <cstring>

#include "foundation/errors.h"
#include "foundation/os.h"
#include "foundation/safe_file.h"
#include "foundation/support.h"
#include "settings/icc.h"

namespace {

// Builds a profile as a byte buffer and hands it to a file writer in one go. The calls run in the
// order create_file, write_test_header, write_test_lut for each wanted table, then close_file. A
// tag keeps one fixed position in this array, and the same index addresses the arrays of data
// offsets and sizes, so a tag's data can be replaced or left out before the table is rebuilt from
// them. Position 0 stands for the file itself. The test entry at the end is separate: it opens an
// existing profile and runs sample colours through the reader.
const char* const write_tags[ICC_WRITE_POSITIONS] = {"",     "desc", "cprt", "wtpt", "A2B0", "A2B1",
                                                     "A2B2", "B2A0", "B2A1", "B2A2", "gamt"};
const int HEADER_SIZE = 128;
// The first tag entry follows the 128 header bytes and the four-byte tag count, at 132. Ten
// entries of 12 bytes reach up to 252, where the tag data begins.
const long TABLE_START = HEADER_SIZE + 4;

// Overwrites four bytes already in the buffer, high byte first as ICC numbers are stored. Unlike
// put_u32 it does not grow the buffer, so at + 4 must not exceed its size.
void store_u32(std::vector<unsigned char>& b, long at, uint32_t v) {
    b[at] = static_cast<unsigned char>(v >> 24);
    b[at + 1] = static_cast<unsigned char>(v >> 16);
    b[at + 2] = static_cast<unsigned char>(v >> 8);
    b[at + 3] = static_cast<unsigned char>(v);
}

} // namespace

// out_ doubles as the sign of an open output: a second create_file is refused while it is set, and
// a failed open puts it back to null so that the test writers return ERR_INVALID.
int icc_class::create_file(const char* path) {
    if (out_)
        return ERR_INVALID;
    if (!path)
        return ERR_CANNOT_OPEN;
    out_ = new safe_file_writer;
    if (out_->open(path, 0644) != 0) {
        delete out_;
        out_ = nullptr;
        return ERR_CANNOT_OPEN;
    }
    buf_.clear();
    std::memset(entry_pos_, 0, sizeof entry_pos_);
    std::memset(data_pos_, 0, sizeof data_pos_);
    std::memset(data_size_, 0, sizeof data_size_);
    return 0;
}

void icc_class::put_u32(uint32_t v) {
    buf_.push_back(static_cast<unsigned char>(v >> 24));
    buf_.push_back(static_cast<unsigned char>(v >> 16));
    buf_.push_back(static_cast<unsigned char>(v >> 8));
    buf_.push_back(static_cast<unsigned char>(v));
}

void icc_class::put_u16(uint16_t v) {
    buf_.push_back(static_cast<unsigned char>(v >> 8));
    buf_.push_back(static_cast<unsigned char>(v));
}

void icc_class::put_u8(uint8_t v) {
    buf_.push_back(v);
}

// Scales to 16 fraction bits; the added half rounds a non-negative value to the nearest step.
// 0.96422 becomes 63191.12 and is stored as 63191 (0xF6D7).
void icc_class::put_s15f16(double v) {
    put_u32(static_cast<uint32_t>(static_cast<int32_t>(v * 65536.0 + 0.5)));
}

// Copies exactly four characters and no terminator, so shorter names need trailing spaces, as in
// "Lab ".
void icc_class::put_sig(const char* sig) {
    for (int i = 0; i < 4; i++)
        buf_.push_back(static_cast<unsigned char>(sig[i]));
}

// Reserves the 12 bytes of an entry with offset and size zero; patch_tag_table later builds the
// final entries from the recorded positions.
void icc_class::write_tag_entry(int position, const char* sig) {
    entry_pos_[position] = static_cast<long>(buf_.size());
    put_sig(sig);
    put_u32(0);
    put_u32(0);
}

void icc_class::begin_tag_data(int position) {
    data_pos_[position] = static_cast<long>(buf_.size());
}

void icc_class::end_tag_data(int position) {
    // The size is taken before the padding, because the table states the bare length while the
    // next tag starts on a multiple of four. A 21523-byte A2B table is followed by one zero byte.
    data_size_[position] = static_cast<long>(buf_.size()) - data_pos_[position];
    while (buf_.size() % 4)
        buf_.push_back(0);
}

void icc_class::write_text_tag(int position, const char* text, int type) {
    // The terminating zero is counted and written too. The 29 characters of the description give
    // 30, and its whole block 90 + 3 * 30 = 180 bytes.
    const uint32_t length = static_cast<uint32_t>(strlen(text)) + 1;
    begin_tag_data(position);
    if (type == 0) {
        put_sig("desc");
        put_u32(0);
        put_u32(length);
        for (uint32_t i = 0; i < length; i++)
            put_u8(static_cast<uint8_t>(text[i]));
        put_u32(0);      // Unicode language code
        put_u32(length); // Unicode count
        // Widens each byte to one 16-bit unit, which yields the right Unicode text as long as the
        // input is ASCII or Latin-1.
        for (uint32_t i = 0; i < length; i++)
            put_u16(static_cast<unsigned char>(text[i]));
        put_u16(0); // ScriptCode code
        put_u8(0);  // ScriptCode count
        // The ScriptCode text has a fixed length of 67 bytes, present even when its count is 0.
        for (int i = 0; i < 67; i++)
            put_u8(0);
    } else {
        put_sig("text");
        put_u32(0);
        for (uint32_t i = 0; i < length; i++)
            put_u8(static_cast<uint8_t>(text[i]));
    }
    end_tag_data(position);
}

int icc_class::write_test_header() {
    if (!out_)
        return ERR_INVALID;
    profile_size = 0;
    strcpy(cmm, "ORVA");
    version = 0x02000000;
    strcpy(device_class, "prtr");
    strcpy(colour_space, "CMYK");
    strcpy(connection_space, "Lab ");
    const uint16_t when[6] = {2005, 6, 3, 14, 49, 30};
    std::memcpy(date_time, when, sizeof when);
    strcpy(signature, "acsp");
    strcpy(platform, "APPL");
    flags = 0;
    strcpy(manufacturer, "ORVA");
    model = 0;
    attributes[0] = attributes[1] = 0;
    rendering_intent = 0;
    illuminant[0] = 0.96422, illuminant[1] = 1.0, illuminant[2] = 0.82521;
    strcpy(creator, "ORVA");

    // Recorded offsets are buffer positions, so the header has to start at byte 0 of an empty
    // buffer.
    buf_.clear();
    entry_pos_[0] = 0;
    data_pos_[0] = 0;
    put_u32(profile_size);
    put_sig(cmm);
    put_u32(version);
    put_sig(device_class);
    put_sig(colour_space);
    put_sig(connection_space);
    for (uint16_t v : date_time)
        put_u16(v);
    put_sig(signature);
    put_sig(platform);
    put_u32(flags);
    put_sig(manufacturer);
    put_u32(model);
    put_u32(attributes[0]);
    put_u32(attributes[1]);
    put_u32(rendering_intent);
    for (double v : illuminant)
        put_s15f16(v);
    put_sig(creator);
    // The fields above take 84 bytes; these 44 zeros complete the 128 of the header.
    for (int i = 0; i < 44; i++)
        put_u8(0);
    // A provisional count of ten, which patch_tag_table replaces with the number of tags that have
    // data.
    put_u32(ICC_WRITE_POSITIONS - 1);
    for (int p = 1; p < ICC_WRITE_POSITIONS; p++)
        write_tag_entry(p, write_tags[p]);
    write_text_tag(1, "Beschreibung meiner ICC-Datei", 0);
    write_text_tag(2, "Copyright-Informationen zu meiner ICC-Datei", 1);
    // The media white is given the same values as the illuminant.
    begin_tag_data(3);
    put_sig("XYZ ");
    put_u32(0);
    for (double v : illuminant)
        put_s15f16(v);
    end_tag_data(3);
    return 0;
}

int icc_class::write_test_lut(int lut_intent, int direction) {
    if (!out_ || buf_.size() < static_cast<size_t>(TABLE_START))
        return ERR_INVALID;
    // An intent other than 0 and 2 takes slot 1. Intent 2 with direction 1 gives position 7 + 2 =
    // 9, B2A2; the gamut tag at 10 has no slots, so the intent does not matter there.
    const int slot = lut_intent == 0 ? 0 : (lut_intent == 2 ? 2 : 1);
    const int position = direction == 0 ? 4 + slot : (direction == 1 ? 7 + slot : 10);
    const int inputs = direction == 0 ? 4 : 3;
    const int outputs = direction == 0 ? 3 : (direction == 1 ? 4 : 1);
    const int points = 9;
    // A second table for the same tag replaces the first: its bytes (and
    // their padding) leave the file, and the tags written after it move up.
    if (data_size_[position] > 0) {
        const long from = data_pos_[position];
        // Rounds up as end_tag_data padded: 21523 becomes 21524, so the bytes behind stay aligned
        // after the erase.
        const long length = (data_size_[position] + 3) & ~3L;
        buf_.erase(buf_.begin() + from, buf_.begin() + from + length);
        for (int p = 1; p < ICC_WRITE_POSITIONS; p++)
            if (data_size_[p] > 0 && data_pos_[p] > from)
                data_pos_[p] -= length;
        data_size_[position] = 0;
    }
    begin_tag_data(position);
    put_sig("mft1");
    put_u32(0);
    put_u8(static_cast<uint8_t>(inputs));
    put_u8(static_cast<uint8_t>(outputs));
    put_u8(points);
    put_u8(0);
    // Indexes 0, 4 and 8 are the diagonal, so the nine values form the identity matrix.
    for (int i = 0; i < 9; i++)
        put_s15f16(i % 4 == 0 ? 1.0 : 0.0);
    for (int i = 0; i < inputs; i++)
        for (int v = 0; v < 256; v++)
            put_u8(static_cast<uint8_t>(v));
    int grid = 1;
    for (int i = 0; i < inputs; i++)
        grid *= points;
    // The value depends on the output channel alone, so every grid point holds the same colour: 0,
    // 16, 32 for A2B. With four inputs that is 9^4 = 6561 points of three bytes.
    for (int g = 0; g < grid; g++)
        for (int j = 0; j < outputs; j++)
            put_u8(static_cast<uint8_t>(16 * j));
    for (int o = 0; o < outputs; o++)
        for (int v = 0; v < 256; v++)
            put_u8(static_cast<uint8_t>(v));
    end_tag_data(position);
    return 0;
}

// Fills in the tag table, keeping only the entries whose data was written,
// and the profile size.
void icc_class::patch_tag_table() {
    int kept = 0;
    for (int p = 1; p < ICC_WRITE_POSITIONS; p++)
        if (data_size_[p] > 0)
            kept++;
    // Bytes by which the data moves forward once unused entries are gone. With only desc, cprt and
    // wtpt, seven entries or 84 bytes drop out, and desc goes from offset 252 to 168.
    const long dropped = static_cast<long>(ICC_WRITE_POSITIONS - 1 - kept) * 12;
    std::vector<unsigned char> out(buf_.begin(), buf_.begin() + TABLE_START);
    store_u32(out, HEADER_SIZE, static_cast<uint32_t>(kept));
    for (int p = 1; p < ICC_WRITE_POSITIONS; p++) {
        if (data_size_[p] <= 0)
            continue;
        long at = static_cast<long>(out.size());
        out.resize(out.size() + 12);
        std::memcpy(&out[at], write_tags[p], 4);
        store_u32(out, at + 4, static_cast<uint32_t>(data_pos_[p] - dropped));
        store_u32(out, at + 8, static_cast<uint32_t>(data_size_[p]));
    }
    // Skips all ten placeholders, used or not. The buffer must reach at least this far, which
    // close_file checks before calling.
    const long data_start = TABLE_START + 12L * (ICC_WRITE_POSITIONS - 1);
    out.insert(out.end(), buf_.begin() + data_start, buf_.end());
    data_pos_[0] = static_cast<long>(out.size());
    store_u32(out, 0, static_cast<uint32_t>(out.size()));
    // Brings the stored positions in line with the shortened buffer. A second run on the same data
    // would subtract the distance again.
    for (int p = 1; p < ICC_WRITE_POSITIONS; p++)
        if (data_size_[p] > 0)
            data_pos_[p] -= dropped;
    buf_.swap(out);
}

int icc_class::close_file() {
    if (!out_)
        return 0;
    int result = 0;
    // Without a written header there is no table to fill in, and the buffer goes out as it is.
    if (buf_.size() >= static_cast<size_t>(TABLE_START + 12L * (ICC_WRITE_POSITIONS - 1)))
        patch_tag_table();
    // The commit is reached only after a successful write.
    if (out_->write(buf_.data(), buf_.size()) != 0 || out_->commit() != 0)
        result = ERR_SYSCALL;
    delete out_;
    out_ = nullptr;
    profile_size = static_cast<uint32_t>(buf_.size());
    buf_.clear();
    return result;
}

// Test entry ---------------------------------------------------------------

namespace {

int profile_test(const char* path) {
    printf("PROFILE: %s\n", path);
    icc_class* icc = new icc_class;
    int r = icc->open(path, 3);
    if (r != 0) {
        printf("ICC file open not successful\n");
        delete icc;
        return r;
    }
    if (icc->cmyk) {
        printf("cmyk lookup profile\n");
        const double device[5][4] = {
            {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        // Black, a middle grey at half the white, and the white itself.
        const double xyz[3][3] = {{0, 0, 0}, {0.48211, 0.5, 0.412605}, {0.96422, 1, 0.82521}};
        double out[4];
        for (const auto& d : device)
            icc->lut_device2xyz(d, out);
        for (const auto& x : xyz)
            icc->lut_xyz2device(x, out);
    } else {
        printf("rgb profile\n");
        const double rgb[7][3] = {{1, 0, 0},       {0, 1, 0},       {0, 0, 1},      {1, 1, 1},
                                  {0.2, 0.2, 0.2}, {0.5, 0.5, 0.5}, {0.8, 0.8, 0.8}};
        for (const auto& c : rgb) {
            double xyz[3], back[3];
            icc->device2xyz(c, xyz);
            icc->xyz2device(xyz, back);
        }
    }
    icc->close();
    delete icc;
    return 0;
}

} // namespace

int print_file(int argc, char** argv) {
    if (argc < 2 || !argv || !argv[1]) {
        fprintf(stderr, "print_file: no profile named\n");
        return ERR_INVALID;
    }
    // A process that already has its objects (a program, a test) keeps them.
    const bool own = !os_object && !support_object;
    if (own) {
        support_object = new support_class;
        os_object = new os_class;
        if (!support_object || !os_object) {
            fprintf(stderr, "print_file: Could not allocate classes\n");
            return -4;
        }
        if (os_object->init(nullptr) != 0) {
            fprintf(stderr, "print_file: Could not initialize os class\n");
            delete os_object;
            delete support_object;
            os_object = nullptr;
            support_object = nullptr;
            return 1;
        }
        os_object->set_logstream(stderr);
        os_object->enable_fatal(1);
        os_object->enable_error(1);
        os_object->enable_log(1);
    }
    // A profile that cannot be opened shows only in the printed text; the return value stays 0.
    profile_test(argv[1]);
    if (own) {
        delete os_object;
        delete support_object;
        // Cleared so that a later call sees no objects and makes its own again.
        os_object = nullptr;
        support_object = nullptr;
    }
    return 0;
}

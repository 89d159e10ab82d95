// canon_class print road: document framing, page set-up and header, and the
// head buffers of the raster models.
//
// Every colour of the print head sits at its own line offset, so a line of
// the page reaches each colour's nozzles at a different time: each head
// channel keeps a ring of compressed lines (delay + 1 slots) and a line
// written now is sent delay lines later. Lines go out as ESC ( A rows in the
// printer's colour order, with ESC ( e feeds between them; models of level
// 4 and above take multi-raster packages instead (ESC ( F, one per channel,
// holding raster_package lines each ended by 80).
#include "drivers/canon_raster.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "drivers/canon.h"
#include "foundation/errors.h"
#include "foundation/os.h"
#include "foundation/support.h"

namespace {

// Colour codes in the printer's colour order, with their command letters.
const uint8_t colour_order[13] = {CANON_K,  CANON_Y, CANON_M, CANON_C, CANON_LK, CANON_LY, CANON_LM,
                                  CANON_LC, CANON_R, CANON_G, CANON_B, CANON_W,  CANON_H};
// Parallel to colour_order: the index found there picks the letter here. The first four are the
// dark inks and the next four their light partners in the same order, so index + 4 turns M (2)
// into m (6). letter_of depends on that spacing, so the two tables must change together.
const char colour_letters[] = "KYMCkymcRGBWH";

// Command arguments go high byte first, unlike the length in put_command. Just the low 16 bits are
// sent, so the caller must keep the value in range.
void put_be16(canon_class* d, int v) {
    d->put_byte((v >> 8) & 0xFF);
    d->put_byte(v & 0xFF);
}
// Low byte first, the order put_command needs for its length field.
void put_le16(canon_class* d, int v) {
    d->put_byte(v & 0xFF);
    d->put_byte((v >> 8) & 0xFF);
}
// The cast to unsigned makes the shifts well defined for negative values, which do occur: a
// borderless area_left of -47 goes out as FF FF FF D1.
void put_be32(canon_class* d, int32_t v) {
    const uint32_t u = (uint32_t)v;
    d->put_byte((int)(u >> 24));
    d->put_byte((int)(u >> 16) & 0xFF);
    d->put_byte((int)(u >> 8) & 0xFF);
    d->put_byte((int)u & 0xFF);
}
// Writes the command head alone. The length is a promise: the caller must append exactly that many
// bytes, or the printer takes the following command for data. A length of 46 is sent as 2E 00.
void put_command(canon_class* d, char letter, int length) {
    d->put_byte(0x1B);
    d->put_byte('(');
    d->put_byte(letter);
    put_le16(d, length);
}

// Rounded thousandths of an inch in a unit (division toward zero).
int32_t units(int64_t thousandths, int unit) {
    // The product is formed in 64 bits, then half a unit is added: 8268 at 600 units per inch
    // gives 4961300 / 1000 = 4961. Adding 500 rounds to nearest for positive values only, which is
    // why the borderless offset is worked out separately with -500.
    return (int32_t)((thousandths * unit + 500) / 1000);
}

// Models on which a 2-bit ink with three levels is packed five pixels to a byte (pack_mode 2 in
// extended_inks).
const char* const split_models[] = {"S600",   "i850",   "i865",   "iP4200",
                                    "iP3300", "iP4300", "iP5300", "iP4500"};

} // namespace

// The heads must be null before first use, because driver_page_start frees the old buffers before
// it has allocated any.
canon_raster::canon_raster(canon_class* driver) : d_(driver) {
    for (canon_head_buffer*& h : heads)
        h = nullptr;
}

// Covers a document dropped in mid-page: canon_class deletes this object without ending the page
// first.
canon_raster::~canon_raster() {
    release_weaving();
    free_head_buffers();
}

bool canon_raster::is(const char* model) const {
    return d_->is_model(model);
}

// Must run before anything that branches on model_level or command_set: driver_document_start
// tests the level right after this call, and setup_printer_info tests both for each page.
int canon_raster::read_model_params() {
    command_set = (uint16_t)d_->doc_.param[0];
    model_level = (uint16_t)d_->doc_.param[1];
    duplex_value = (uint16_t)d_->doc_.duplex_param[0];
    return 0;
}

// The channel entry that takes the light ink of C, M or Y. With the
// three-way split the blue of cyan takes entry 6, so light yellow moves to
// entry 8, the last of the record.
int canon_raster::ink_entry(int colour) const {
    // letter_mode has to be set before the call, as it moves light yellow from entry 6 to 8. Entry
    // 7 takes the second light ink of magenta. The -1 is not an index, so callers ask for C, M and
    // Y alone.
    switch (colour) {
    case CANON_C:
        return 4;
    case CANON_M:
        return 5;
    case CANON_Y:
        return letter_mode ? 8 : 6;
    default:
        return -1;
    }
}

// Black has a light partner here but no entry in ink_entry, so a result of 0 or more does not mean
// the colour can be split. -1 must be tested before it is used as an index.
static int light_of(int colour) {
    switch (colour) {
    case CANON_C:
        return CANON_LC;
    case CANON_M:
        return CANON_LM;
    case CANON_Y:
        return CANON_LY;
    case CANON_K:
        return CANON_LK;
    default:
        return -1;
    }
}

// Fills the ink descriptors for the long ESC ( t form. It works in three steps: the command length
// by model, then bits, levels and splitting for each channel, then corrections to black. The later
// steps copy or clear what the earlier ones wrote, so their order matters. setup_printer_info must
// have cleared the ink arrays beforehand.
void canon_raster::extended_inks() {
    channelinfo& ch = d_->channels_;
    const pageinfo& page = d_->page_;
    // t_length is three mode bytes plus three bytes per descriptor: 30 stands for 9 descriptors,
    // 36 for 11, 42 for 13, 60 for 19 and 69 for 22. page_header has to write just as many.
    if (is("i9950") || is("Pro9000") || is("Pro9500")) {
        t_length = 36;
        os_object->printlogfile("canon::setup_printer_info: i9950 mode");
    } else if (is("MP170") || is("iP5300") || is("iP4500")) {
        t_length = 42;
        os_object->printlogfile("canon::setup_printer_info: MP170/iP4500/iP5300 mode");
    } else if (is("iP6600")) {
        t_length = 60;
        os_object->printlogfile("canon::setup_printer_info: iP6600 mode");
    } else if (is("iP4200") || is("iP3300") || is("iP4300")) {
        t_length = 69;
        os_object->printlogfile("canon::setup_printer_info: iP3300/4200/4300 mode");
    } else {
        t_length = 30;
        os_object->printlogfile("canon::setup_printer_info: S600/800 mode");
    }
    bool split_model = false;
    for (const char* m : split_models)
        split_model = split_model || is(m);
    bool default_black = true;
    const int count = std::min<int>(ch.count, 4); // the entries above take split channels
    for (int i = 0; i < count; i++) {
        const int c = ch.channel[i].id, b = ch.channel[i].bits, v = ch.channel[i].levels;
        // The ink arrays have CANON_COLOURS entries, so an id beyond them must not be used as an
        // index.
        if (c >= CANON_COLOURS)
            continue;
        ink_bits[c] = (uint16_t)b;
        ink_levels[c] = (uint16_t)v;
        ink_flag[c] = 0;
        const int L = light_of(c);
        // Black is left out because ink_entry has no place for its light ink.
        const bool light_pair = c == CANON_C || c == CANON_M || c == CANON_Y;
        // Turns one channel into a dark and a light one of the given depth. The dark ink stays in
        // entry i and the light one takes entry S, so split(2) on cyan leaves two inks of 2 bits
        // and 4 levels, the light one in entry 4. addline later finds the depth in split_bits and
        // the destination in split_target.
        auto split = [&](int bits) {
            split_bits[c] = (uint16_t)bits;
            ink_bits[c] = ink_bits[L] = (uint16_t)bits;
            ink_levels[c] = ink_levels[L] = (uint16_t)(1 << bits);
            const int S = ink_entry(c);
            split_target[c] = (uint16_t)S;
            channel_desc& e = ch.channel[S];
            e.id = (uint8_t)L;
            e.bits = (uint8_t)bits;
            e.levels = (uint8_t)(1 << bits);
            split_channels = 1;
        };
        // The first matching branch wins, so five levels are tested before the 4-bit case: such an
        // ink gets 1-bit planes where the next branch would give it 2-bit ones.
        if (light_pair && (is("S600") || is("i850") || is("iP3300")) && v == 5) {
            split(1);
        } else if (light_pair && b == 4 &&
                   (is("S600") || is("i850") || is("i865") || is("iP4200") || is("iP3300") ||
                    is("iP4300") || ((is("iP5300") || is("iP4500")) && v >= 7))) {
            // Must come before split(2), since ink_entry reads letter_mode: light yellow then goes
            // to entry 8 and leaves 6 and 7 free for the second light inks below. Eight levels
            // choose mode 10 and also blank the black descriptor in page_header.
            if ((is("iP4200") || is("iP4300")) && v >= 7) {
                letter_mode = v == 8 ? 10 : 2;
                if (v == 8)
                    black_off = 1;
            }
            split(2);
            // Cyan and magenta get a third output, in entries 6 and 7. It borrows the ids CANON_B
            // and CANON_W, for which letter_of substitutes other letters in these modes. Yellow
            // stays split in two.
            if ((is("iP4200") || is("iP4300")) && v >= 7 && c != CANON_Y) {
                const int T = c == CANON_C ? 6 : 7, second = c == CANON_C ? CANON_B : CANON_W;
                os_object->printlogfile("subsplit channel %d brightchannel %d brighterchannel %d",
                                        i, (int)split_target[c], T);
                os_object->printlogfile("subsplit color %d brightcolor %d brightercolor %d", c, L,
                                        second);
                // Any value but zero makes addline pass the light plane through subsplit_line.
                subsplit[c] = 2;
                subsplit_target[c] = (uint16_t)T;
                ink_bits[second] = 2;
                ink_levels[second] = 4;
                channel_desc& e = ch.channel[T];
                e.id = (uint8_t)second;
                e.bits = 2;
                e.levels = 4;
            }
        } else if (light_pair && (is("i450") || is("ip2000") || is("MP170")) && b == 8 && v == 7) {
            split(4);
        } else if (L >= 0 && is("i450") && b == 8) {
            // alt_letter makes letter_of name the light ink for this head, while both the dark and
            // the light descriptor are filled.
            alt_letter[c] = 1;
            ink_bits[c] = ink_bits[L] = 8;
            ink_levels[c] = ink_levels[L] = 9;
        } else if (L >= 0 && (is("ip2000") || is("MP170")) && b == 8) {
            // Here the dark descriptor is cleared and the light one stands alone. default_black
            // goes off so that the fallback after the loop does not fill in black again when black
            // itself was cleared this way.
            alt_letter[c] = 1;
            ink_bits[c] = ink_levels[c] = 0;
            ink_bits[L] = 8;
            ink_levels[L] = 9;
            default_black = false;
        } else if (L >= 0 && is("MP170") && res_x == 1200) {
            alt_letter[c] = 1;
            ink_bits[c] = ink_levels[c] = 0;
            ink_bits[L] = 2;
            ink_levels[L] = 3;
            default_black = false;
        } else if (is("S800") && b == 4 && v == 5) {
            // The flag 32 does two jobs: it is merged into the first descriptor byte, and it tells
            // head_addline to pack the line. pack_mode chooses the table for it, here three pixels
            // of five levels to a byte.
            ink_flag[c] = 32;
            pack_mode = 1;
        } else if ((is("i950") || is("i965") || is("i990") || is("i9950") || is("Pro9000") ||
                    is("Pro9500")) &&
                   b == 4 && v == 6) {
            // Six levels also go three pixels to a byte, but with a different table layout.
            ink_flag[c] = 32;
            pack_mode = 3;
        } else if (split_model && b == 2 && v == 3) {
            // Three levels allow five pixels to a byte, as 3 to the power of 5 is 243.
            ink_flag[c] = 32;
            pack_mode = 2;
        }
    }
    // No channel gave black a depth, so it is described as plain 1-bit, two-level ink.
    if (default_black && ink_bits[CANON_K] == 0) {
        ink_bits[CANON_K] = 1;
        ink_levels[CANON_K] = 2;
    }
    // Above 300 dpi the light black takes over the descriptor of cyan, or of yellow on two of the
    // models when yellow has more than one bit. This has to follow the loop, which fills the
    // entries copied here.
    if (res_x > 300 &&
        (is("i865") || is("iP4200") || is("iP4300") || is("iP5300") || is("iP4500"))) {
        int from = CANON_C;
        if ((is("iP5300") || is("iP4500")) && ink_bits[CANON_Y] > 1)
            from = CANON_Y;
        ink_bits[CANON_LK] = ink_bits[from];
        ink_levels[CANON_LK] = ink_levels[from];
        ink_flag[CANON_LK] = ink_flag[from];
        // Black data deeper than one bit is sent under the light black letter, and the descriptor
        // of plain black falls back to 1 bit.
        if (ink_bits[CANON_K] > 1) {
            photo_black = 1;
            os_object->printlogfile("canon::setup_printer_info: i865 photo black used");
            alt_letter[CANON_K] = 1;
            ink_bits[CANON_K] = 1;
            ink_levels[CANON_K] = 2;
        }
    }
    // Moves the whole black descriptor, flag included, to light black. The copy must come before
    // the clearing.
    if (is("iP6600") || page.paper_param[3] == 1) {
        alt_letter[CANON_K] = 1;
        ink_bits[CANON_LK] = ink_bits[CANON_K];
        ink_levels[CANON_LK] = ink_levels[CANON_K];
        ink_flag[CANON_LK] = ink_flag[CANON_K];
        ink_bits[CANON_K] = ink_levels[CANON_K] = ink_flag[CANON_K] = 0;
    }
    // Comes after the block above, which may just have cleared black, and gives this model a 1-bit
    // black descriptor again.
    if (is("S500") && ink_bits[CANON_K] == 0) {
        ink_bits[CANON_K] = 1;
        ink_levels[CANON_K] = 2;
    }
    // Last, so that it replaces the t_length chosen at the top. Both layouts make page_header
    // write fixed runs of zeros that add up to 42 bytes; layout 2 also changes the letters in
    // letter_of.
    if (is("iP6220")) {
        os_object->printlogfile("canon::setup_printer_info: iP6220 mode");
        t_length = 42;
        alt_letter[CANON_K] = 1;
        ink_layout = (ink_bits[CANON_K] == 8 || res_x >= 1200) ? 2 : 1;
    }
}

// Derives all the per-page state that alloc_head_buffers and page_header read, so it runs before
// both of them. It starts afresh on each call, because this object outlives the page. The result
// is 0, or that of init_weaving on the weave models.
int canon_raster::setup_printer_info() {
    const pageinfo& page = d_->page_;
    channelinfo& ch = d_->channels_;
    res_x = (uint16_t)page.printerdpi_x;
    res_y = (uint16_t)page.printerdpi_y;
    pixels = pageblock_get(page, PAGEBLOCK_PIXELS);
    // A first value: merging the light inks lowers it to 4, and splitting raises it to 8 or 9.
    channels = ch.count;
    os_object->printlogfile("canon::setup_printer_info: number of channels: %d", (int)channels);
    os_object->printlogfile("canon_info.model_level=%d", (int)model_level);
    multi_raster = 0;
    raster_package = 1;
    // A package holds 8 lines, or 16 at 1200 dpi vertically. The size sets the ring length of each
    // head and the padding in head_feed.
    if (model_level > 3) {
        os_object->printlogfile("canon::setup_printer_info: multi raster mode");
        multi_raster = 1;
        raster_package = res_y == 1200 ? 16 : 8;
    }
    // The widest channel decides the size of all line buffers. It is taken before splitting, whose
    // planes are narrower than their source.
    bits_per_pixel = 0;
    for (int i = 0; i < ch.count; i++)
        bits_per_pixel = std::max<uint16_t>(bits_per_pixel, ch.channel[i].bits);
    // The record has GJ_MAX_CHANNELS entries: the ones past the count are
    // the empty slots that splitting may fill.
    for (int i = ch.count; i < GJ_MAX_CHANNELS; i++) {
        // This also wipes the light entries that splitting filled for the page before, since
        // splitting leaves ch.count unchanged.
        memset(&ch.channel[i], 0, sizeof ch.channel[i]);
        ch.channel[i].id = CANON_EMPTY;
    }
    os_object->printlogfile("canon::setup_printer_info: bits per pixel: %d", (int)bits_per_pixel);

    bjc8200_mode = photo_merge = 0;
    // Makes head_addline pack three pixels to a byte on every head, whatever the ink flags say.
    if (is("BJC8200") && bits_per_pixel == 4) {
        bjc8200_mode = 1;
        os_object->printlogfile("canon::setup_printer_info: BJC8200 mode");
    }
    // Four heads are enough here, because addline merges the light inks into the dark channels
    // before storing them.
    if (is("BJC7000") && ch.count > 4) {
        photo_merge = 1;
        os_object->printlogfile("canon::setup_printer_info: BJC7000 photo mode");
        channels = 4;
    }

    // Delays: a colour without a delay in the active mode keeps the fill
    // value, which the head buffers refuse.
    delay_mode = 0;
    delay_resolution = 0;
    max_delay = 0;
    for (uint16_t& v : delay)
        v = 0xFFFF;
    weave_mode = host_based = 0;
    if ((is("BJC3000") || is("BJC6000")) && res_x > 720) {
        os_object->printlogfile("canon::setup_printer_info: 1440dpi offset mode");
        delay_mode = 1;
        delay[CANON_K] = 0;
        delay[CANON_C] = 112;
        delay[CANON_M] = 224;
        delay[CANON_Y] = 336;
        // Delays are counted in lines of this resolution, and alloc_head_buffers converts them to
        // the page's: 112 lines at 720 become 56 when res_y is 360.
        delay_resolution = 720;
    } else if ((is("i450") || is("ip2000")) && (page.mode_param[2] & 4)) {
        os_object->printlogfile("canon::setup_printer_info: i450 offset mode");
        delay_mode = 1;
        delay[CANON_K] = delay[CANON_LK] = 0;
        // Colours run 160 lines behind black at 600 dpi, the light inks together with the dark
        // ones.
        for (int c : {CANON_C, CANON_M, CANON_Y, CANON_LC, CANON_LM, CANON_LY})
            delay[c] = 160;
        delay_resolution = 600;
    } else if (is("S200") || is("i320") || is("ip1500") || is("ip2200")) {
        // weave_mode sends addline, addemptyline and flush_lines down the weaving road instead of
        // through the rings. host_based adds the calls to page_commands_z and end_page_z.
        weave_mode = 1;
        host_based = !is("S200");
    }
    if (raster_package > 1) {
        os_object->printlogfile("canon::setup_printer_info: multiraster package size=%d",
                                (int)raster_package);
        // Replaces any offsets chosen above. A package of 8 gives every colour a delay of 7 and so
        // a ring of 8 slots: the first line comes due just when the eighth has been stored, and
        // the whole package is at hand.
        delay_mode = 1;
        // Every colour, B and W as well: a package holds the same
        // raster_package lines of each channel.
        for (uint16_t& v : delay)
            v = (uint16_t)(raster_package - 1);
        delay_resolution = res_y;
    }

    c_bytes[0] = (uint8_t)(command_set * 16);
    c_bytes[3] = c_bytes[4] = c_bytes[5] = 0;
    // Command set 1 has a short form with paper and mode in one byte: paper 2 and mode 3 give
    // 0x23. The mode must therefore fit in four bits. area_long picks the unit and the command for
    // the page area further down.
    if (command_set == 1) {
        c_length = is("BJC620") ? 3 : 2;
        c_bytes[1] = (uint8_t)(page.paper_param[0] * 16 | page.mode_param[0]);
        c_bytes[2] = 0;
        area_long = 0;
    } else {
        c_length = 3;
        c_bytes[1] = (uint8_t)page.paper_param[0];
        c_bytes[2] = (uint8_t)page.mode_param[0];
        area_long = 1;
    }
    // The plain three-byte form. It has to be set before extended_inks, which puts a longer length
    // in its place.
    t_length = 3;
    if (is("S200")) {
        c_length = 6;
        c_bytes[3] = 0x10;
        c_bytes[4] = c_bytes[5] = 0x80;
    }
    for (int k = 0; k < 3; k++)
        t_mode[k] = (uint8_t)page.mode_param[k + 1];
    ink_layout = 0;
    // Cleared before extended_inks, which writes just the inks it finds; otherwise the letters and
    // splits of the previous page would carry over.
    for (int c = 0; c < CANON_COLOURS; c++) {
        ink_flag[c] = ink_bits[c] = ink_levels[c] = 0;
        alt_letter[c] = 0;
        split_bits[c] = split_target[c] = subsplit[c] = subsplit_target[c] = 0;
    }
    pack_mode = split_channels = photo_black = black_off = letter_mode = 0;
    if (model_level > 0 && page.mode_param[1] == 128)
        extended_inks();
    if (split_channels) {
        os_object->printlogfile("canon::setup_printer_info: s600 split colors");
        // With letter_mode light yellow sits in entry 8, so nine entries must be walked. Otherwise
        // entries 4 to 6 take the light inks, and any entry left empty gets a head that is skipped
        // when sending.
        channels = letter_mode ? 9 : 8;
    }

    // A paper value that is not zero wins over the feed value. The high half of the byte repeats
    // the command set. The second byte chooses in the same way between size and paper.
    l_bytes[0] = (uint8_t)(d_->doc_.param[0] * 16 |
                           (page.paper_param[2] ? page.paper_param[2] : page.feed_param[0]));
    l_bytes[1] = (uint8_t)(page.size_param[0] ? page.size_param[0] : page.paper_param[1]);

    char text[160];
    snprintf(text, sizeof text, "Canon init string: esc(c %x %x %x", c_bytes[0], c_bytes[1],
             c_bytes[2]);
    for (int k = 3; k < c_length; k++)
        snprintf(text + strlen(text), sizeof text - strlen(text), " %x", c_bytes[k]);
    os_object->printlog("%s", text);
    os_object->printlogfile(" esc(t %x %x %x esc(l %x %x", t_mode[0], t_mode[1], t_mode[2],
                            l_bytes[0], l_bytes[1]);

    const int64_t width = page.width, height = page.height;
    const int64_t left = page.minmargin_left, right = page.minmargin_right;
    const int64_t top = page.minmargin_top, bottom = page.minmargin_bottom;
    if (area_long) {
        // The printable area in sixtieths of an inch, rounded: 10800 thousandths give 648500 /
        // 1000 = 648. The short form below counts tenths instead, so the same length becomes 108
        // and fits the single byte that page_header sends.
        area_length = (uint16_t)(((height - top - bottom) * 60 + 500) / 1000);
        area_width = (uint16_t)(((width - left - right) * 60 + 500) / 1000);
        os_object->printlog(" esc(p %x %x %x %x\n", area_length >> 8, area_length & 0xFF,
                            area_width >> 8, area_width & 0xFF);
    } else {
        area_length = (uint16_t)((height - top - bottom + 50) / 100);
        area_width = (uint16_t)((width - left - right + 50) / 100);
        os_object->printlog(" esc(g %x %x %x %x\n", area_length >> 8, area_length & 0xFF,
                            area_width >> 8, area_width & 0xFF);
    }
    area_extra = (uint16_t)page.size_param[1];
    area_unit = (uint16_t)(page.size_param[2] ? page.size_param[2] : 600);
    borderless = 0;
    area_left = area_top = area_width_units = area_height_units = 0;
    paper_width_units = paper_height_units = 0;
    // Must agree with the test in page_header that chooses the 46-byte area command, as that
    // command sends the fields computed here.
    if (page.size_param[2] != 0 || model_level > 2) {
        const int u = area_unit;
        // One margin other than zero is enough for normal printing. The size is the rounded paper
        // minus the rounded margins, so the parts add up exactly: width 8268 with 250 on both
        // sides at 600 gives 4961 - 150 - 150 = 4661.
        if (left || right || top || bottom) {
            area_left = units(left, u);
            area_top = units(top, u);
            paper_width_units = units(width, u);
            paper_height_units = units(height, u);
            area_width_units = paper_width_units - area_left - units(right, u);
            area_height_units = paper_height_units - area_top - units(bottom, u);
        } else {
            // With all margins zero the area starts outside the paper and is larger than it. The
            // offset at 600 is (-46800 - 500) / 1000 = -47; the 500 is subtracted because division
            // cuts toward zero. A width of 8464 gives an area of 5078 units on paper of 4961.
            borderless = 1;
            area_left = area_top = (int32_t)(((int64_t)u * -78 - 500) / 1000);
            area_width_units = units(width, u);
            area_height_units = units(height, u);
            paper_width_units = units(width - 196, u);
            paper_height_units = units(height - 276, u);
        }
    }
    // These changes need the borderless flag, so they come late. The log lines above show the
    // command bytes as they were before them.
    if (borderless) {
        if (is("MP170"))
            black_off = 1;
        // Black moves to the light black descriptor and letter, and the media bytes are replaced
        // in both commands.
        if (is("Pro9500") && page.paper_param[3] == 0 && c_bytes[1] != 0) {
            c_bytes[1] = 11;
            l_bytes[1] = 17;
            alt_letter[CANON_K] = 1;
            ink_bits[CANON_LK] = ink_bits[CANON_K];
            ink_levels[CANON_LK] = ink_levels[CANON_K];
            ink_bits[CANON_K] = ink_levels[CANON_K] = 0;
        }
    }
    // Left to the end, when the fields above are filled. An error from here makes
    // driver_page_start release everything and refuse the page.
    if (weave_mode)
        return init_weaving();
    return 0;
}

// Finds the colour's place in colour_order, shifts it to the light partner if asked, then applies
// the substitutions of the active mode. Colours not in the table, such as an empty entry, give a
// blank. alloc_head_buffers stores the result per head, so the modes must be settled before that.
uint8_t canon_raster::letter_of(int colour) const {
    int index = -1;
    for (int k = 0; k < 13; k++)
        if (colour_order[k] == colour)
            index = k;
    if (index < 0)
        return ' ';
    // Only the first four places have a light partner four further on; beyond them the shift would
    // name an unrelated ink.
    if (index < 4 && alt_letter[colour])
        index += 4;
    const uint8_t letter = (uint8_t)colour_letters[index];
    // The substitutions exclude each other, and the letter modes come first. They replace B and W
    // because extended_inks lends those two ids to the second light inks.
    if (letter_mode == 2) {
        if (letter == 'B')
            return 0xA3;
        if (letter == 'W')
            return 0xAD;
    } else if (letter_mode == 10) {
        if (letter == 'B')
            return '#';
        if (letter == 'W')
            return '-';
    } else if (is("MP170")) {
        if (letter == 'c')
            return 0xC3;
        if (letter == 'm')
            return 0xCD;
        if (letter == 'y')
            return 0xD9;
    } else if (ink_layout == 2) {
        // The two tables go by the same index. Letters not listed, K among them, pass unchanged.
        static const char from[] = "CMYkcm";
        static const uint8_t to[] = {0xC3, 0xCD, 0xD9, 0xEB, 0xE3, 0xED};
        for (int k = 0; k < 6; k++)
            if (letter == (uint8_t)from[k])
                return to[k];
    }
    return letter;
}

// --- page header ------------------------------------------------------------------

int canon_raster::page_header() {
    // Collects the whole header in the driver's buffer and sends it with one write. Needs
    // setup_printer_info for the values and alloc_head_buffers for the head letters and their
    // count.
    canon_class* d = d_;
    const pageinfo& page = d->page_;
    d->clear_buffer();
    d->put_bytes("\x1b(b\x01\x00\x01", 6);
    // Sent ahead of the first page only, as page_count is still 0 there. The length is given by
    // hand because the string contains zero bytes.
    if (duplex_value != 0 && page_count == 0)
        d->put_bytes("\x1b($\x09\x00\x01\x00\x02\x00\x00\x00\x00\x00\x02", 14);
    d->put_bytes("\x1b(q\x01\x00\x01", 6);
    put_command(d, 'd', 4);
    // Vertical resolution goes first, then horizontal.
    put_be16(d, res_y);
    put_be16(d, res_x);
    // One ink takes three bytes: flag and depth, then the levels. A 2-bit ink with three levels
    // and the packing flag gives 22 00 03. A negative colour writes zeros, which keeps the
    // following descriptors in their places.
    auto descriptor = [&](int c) {
        if (c < 0) {
            d->put_bytes("\0\0\0", 3);
            return;
        }
        d->put_byte((ink_flag[c] | ink_bits[c]) & 0xFF);
        put_be16(d, ink_levels[c]);
    };
    if (t_length == 1) {
        if (t_mode[0] > 1) {
            put_command(d, 't', 1);
            d->put_byte(t_mode[0]);
        }
    } else if (t_length == 3) {
        put_command(d, 't', 3);
        d->put_bytes(t_mode, 3);
    } else if (t_length >= 30) {
        // From here on exactly t_length - 3 bytes must follow. Anyone who adds or drops a
        // descriptor has to keep this sum for each length set in extended_inks.
        put_command(d, 't', t_length);
        d->put_bytes(t_mode, 3);
        if (ink_layout == 0) {
            const bool no_y = is("iP5300") || is("iP4500") || is("iP6600");
            descriptor(CANON_C);
            descriptor(CANON_M);
            descriptor(CANON_Y);
            descriptor(black_off ? -1 : CANON_K);
            descriptor(CANON_LC);
            descriptor(CANON_LM);
            if (!no_y)
                descriptor(CANON_LY);
            descriptor(CANON_LK);
            descriptor(CANON_R);
            if (t_length > 35) {
                descriptor(CANON_G);
                descriptor(is("Pro9500") ? CANON_H : CANON_B);
            }
            // Makes up for the light yellow left out above, so the count stays the same on these
            // models.
            if (no_y)
                descriptor(-1);
            if (t_length > 41) {
                // Eleven descriptors are out by now, and this loop adds the rest: 2 for length 42,
                // 8 for 60, 11 for 69. Letter mode 2 fills just the first of them with the W ink;
                // mode 10 fills all but numbers 7 and 8.
                for (int i = 0; i < (t_length - 36) / 3; i++) {
                    const bool w =
                        (letter_mode != 0 && i == 0) || (letter_mode == 10 && i != 7 && i != 8);
                    descriptor(w ? CANON_W : -1);
                }
            }
        } else {
            auto zeros = [&](int n) {
                for (int k = 0; k < n; k++)
                    d->put_byte(0);
            };
            // Both layouts come to 39 bytes after the three mode bytes: 12 + 9 + 9 + 9 here, and 9
            // + 12 + 9 + 9 for layout 1.
            if (ink_layout == 2)
                zeros(12);
            descriptor(CANON_C);
            descriptor(CANON_M);
            descriptor(CANON_Y);
            zeros(ink_layout == 1 ? 12 : 9);
            descriptor(CANON_K);
            descriptor(CANON_LC);
            descriptor(CANON_LM);
            if (ink_layout == 1)
                zeros(9);
        }
    } else {
        os_object->printerror("canon::driver_page_start: wrong esc ( t length");
    }
    put_command(d, 'c', c_length);
    d->put_bytes(c_bytes, 2);
    if (c_length > 2)
        d->put_byte(c_bytes[2]);
    if (c_length > 3)
        d->put_bytes(c_bytes + 3, c_length - 3);
    // The long area command: five 16-bit values and one 32-bit zero make 14 bytes, and the eight
    // 32-bit values below add 32, which gives the 46 announced.
    if (borderless || model_level > 2 || page.size_param[2] != 0) {
        put_command(d, 'p', 46);
        put_be16(d, area_length);
        put_be16(d, 0);
        put_be16(d, area_width);
        put_be16(d, area_extra);
        put_be32(d, 0);
        put_be16(d, area_unit);
        for (int32_t v : {area_left, area_top, area_width_units, area_height_units, 0, 0,
                          paper_width_units, paper_height_units})
            put_be32(d, v);
    } else if (area_long) {
        put_command(d, 'p', 8);
        put_be16(d, area_length);
        put_be16(d, 0);
        put_be16(d, area_width);
        put_be16(d, area_extra);
    } else {
        put_command(d, 'g', 4);
        // Single bytes hold up to 25.5 inches, as the short form counts in tenths.
        d->put_byte(area_length & 0xFF);
        d->put_byte(1);
        d->put_byte(area_width & 0xFF);
        d->put_byte(area_extra & 0xFF);
    }
    put_command(d, 'l', 2);
    d->put_bytes(l_bytes, 2);
    d->put_bytes("\x1b(r\x01\x00\x61", 6);
    put_command(d, 'I', 1);
    d->put_byte(multi_raster);
    if (multi_raster) {
        put_command(d, 'J', 1);
        d->put_byte(raster_package);
        // used_channels was counted in alloc_head_buffers with the same test as in this loop, so
        // the announced length matches the letters written.
        put_command(d, 'L', used_channels);
        for (int i = 0; i < channels; i++)
            if (heads[i] && heads[i]->colour != CANON_EMPTY)
                d->put_byte(heads[i]->letter);
    }
    int rc = d->write_buffer(0);
    if (rc == 0 && host_based)
        rc = page_commands_z();
    return rc;
}

int canon_raster::page_end() {
    // With delays, the last lines are still waiting in the rings, so they must go out before the
    // page is closed.
    int rc = flush_lines();
    if (rc != 0)
        return rc;
    canon_class* d = d_;
    d->port_begin(0);
    if (weave_mode && host_based) {
        rc = end_page_z();
        if (rc != 0)
            return rc;
    }
    d->clear_buffer();
    if (weave_mode && !host_based)
        d->put_bytes("\x1b(e\x04\x00\x00\x00\x00\x00", 9);
    // The closing ESC ( b with 0 answers the one with 1 that opens page_header.
    // driver_abort_sequence begins with these same 14 bytes.
    d->put_bytes("\x1b(e\x02\x00\x00\x01\x0c\x1b(b\x01\x00\x00", 14);
    rc = d->write_buffer(0);
    d->port_end(0);
    return rc;
}

// --- head buffers ------------------------------------------------------------------

int canon_raster::alloc_head_buffers() {
    // Builds one ring per channel from the page state. A failure leaves a partial set behind,
    // which driver_page_start then frees; for that, slots must at each exit hold the number of
    // slots really obtained.
    free_head_buffers();
    used_channels = 0;
    line_feed = 0;
    // The worst PackBits size of a line at the widest depth: 4960 pixels of 4 bits are 2480 bytes
    // before that allowance. Every slot, split plane and the packing buffer has this size, and it
    // is the limit that head_addline checks against.
    max_packed = (int32_t)printer_class::max_packed_size(
        (unsigned)(((int64_t)bits_per_pixel * pixels + 7) / 8));
    const channelinfo& ch = d_->channels_;
    const int count = std::min<int>(channels, CANON_MAX_HEADS);
    if (!weave_mode)
        max_delay = 0; // the weave models flush head_height steps
    for (int i = 0; i < count; i++) {
        canon_head_buffer* h = (canon_head_buffer*)support_object->memalloc(
            (int)sizeof(canon_head_buffer), "canon_c::alloc_h(headbuffer)");
        if (!h)
            return ERR_NO_MEMORY;
        heads[i] = h;
        // Nulled at once, so freeing never meets a stray pointer.
        for (uint8_t*& s : h->slot)
            s = nullptr;
        h->colour = ch.channel[i].id;
        if (h->colour != CANON_EMPTY)
            used_channels++;
        h->letter = letter_of(h->colour);
        // Scales the delay to the page's lines. A result of 56 gives 57 slots with write at 56 and
        // read at 0; both move one step per line, so a line stored now is read 56 steps later.
        if (h->colour != CANON_EMPTY && h->colour < CANON_COLOURS && delay_mode) {
            const int32_t dl = (int32_t)((int64_t)delay[h->colour] * res_y /
                                         (delay_resolution > 0 ? delay_resolution : 1));
            if (dl > CANON_MAX_SLOTS - 1) {
                os_object->printerror("canon::alloc_head_buffers: wrong color i=%d color=%d "
                                      "delay=%d MAX_DELAY=%d",
                                      i, (int)h->colour, dl, CANON_MAX_SLOTS);
                // No slot exists yet, so the count of 0 keeps free_head_buffers from walking any.
                h->slots = 0;
                return ERR_INVALID;
            }
            // The longest delay decides how many empty lines flush_lines must push through.
            max_delay = std::max<uint16_t>(max_delay, (uint16_t)dl);
            h->slots = (int16_t)(dl + 1);
            h->write = (int16_t)dl;
            h->read = 0;
        } else {
            // With a single slot, read and write coincide, and head_feed sends the line as soon as
            // it is stored.
            h->slots = 1;
            h->write = h->read = 0;
        }
        for (int s = 0; s < h->slots; s++) {
            h->slot[s] =
                (uint8_t*)support_object->memalloc(max_packed, "canon_c::alloc_h(headbuffer)");
            h->length[s] = 0;
            if (!h->slot[s]) {
                // Cuts the ring to the slots already obtained, which is what free_head_buffers
                // walks.
                h->slots = (int16_t)s;
                os_object->printerror("canon::alloc_head_buffers: no memory");
                return ERR_NO_MEMORY;
            }
        }
    }
    int rc = 0;
    if (bjc8200_mode || pack_mode)
        rc = alloc_compress(max_packed);
    if (rc == 0 && split_channels) {
        static const char* const labels[4] = {
            "canon_c::alloc_h(split0)", "canon_c::alloc_h(split1)", "canon_c::alloc_h(split2)",
            "canon_c::alloc_h(split3)"};
        // Planes 0 and 1 take the two halves of a split channel, and 2 and 3 the two outputs of
        // subsplit_line.
        for (int k = 0; k < 4; k++) {
            planes[k] = (uint8_t*)support_object->memalloc(max_packed, labels[k]);
            if (!planes[k]) {
                os_object->printerror("canon::alloc_head_buffers: no memory");
                return ERR_NO_MEMORY;
            }
        }
    }
    return rc;
}

// Each pointer is nulled after its release, so the calls at page start, page end and in the
// destructor may follow one another.
void canon_raster::free_head_buffers() {
    for (uint8_t*& p : planes) {
        if (p)
            support_object->memfree(p);
        p = nullptr;
    }
    if (compress_buffer)
        support_object->memfree(compress_buffer);
    if (pack_table)
        support_object->memfree(pack_table);
    compress_buffer = pack_table = nullptr;
    for (canon_head_buffer*& h : heads) {
        if (!h)
            continue;
        for (int s = 0; s < h->slots && s < CANON_MAX_SLOTS; s++)
            if (h->slot[s])
                support_object->memfree(h->slot[s]);
        support_object->memfree(h);
        h = nullptr;
    }
}

// The packing table maps three 3-bit fields (bits 8-10, 4-6, 0-2) or five
// 2-bit fields (bits 8-9 .. 0-1) to one byte; every index the masks 0x777
// and 0x3FF can give has its entry.
int canon_raster::alloc_compress(int size) {
    // If just one of the two can be had, it stays in its member until free_head_buffers releases
    // it.
    compress_buffer = (uint8_t*)support_object->memalloc(size, "canon_c::alloc_compress(buffer)");
    pack_table =
        (uint8_t*)support_object->memalloc(CANON_PACK_TABLE, "canon_c::alloc_compress(table)");
    if (!compress_buffer || !pack_table)
        return ERR_NO_MEMORY;
    memset(pack_table, 0, CANON_PACK_TABLE);
    // The five pixels become the digits of a base-3 number, first pixel highest: 2, 1, 0, 0, 1
    // give 162 + 27 + 1 = 190. A field of 3 is no valid level and counts as 2, so the result stays
    // at 242 or below.
    if (pack_mode == 2) {
        for (int i = 0; i < 1024; i++) {
            int v = 0;
            for (int f = 4; f >= 0; f--)
                v = v * 3 + std::min((i >> (2 * f)) & 3, 2);
            pack_table[i] = (uint8_t)v;
        }
        return 0;
    }
    for (int i = 0; i < CANON_PACK_TABLE; i++) {
        int a = (i >> 8) & 7, b = (i >> 4) & 7, c = i & 7;
        // Six levels per pixel: the upper three bits say whether each pixel is 3 or more, and the
        // remainders form a base-3 number of at most 26 below them. 5, 2, 3 give 128 + 32 + 24 =
        // 184.
        if (pack_mode == 3) {
            a = std::min(a, 5);
            b = std::min(b, 5);
            c = std::min(c, 5);
            pack_table[i] = (uint8_t)((a / 3) * 128 + (b / 3) * 64 + (c / 3) * 32 +
                                      ((a % 3) * 3 + b % 3) * 3 + c % 3);
        } else {
            a = std::min(a, 4);
            b = std::min(b, 4);
            c = std::min(c, 4);
            // The middle pixel has two bits, so its level 4 is expressed through the first field,
            // whose values 5 and 6 are otherwise free: 5 means both are 4, 6 means the middle one
            // is 4 and its bits hold the first. 2, 4, 1 become 6, 2, 1 and give 192 + 16 + 1 =
            // 209.
            if (b == 4) {
                if (a == 4) {
                    a = 5;
                    b = 0;
                } else {
                    b = a;
                    a = 6;
                }
            }
            pack_table[i] = (uint8_t)(a * 32 + (b % 4) * 8 + c);
        }
    }
    return 0;
}

// Reads two pixels per byte, high half first, and looks up each group of three. The last group is
// filled with zeros, so 4 bytes (8 pixels) give 3 bytes. Returns the number written, (2 * length +
// 2) / 3, for which the output must have room.
int canon_raster::pack_3_pixels(int length, const uint8_t* data, uint8_t* output) const {
    const int count = 2 * length;
    int n = 0;
    for (int p = 0; p < count; p += 3) {
        int index = 0;
        for (int k = 0; k < 3; k++) {
            const int q = p + k;
            const int v = q < count ? (q & 1 ? data[q / 2] & 0x0F : data[q / 2] >> 4) : 0;
            index = index << 4 | v;
        }
        output[n++] = pack_table[index & 0x777];
    }
    return n;
}

// The same for four pixels per byte in groups of five: 3 bytes hold 12 pixels and give 3 bytes.
// The output needs (4 * length + 4) / 5 bytes.
int canon_raster::pack_5_pixels(int length, const uint8_t* data, uint8_t* output) const {
    const int count = 4 * length;
    int n = 0;
    for (int p = 0; p < count; p += 5) {
        int index = 0;
        for (int k = 0; k < 5; k++) {
            const int q = p + k;
            const int v = q < count ? (data[q / 4] >> (6 - 2 * (q % 4))) & 3 : 0;
            index = index << 2 | v;
        }
        output[n++] = pack_table[index & 0x3FF];
    }
    return n;
}

// Stores one line in the head's write slot: trimmed, packed if the ink asks for it, then PackBits
// compressed. Null data or an empty line stores length 0 but still moves the ring. A channel
// without a head is passed over as success.
int canon_raster::head_addline(int channel, const uint8_t* data, int length) {
    canon_head_buffer* h = channel >= 0 && channel < CANON_MAX_HEADS ? heads[channel] : nullptr;
    if (!h)
        return 0;
    int n = data && length > 0 ? printer_class::trim_zeros(length, data) : 0;
    int32_t stored = 0;
    if (n > 0) {
        // The id indexes the ink arrays, so one outside them falls back to entry 0.
        const int c = h->colour < CANON_COLOURS ? h->colour : 0;
        const uint8_t* src = data;
        if (bjc8200_mode || ink_flag[c]) {
            int packed = -1;
            // Depth and levels choose the packer, and must fit the table built for pack_mode. The
            // size tests are the packers' exact output lengths. If the result would not fit, or no
            // packer matches, the line goes on unpacked.
            if (bjc8200_mode || (ink_bits[c] == 4 && (ink_levels[c] == 5 || ink_levels[c] == 6))) {
                if ((2 * n + 2) / 3 <= max_packed)
                    packed = pack_3_pixels(n, data, compress_buffer);
            } else if (ink_bits[c] == 2 && ink_levels[c] == 3) {
                if ((4 * n + 4) / 5 <= max_packed)
                    packed = pack_5_pixels(n, data, compress_buffer);
            } else {
                os_object->printerror("canon::head_addline: unknown compression");
            }
            if (packed >= 0) {
                src = compress_buffer;
                n = packed;
            }
        }
        // Checked before PackBits writes into the slot.
        if ((int32_t)printer_class::max_packed_size((unsigned)n) > max_packed) {
            os_object->printerror("canon::head_addline: data too long");
            return ERR_INVALID;
        }
        stored = n > 0 ? printer_class::byterun1compress(n, src, h->slot[h->write]) : 0;
    }
    h->length[h->write] = stored;
    // Moves for blank lines too; otherwise this ring would fall out of step with the read position
    // that head_feed advances.
    h->write = (int16_t)((h->write + 1) % h->slots);
    return 0;
}

// Sends one stored line and its end byte. With header set it first pays off the pending feeds and
// writes the ESC ( A head; in a package the ESC ( F head is already out, so head_feed passes
// false.
int canon_raster::send_line(int channel, int slot, bool header) {
    canon_class* d = d_;
    canon_head_buffer* h = heads[channel];
    int rc = 0;
    if (header) {
        d->clear_buffer();
        // Feeds beyond the 16-bit signed range go in pieces: 40000 becomes 32767 and 7233.
        // line_feed ends at 0, so the other colours of the same row print without a further feed.
        while (line_feed > 0) {
            const int n = std::min<int32_t>(line_feed, 0x7FFF);
            d->put_bytes("\x1b(e\x02\x00", 5);
            put_be16(d, n);
            line_feed -= n;
        }
        // The length counts the colour letter and the data, but not the end byte that follows.
        put_command(d, 'A', h->length[slot] + 1);
        d->put_byte(h->letter);
        rc = d->write_buffer(0);
        if (rc != 0)
            return rc;
    }
    rc = d->port_write(0, h->slot[slot], h->length[slot]);
    if (rc != 0)
        return rc;
    const uint8_t end = multi_raster ? 0x80 : 0x0D;
    return d->port_write(0, &end, 1);
}

// Sends what has come due and moves all read positions on by one. To be called once per line,
// after the channels have stored theirs. Blank lines send nothing and just add to line_feed.
int canon_raster::head_feed() {
    canon_class* d = d_;
    int rc = 0;
    const int count = std::min<int>(channels, CANON_MAX_HEADS);
    if (!multi_raster) {
        // Walks the colours in printer order, not in channel order, and takes the first head of
        // each colour.
        for (int k = 0; k < 13 && rc == 0; k++) {
            for (int i = 0; i < count; i++) {
                canon_head_buffer* h = heads[i];
                if (!h || h->colour != colour_order[k])
                    continue;
                if (h->length[h->read] > 0)
                    rc = send_line(i, h->read, true);
                break;
            }
        }
    } else {
        const int P = raster_package;
        // A package starts when some head's due line has data. Until then the line is merely
        // counted.
        bool any = false;
        for (int i = 0; i < count; i++)
            if (heads[i] && heads[i]->colour != CANON_EMPTY && heads[i]->length[heads[i]->read] > 0)
                any = true;
        if (any) {
            // Takes off the lines the last package already covered, which leaves the gap after it.
            // With packages of 8, a line_feed of 20 leaves 13: one whole package is fed, and the
            // other 5 lines become empty rows at the start of this one. At the first full package
            // of a page, 7 becomes 0.
            line_feed = line_feed - P + 1;
            if (line_feed < 0)
                os_object->printerror("canon::head_feed: negative head pos=%d", (int)line_feed);
            if (line_feed / P > 0) {
                d->clear_buffer();
                d->put_bytes("\x1b(e\x02\x00", 5);
                put_be16(d, line_feed / P);
                line_feed -= P * (line_feed / P);
                rc = d->write_buffer(0);
            }
            const int a = line_feed > 0 ? line_feed % P : 0;
            for (int i = 0; i < count && rc == 0; i++) {
                canon_head_buffer* h = heads[i];
                if (!h || h->colour == CANON_EMPTY)
                    continue;
                // The announced length must match the bytes sent below: one end byte for each of
                // the a empty rows, then each line's data plus its end byte.
                int32_t s = a;
                for (int k = a; k < P; k++)
                    s += h->length[(k + h->read - a + P * h->slots) % h->slots] + 1;
                d->clear_buffer();
                put_command(d, 'F', s);
                rc = d->write_buffer(0);
                for (int k = 0; k < P && rc == 0; k++) {
                    if (k < a) {
                        const uint8_t e = 0x80;
                        rc = d->port_write(0, &e, 1);
                        continue;
                    }
                    const int slot = (k + h->read - a + P * h->slots) % h->slots;
                    rc = send_line(i, slot, false);
                    // The read position passes this slot again on the next lines; emptied, it
                    // neither starts another package nor prints twice.
                    h->length[slot] = 0;
                }
            }
            // Cancels the increment below, so the count stays at the offset a from which the next
            // gap is worked out.
            line_feed -= 1;
        }
    }
    for (int i = 0; i < count; i++) {
        canon_head_buffer* h = heads[i];
        if (!h)
            continue;
        h->length[h->read] = 0;
        h->read = (int16_t)((h->read + 1) % h->slots);
    }
    // One page line has passed, printed or not.
    line_feed += 1;
    d->port_end(0);
    return rc;
}

// Value 3 prints in both outputs; 1 and 2 (sent as 1 and 3) go to one of
// them, alternating over the line and starting with the second.
void canon_raster::subsplit_line(int length, const uint8_t* data, uint8_t* first,
                                 uint8_t* second) const {
    // The alternation restarts with each line and is not turned by a 3. The pixels 1, 2, 3, 1 (6D)
    // give 4D in the second output and 3C in the first.
    bool to_second = true;
    for (int i = 0; i < length; i++) {
        uint8_t a = 0, b = 0;
        for (int p = 0; p < 4; p++) {
            const int shift = 6 - 2 * p;
            const int v = (data[i] >> shift) & 3;
            if (v == 3) {
                a |= (uint8_t)(3 << shift);
                b |= (uint8_t)(3 << shift);
            } else if (v != 0) {
                const int out = v == 1 ? 1 : 3;
                if (to_second)
                    b |= (uint8_t)(out << shift);
                else
                    a |= (uint8_t)(out << shift);
                to_second = !to_second;
            }
        }
        first[i] = a;
        second[i] = b;
    }
}

int canon_raster::addline() {
    if (weave_mode)
        return weave_addline(true);
    // The line comes from the driver object, not as an argument, so it must be set before the
    // call.
    lineinfo* line = d_->current_line_;
    if (!line)
        return ERR_INVALID;
    if (photo_merge) {
        // The light inks print with the dark ones.
        static const int pairs[4][2] = {
            {CANON_K, CANON_LK}, {CANON_C, CANON_LC}, {CANON_M, CANON_LM}, {CANON_Y, CANON_LY}};
        for (const auto& pr : pairs) {
            line_channel *dark = nullptr, *light = nullptr;
            for (int j = 0; j < line->count && j < GJ_MAX_CHANNELS; j++) {
                if (line->channel[j].desc.id == pr[0] && !dark)
                    dark = &line->channel[j];
                if (line->channel[j].desc.id == pr[1] && !light)
                    light = &line->channel[j];
            }
            if (!dark || !light || !dark->data || !light->data)
                continue;
            // Merged in place in the line's own data and over the shorter of the two, so the dark
            // line does not grow.
            const int n = std::min(light->length, dark->length);
            for (int k = 0; k < n; k++)
                dark->data[k] |= light->data[k];
        }
    }
    // When splitting, the loop runs over the channels the line really has; the light entries are
    // filled from inside it through split_target.
    const int count =
        std::min<int>(split_channels ? line->count : channels, std::min<int>(line->count, 9));
    int rc = 0;
    for (int i = 0; i < count && rc == 0; i++) {
        const line_channel& lc = line->channel[i];
        const int c = d_->channels_.channel[i].id;
        if (c >= CANON_COLOURS || split_bits[c] == 0) {
            rc = head_addline(i, lc.data, lc.length);
            continue;
        }
        // Capped at max_packed, the size of the planes. Splitting halves the length: 100 bytes of
        // 4-bit pixels give two planes of 50 bytes with 2 bits each.
        const int length = lc.data ? std::max(0, std::min<int>(lc.length, max_packed)) : 0;
        const int half = (length + 1) / 2;
        if (length > 0) {
            uint8_t* out[2] = {planes[0], planes[1]};
            rc = support_class::chunky2planar(2, split_bits[c], length, lc.data, out);
        } else {
            memset(planes[0], 0, 1);
            memset(planes[1], 0, 1);
        }
        // Plane 1 stays with the channel's own ink, and plane 0 goes to the light one below.
        if (rc == 0)
            rc = head_addline(i, planes[1], half);
        if (rc != 0)
            break;
        // The light plane is shared out between two inks here, each with a head of its own.
        if (subsplit[c]) {
            subsplit_line(half, planes[0], planes[2], planes[3]);
            rc = head_addline(split_target[c], planes[2], half);
            if (rc == 0)
                rc = head_addline(subsplit_target[c], planes[3], half);
        } else {
            rc = head_addline(split_target[c], planes[0], half);
        }
    }
    // Once per line and after all channels, because it moves every head's read position.
    return rc == 0 ? head_feed() : rc;
}

// A blank line still has to pass through the rings: it brings delayed lines of other colours to
// their turn, and otherwise adds to the pending feed.
int canon_raster::addemptyline() {
    if (weave_mode)
        return weave_addline(false);
    int rc = 0;
    for (int i = 0; i < channels && i < CANON_MAX_HEADS && rc == 0; i++)
        rc = head_addline(i, nullptr, 0);
    return rc == 0 ? head_feed() : rc;
}

// Pushes max_delay empty lines through, just enough for the slowest colour's last line to come
// due. On the weave models the count stands for weave steps. Without delays nothing is left to
// send.
int canon_raster::flush_lines() {
    int rc = 0;
    for (int k = 0; k < max_delay && rc == 0; k++) {
        if (weave_mode) {
            rc = weave_step();
        } else {
            for (int i = 0; i < channels && i < CANON_MAX_HEADS && rc == 0; i++)
                rc = head_addline(i, nullptr, 0);
            if (rc == 0)
                rc = head_feed();
        }
    }
    return rc;
}

// ---------------------------------------------------------------------------
// canon_class slots

canon_class::~canon_class() {
    // Releases the page buffers too if the document was never ended.
    delete raster_;
}

// Replaces any state left from an earlier document, then sends the opening: a run of zero bytes,
// the text block for models above level 0, and the reset command. If a step fails the later ones
// are skipped, and raster_ stays until the next start, the document end or the destructor.
int canon_class::driver_document_start() {
    delete raster_;
    raster_ = new (std::nothrow) canon_raster(this);
    if (!raster_)
        return ERR_NO_MEMORY;
    raster_->read_model_params();
    raster_->page_count = 0;
    port_begin(0);
    uint8_t* zero =
        (uint8_t*)support_object->memalloc(640, "canon::driver_document_start(zerobuf)");
    if (!zero)
        return ERR_NO_MEMORY;
    memset(zero, 0, 640);
    int rc = port_write(0, zero, 640);
    support_object->memfree(zero);
    if (rc == 0 && raster_->model_level > 0) {
        clear_buffer();
        put_bjl_start();
        const char* text = "ControlMode=Common\nAckTime=Short\n";
        put_bytes(text, (int)strlen(text));
        if (raster_->model_level > 2)
            put_bytes("MediaDetection=ON\n", 18);
        put_bjl_end();
        rc = write_buffer(0);
    }
    if (rc == 0) {
        clear_buffer();
        // The string holds zero bytes, so its length is given instead of measured.
        put_bytes("\x1b[K\x02\x00\x00\x0f", 7);
        rc = write_buffer(0);
    }
    port_end(0);
    return rc;
}

int canon_class::driver_document_end() {
    if (!raster_) {
        os_object->printerror("canon::driver_document_end: no document");
        return ERR_INVALID;
    }
    // page_count has the finished pages, so an odd number means the last sheet has no back yet.
    if (raster_->duplex_value != 0 && (raster_->page_count & 1)) {
        // An empty back page, so the sheet leaves the duplex unit.
        if (driver_page_start() == 0)
            driver_page_end();
    }
    port_begin(0);
    clear_buffer();
    put_bytes("\x1b@", 2);
    int rc = write_buffer(0);
    port_end(0);
    // Cleared as well as deleted, so later page or line calls report an error instead of using the
    // old state.
    delete raster_;
    raster_ = nullptr;
    return rc;
}

// The commands that end a page and the document, as one block. Returns the full 16 even if fewer
// bytes were copied, so the caller can see that its buffer was too short. Both pointers may be
// null.
int canon_class::driver_abort_sequence(unsigned char* buffer, int max_length, int* code) {
    static const unsigned char seq[16] = {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x01, 0x0C,
                                          0x1B, 0x28, 0x62, 0x01, 0x00, 0x00, 0x1B, 0x40};
    if (buffer && max_length > 0)
        memcpy(buffer, seq, (size_t)std::min(max_length, 16));
    if (code)
        *code = 2;
    return 16;
}

// The order is fixed: the set-up decides sizes and letters, the buffers are built from them, and
// the header reads both. Buffers of a page that was not ended are dropped first.
int canon_class::driver_page_start() {
    if (!raster_) {
        os_object->printerror("canon::driver_page_start: no document");
        return ERR_INVALID;
    }
    raster_->release_weaving();
    raster_->free_head_buffers();
    int rc = raster_->setup_printer_info();
    if (rc == 0)
        rc = raster_->alloc_head_buffers();
    if (rc == 0) {
        raster_->line_feed = 0;
        port_begin(0);
        rc = raster_->page_header();
        port_end(0);
    }
    // Leaves no heads behind, so the line and page-end calls see that no page is open.
    if (rc != 0) {
        raster_->release_weaving();
        raster_->free_head_buffers();
    }
    return rc;
}

int canon_class::driver_page_end() {
    // A first head buffer is the sign of an open page: page start creates it, and page end removes
    // it.
    if (!raster_ || !raster_->heads[0]) {
        os_object->printerror("canon::driver_page_end: no page");
        return ERR_INVALID;
    }
    int rc = raster_->page_end();
    raster_->release_weaving();
    raster_->free_head_buffers();
    // Counted even if page_end failed, which matters for the even and odd pages of duplex
    // printing.
    raster_->page_count++;
    return rc;
}

// Refuses lines outside a page, because the code below uses the heads and buffers that page start
// set up.
int canon_class::driver_addline() {
    if (!raster_ || !raster_->heads[0]) {
        os_object->printerror("canon::driver_addline: no page");
        return ERR_INVALID;
    }
    return raster_->addline();
}

int canon_class::driver_addemptyline() {
    if (!raster_ || !raster_->heads[0]) {
        os_object->printerror("canon::driver_addemptyline: no page");
        return ERR_INVALID;
    }
    return raster_->addemptyline();
}

// The section writers of the PPD file, in the order write_ppd_file calls
// them.
#include <cstdarg>
#include <cstring>
#include <string>

#include "foundation/os.h"
#include "settings/gjfile.h"
#include "settings/prefs.h"
#include "spooler/ppdfile.h"

#ifndef GJ_VERSION_TEXT
#define GJ_VERSION_TEXT "unknown"
#endif
#ifndef GJ_BUILD_DATE
#define GJ_BUILD_DATE "unknown"
#endif

namespace {

// Build-time texts of the header comment.
const char* const package_line = "*% Glimmerjet " GJ_VERSION_TEXT " (" GJ_BUILD_DATE
                                 "): PPD file for CUPS, generated from the printer settings";
// These texts hold a bare percent sign, so write_header hands them to line() as arguments of "%s".
// Used as the format itself, the "% " would be read as the start of a conversion.
const char* const notice_line =
    "*% Copyright (C) Glimmerjet maintainers. Saving the printer settings rewrites this file.";
const char* const contact_line =
    "*% Web: https://glimmerjet.example.org/  Mail: support@glimmerjet.example.org";

// Longest ShortNickName a PPD may carry, and longest line.
const size_t short_nickname_max = 31;
// Counted without the newline. choice_line breaks its code at this limit; line() writes whatever
// its format yields, however long.
const size_t max_line = 255;

std::string number(long long v) {
    return std::to_string(v);
}

// One two-choice option of the colour options.
struct switch_option {
    const char* keyword;
    const char* display;
    int item;
    int fallback; // default without a settings object
    // Indexed by the value itself: labels[0] belongs to choice 0 and labels[1] to choice 1.
    // write_color_options passes them on without escape_text, so they must be fit for a PPD label
    // as they stand.
    const char* labels[2];
};

// One numeric option: low, middle and high value, steps per half, the three
// label numbers and words.
struct numeric_option {
    const char* keyword;
    const char* display;
    int item;
    int fallback;
    // Needs low < middle < high, and steps must divide both halves evenly, so that numeric_default
    // lands on a value that write_numeric_option offers. Gamma has 60, 180, 300 and 6 steps, which
    // gives a step of 20 in each half.
    int low, middle, high, steps;
    // Shown for low, middle and high; the labels between are interpolated separately in each half.
    // With 50, 100, 200 and 5 steps they go 60, 70, 80, 90 below the middle and 120, 140, 160, 180
    // above it.
    int labels[3];
    const char* words[3];
    const char* label_suffix; // written after each label number
};

// The colour options in file order, with the group lines around them.
enum color_row_kind { ROW_SWITCH, ROW_NUMERIC };
struct color_row {
    color_row_kind kind;
    int index;               // into the switch or numeric table
    const char* before;      // group line written before the option, or null
    const char* after;       // group line written after it, or null
    bool extra_blank_before; // an empty line more before the option
};

// color_rows refers to these entries by position. Inserting or moving one shifts the index that
// its rows must carry; the same holds for numeric_options.
const switch_option switch_options[] = {
    {"orvaMirror", "Mirror Output", GJI_MIRROR, 0, {"Off", "On"}},
    {"orvaDuplexAdjust",
     "Duplex Adjust",
     GJI_DUPLEX_ADJUST,
     0,
     {"Original printout position", "Shift printout position (nothing cut off)"}},
    {"orvaColorCorrection", "Vera Color", GJI_VERACOLOR, 1, {"Off", "Veracolor"}},
    {"orvaUserColor",
     "User Color Adjustments",
     GJI_USERCOLOR,
     1,
     {"Off", "User Color Adjustments"}},
};

// The gamma labels are bare numbers: a gamma is no percentage.
const numeric_option numeric_options[] = {
    {"orvaIntensity",
     "Save Ink - Reduce Intensity",
     GJI_INKVOLUME,
     0,
     -50,
     0,
     50,
     5,
     {50, 100, 200},
     {"low", "default", "high"},
     "%"},
    {"orvaBrightness",
     "Adjust Brightness",
     GJI_BRIGHTNESS,
     0,
     -50,
     0,
     50,
     10,
     {50, 100, 200},
     {"dark", "default", "bright"},
     "%"},
    {"orvaContrast",
     "Adjust Contrast",
     GJI_CONTRAST,
     0,
     -50,
     0,
     50,
     10,
     {50, 100, 200},
     {"low", "default", "high"},
     "%"},
    {"orvaGamma",
     "Gamma",
     GJI_SCREENGAMMA,
     180,
     60,
     180,
     300,
     6,
     {60, 180, 300},
     {"bright", "default", "dark"},
     ""},
    {"orvaColorY",
     "Intensity Yellow",
     GJI_INTENSITY_Y,
     0,
     -50,
     0,
     50,
     10,
     {50, 100, 200},
     {"low", "default", "high"},
     "%"},
    {"orvaColorM",
     "Intensity Magenta",
     GJI_INTENSITY_M,
     0,
     -50,
     0,
     50,
     10,
     {50, 100, 200},
     {"low", "default", "high"},
     "%"},
    {"orvaColorC",
     "Intensity Cyan",
     GJI_INTENSITY_C,
     0,
     -50,
     0,
     50,
     10,
     {50, 100, 200},
     {"low", "default", "high"},
     "%"},
    {"orvaColorK",
     "Intensity Black",
     GJI_INTENSITY_K,
     0,
     -50,
     0,
     50,
     10,
     {50, 100, 200},
     {"low", "default", "high"},
     "%"},
    {"orvaGamut",
     "Color Gamut",
     GJI_COLORSATURATION,
     0,
     -50,
     0,
     50,
     5,
     {50, 100, 200},
     {"min color saturation", "default", "max color saturation"},
     "%"},
};

// A group opened by one row stays open until a later row closes it, so moving a row can carry its
// option into another group or leave the group lines unpaired. The trailing names are only a
// reading aid: the index decides which option is written.
const color_row color_rows[] = {
    {ROW_SWITCH, 0, nullptr, nullptr, false},                      // orvaMirror
    {ROW_SWITCH, 1, nullptr, nullptr, false},                      // orvaDuplexAdjust
    {ROW_NUMERIC, 0, "*OpenGroup: Color", nullptr, false},         // orvaIntensity
    {ROW_NUMERIC, 1, nullptr, nullptr, false},                     // orvaBrightness
    {ROW_NUMERIC, 2, nullptr, "*CloseGroup: Color", false},        // orvaContrast
    {ROW_SWITCH, 2, "*OpenGroup: ColorAdvanced", nullptr, false},  // orvaColorCorrection
    {ROW_SWITCH, 3, nullptr, nullptr, false},                      // orvaUserColor
    {ROW_NUMERIC, 3, nullptr, nullptr, false},                     // orvaGamma
    {ROW_NUMERIC, 4, nullptr, nullptr, false},                     // orvaColorY
    {ROW_NUMERIC, 5, nullptr, nullptr, false},                     // orvaColorM
    {ROW_NUMERIC, 6, nullptr, nullptr, false},                     // orvaColorC
    {ROW_NUMERIC, 7, nullptr, nullptr, false},                     // orvaColorK
    {ROW_NUMERIC, 8, nullptr, "*CloseGroup: ColorAdvanced", true}, // orvaGamut
};

// The 35 standard fonts: name, first word, version, second word.
struct font_row {
    const char* name;
    const char* first;
    const char* version;
    const char* second;
};
// The two words are kept apart because they can differ: ZapfDingbats is written with "Special"
// before the version and "Standard" after it.
const font_row fonts[] = {
    {"AvantGarde-Book", "Standard", "(001.006S)", "Standard"},
    {"AvantGarde-BookOblique", "Standard", "(001.006S)", "Standard"},
    {"AvantGarde-Demi", "Standard", "(001.007S)", "Standard"},
    {"AvantGarde-DemiOblique", "Standard", "(001.007S)", "Standard"},
    {"Bookman-Demi", "Standard", "(001.004S)", "Standard"},
    {"Bookman-DemiItalic", "Standard", "(001.004S)", "Standard"},
    {"Bookman-Light", "Standard", "(001.004S)", "Standard"},
    {"Bookman-LightItalic", "Standard", "(001.004S)", "Standard"},
    {"Courier", "Standard", "(002.004S)", "Standard"},
    {"Courier-Bold", "Standard", "(002.004S)", "Standard"},
    {"Courier-BoldOblique", "Standard", "(002.004S)", "Standard"},
    {"Courier-Oblique", "Standard", "(002.004S)", "Standard"},
    {"Helvetica", "Standard", "(001.006S)", "Standard"},
    {"Helvetica-Bold", "Standard", "(001.007S)", "Standard"},
    {"Helvetica-BoldOblique", "Standard", "(001.007S)", "Standard"},
    {"Helvetica-Narrow", "Standard", "(001.006S)", "Standard"},
    {"Helvetica-Narrow-Bold", "Standard", "(001.007S)", "Standard"},
    {"Helvetica-Narrow-BoldOblique", "Standard", "(001.007S)", "Standard"},
    {"Helvetica-Narrow-Oblique", "Standard", "(001.006S)", "Standard"},
    {"Helvetica-Oblique", "Standard", "(001.006S)", "Standard"},
    {"NewCenturySchlbk-Bold", "Standard", "(001.009S)", "Standard"},
    {"NewCenturySchlbk-BoldItalic", "Standard", "(001.007S)", "Standard"},
    {"NewCenturySchlbk-Italic", "Standard", "(001.006S)", "Standard"},
    {"NewCenturySchlbk-Roman", "Standard", "(001.007S)", "Standard"},
    {"Palatino-Bold", "Standard", "(001.005S)", "Standard"},
    {"Palatino-BoldItalic", "Standard", "(001.005S)", "Standard"},
    {"Palatino-Italic", "Standard", "(001.005S)", "Standard"},
    {"Palatino-Roman", "Standard", "(001.005S)", "Standard"},
    {"Symbol", "Special", "(001.007S)", "Special"},
    {"Times-Bold", "Standard", "(001.007S)", "Standard"},
    {"Times-BoldItalic", "Standard", "(001.009S)", "Standard"},
    {"Times-Italic", "Standard", "(001.007S)", "Standard"},
    {"Times-Roman", "Standard", "(001.007S)", "Standard"},
    {"ZapfChancery-MediumItalic", "Standard", "(001.007S)", "Standard"},
    {"ZapfDingbats", "Special", "(001.004S)", "Standard"},
};

// Colour space and bits of the CUPS raster for each offered colour mode.
struct colormode_row {
    // The mode gives the choice its name through colormode_name; space and bits only reach the
    // file when the CUPS extensions are on.
    int mode;
    int needs_color;
    int space;
    int bits;
};
// In the CUPS raster numbering, space 0 is gray counted from black to white, 1 is RGB and 3 is
// black ink. The last row has 2 bits for each of three colours, 4 * 4 * 4 = 64 colours, in the
// same RGB space as the row before it.
const colormode_row colormode_rows[] = {
    {COLORMODE_BLACK, 0, 3, 1},
    {COLORMODE_GRAY, 0, 0, 8},
    {COLORMODE_RGB, 1, 1, 8},
    {COLORMODE_RGB64, 1, 1, 2},
};

} // namespace

// ------------------------------------------------------------------ output

void ppdfile_class::line(const char* format, ...) {
    // The format follows printf rules, so a PPD comment sign is written as "*%%" and text that may
    // contain a percent sign has to come in as an argument. The newline is added here; callers
    // leave it out.
    va_list ap;
    va_start(ap, format);
    vfprintf(output_, format, ap);
    va_end(ap);
    fputc('\n', output_);
}

// Builds the whole entry in memory and writes it with fputs, so percent signs in a label or code
// come out unchanged. Only the code is broken over lines: keyword, choice and label stay together
// on the first one. An empty code yields an empty pair of quotes.
void ppdfile_class::choice_line(const char* keyword, const char* choice, const char* label,
                                const std::string& code) {
    // A PPD line holds 255 characters; a longer code goes on further lines
    // inside its quotes, broken at blanks.
    std::string text = std::string("*") + keyword + " " + choice + "/" + label + ": \"";
    // line_start is the offset in text where the current output line begins, start the next
    // character of code to place. Their separate bookkeeping lets the first line count its prefix
    // while further lines begin at zero.
    size_t line_start = 0;
    size_t start = 0;
    while (start < code.size()) {
        size_t used = text.size() - line_start;
        // One character of code and the closing quote need two places. After the line break, used
        // is 0 on the next round, so the loop moves on even when the prefix alone has filled the
        // line.
        if (used + 2 > max_line) { // no room left on this line
            text += '\n';
            line_start = text.size();
            continue;
        }
        // With a prefix of 60 characters, 255 - 60 - 1 leaves 194 characters of code for the first
        // line; a further line takes 254.
        size_t room = max_line - used - 1; // 1 for the closing quote
        size_t end = code.size();
        if (end - start > room) {
            // The search may hit the blank directly behind the last character that fits, since
            // that blank is dropped and needs no room. A blank at start itself does not count, as
            // it would give an empty piece and no progress; the piece is then cut at full length.
            size_t blank = code.rfind(' ', start + room);
            end = blank != std::string::npos && blank > start ? blank : start + room;
        }
        text.append(code, start, end - start);
        start = end;
        if (start < code.size()) {
            // The newline takes the place of the blank, and PostScript treats both as white space
            // between tokens. After a cut without a blank nothing is dropped.
            if (code[start] == ' ')
                ++start;
            text += '\n';
            line_start = text.size();
        }
    }
    text += "\"\n";
    fputs(text.c_str(), output_);
}

// ------------------------------------------------------------------ header

void ppdfile_class::write_header() {
    // maker goes into Manufacturer and model into Product, while the name lines below use the
    // whole driver name.
    std::string maker, model;
    split_driver_name(driver_, &maker, &model);
    const char* version = GJ_VERSION_TEXT;

    line("*PPD-Adobe: \"4.3\"");
    line("*%%");
    line("%s", package_line);
    line("%s", notice_line);
    line("*%% Printer: %s", driver_);
    // A null path must not reach "%s", which is undefined for null, so it is written as empty
    // text.
    line("*%% PPD file name: %s", path_ ? path_ : "");
    line("*%%");
    line("%s", contact_line);
    line("*%%");
    line("%s", "");
    line("*FormatVersion: \"4.3\"");
    line("*FileVersion:   \"%s\"", version);
    // Only the exact language code "de" gives German; every other value gives English.
    line("*LanguageVersion: %s",
         std::strcmp(os_object->get_language(), "de") == 0 ? "German" : "English");
    line("*LanguageEncoding: ISOLatin1");
    line("*PCFileName:    \"GJ123456.PPD\"");
    line("*Manufacturer:  \"%s Glimmerjet\"", maker.c_str());
    line("*Product:       \"(%s Glimmerjet %s)\"", model.c_str(), version);
    line("*ModelName:      \"%s Glimmerjet\"", gjfile_class::ppd_name(driver_));
    // The cut is made on a copy, because NickName, the comment lines and the printer driver option
    // carry the full driver name.
    std::string short_name(driver_);
    if (short_name.size() > short_nickname_max)
        short_name.resize(short_nickname_max);
    line("*ShortNickName: \"%s\"", short_name.c_str());
    line("*NickName:      \"%s Glimmerjet\"", driver_);
    line("*PSVersion:     \"(3010.000) 550\"");
    line("*LanguageLevel: \"2\"");
    line("*ColorDevice:   %s", caps_->color ? "True" : "False");
    line("*DefaultColorSpace: RGB");
    line("*FileSystem:    False");
    line("*Throughput:    \"1\"");
    line("*VariablePaperSize: False");
    line("*TTRasterizer:  Type42");
    line("%s", "");
    line("*cupsVersion:   1.1");
    line("*cupsManualCopies: False");
    line("*cupsModelNumber:       2");
    // The other section writers read cups_extensions_ to decide whether to add their CUPS page
    // device keys, so the header has to be written before them. The flag is only raised here, not
    // cleared.
    if (os_object->get_cups())
        cups_extensions_ = 1;
    // The value names the input type, the relative cost and the filter program: CUPS hands its
    // PostScript to pstoglimmerjet.
    line("*cupsFilter:    \"application/vnd.cups-postscript 0 pstoglimmerjet\"");
    line("%s", "");
}

// -------------------------------------------------------------- page sizes

void ppdfile_class::write_pagesizes() {
    // A working copy, so that scaling and a custom size change what is written but not the
    // capability table. The initializer below relies on this field order.
    struct work_size {
        int64_t width, height, left, right, top, bottom;
    };
    const int count = caps_->num_pagesizes;
    work_size sizes[CAPS_MAX_PAGESIZES];
    for (int i = 0; i < count; ++i) {
        const pagesize_entry& p = caps_->pagesizes[i];
        work_size& w = sizes[i];
        w = {p.width, p.height, p.margin_left, p.margin_right, p.margin_top, p.margin_bottom};
        // A scaled size is printed enlarged: the PPD shows the size before
        // the scaling. 64-bit products: large sizes overflow 32 bits.
        if (p.type != PAGETYPE_BORDERLESS && p.scale_x != 10000 && p.scale_y != 10000 &&
            p.scale_x >= 101 && p.scale_x <= 999999 && p.scale_y >= 101 && p.scale_y <= 999999) {
            // A factor of 10000 stands for unscaled. With scale_x 12500 a width of 250000 becomes
            // 250000 * 10000 / 12500 = 200000. Margins shrink with the size, so that the imageable
            // area keeps its proportions. The lower bound of 101 also rules out a division by
            // zero.
            w.width = w.width * 10000 / p.scale_x;
            w.left = w.left * 10000 / p.scale_x;
            w.right = w.right * 10000 / p.scale_x;
            w.height = w.height * 10000 / p.scale_y;
            w.top = w.top * 10000 / p.scale_y;
            w.bottom = w.bottom * 10000 / p.scale_y;
        }
    }
    // A custom size replaces width and height of the selected entry only. It comes after the
    // scaling, so the user's numbers are written as entered, while the margins remain those worked
    // out above.
    if (prefs_ && prefs_->get_item_value(GJI_PAGESIZE_CUSTOM) != 0) {
        int index = prefs_->get_item_value(GJI_PAGESIZE);
        // The value is used as a position in the table, so anything outside it leaves the sizes
        // alone.
        if (index >= 0 && index < count) {
            sizes[index].width = prefs_->get_item_value(GJI_PAGE_WIDTH);
            sizes[index].height = prefs_->get_item_value(GJI_PAGE_HEIGHT);
        }
    }

    // The same text serves all four default lines below: PageSize, PageRegion, PaperDimension and
    // ImageableArea have to agree on one choice.
    std::string def = pagesize_choice(selected_id(GJI_PAGESIZE, caps_->default_pagesize));
    struct size_names {
        std::string choice, label;
    };
    // Made once, because four listings repeat these names and PPD readers match dimensions and
    // areas to the page size by the choice name.
    size_names names[CAPS_MAX_PAGESIZES];
    for (int i = 0; i < count; ++i) {
        names[i].choice = pagesize_choice(caps_->pagesizes[i].number);
        names[i].label = ppd_text(caps_->pagesizes[i].name, 1, "size");
    }

    const char* const options[2] = {"PageSize", "PageRegion"};
    for (const char* option : options) {
        line("*OpenUI *%s: PickOne", option);
        line("*OrderDependency: 10 AnySetup *%s", option);
        line("*Default%s: %s", option, def.c_str());
        for (int i = 0; i < count; ++i) {
            // The first dictionary is built and popped at once, so it changes nothing in a
            // PostScript interpreter; it just carries the choice in the text. The second one does
            // the work. It is left open here so that the CUPS key can still be added before
            // ">>setpagedevice" closes it.
            std::string code = "<</orva" + std::string(option) + "(" + names[i].choice +
                               ")>>pop <</PageSize[" + number(to_points(sizes[i].width)) + " " +
                               number(to_points(sizes[i].height)) + "]/ImagingBBox null";
            // cupsRowCount carries the number of the page size here, not a count of rows. The
            // other options use further page header fields in the same way, so each key must stay
            // paired with its option.
            if (cups_extensions_)
                code += "/cupsRowCount " + number(caps_->pagesizes[i].number);
            code += ">>setpagedevice";
            choice_line(option, names[i].choice.c_str(), names[i].label.c_str(), code);
        }
        line("*CloseUI: *%s", option);
        line("%s", "");
    }

    line("*DefaultPaperDimension: %s", def.c_str());
    for (int i = 0; i < count; ++i)
        line("*PaperDimension %s/%s: \"%lld %lld\"", names[i].choice.c_str(),
             names[i].label.c_str(), static_cast<long long>(to_points(sizes[i].width)),
             static_cast<long long>(to_points(sizes[i].height)));
    line("%s", "");

    line("*DefaultImageableArea: %s", def.c_str());
    for (int i = 0; i < count; ++i) {
        const work_size& w = sizes[i];
        // The PPD wants left, bottom, right and top, measured from the lower left corner, whereas
        // the table has margins from each edge. The right and top margins are therefore subtracted
        // from the size, and this before the conversion to points, so that each coordinate is
        // converted once.
        line("*ImageableArea %s/%s: \"%lld %lld %lld %lld\"", names[i].choice.c_str(),
             names[i].label.c_str(), static_cast<long long>(to_points(w.left)),
             static_cast<long long>(to_points(w.bottom)),
             static_cast<long long>(to_points(w.width - w.right)),
             static_cast<long long>(to_points(w.height - w.top)));
    }
    line("%s", "");
}

// ------------------------------------------------------ papers, cartridges

void ppdfile_class::write_mediatypes() {
    // With a single paper there is nothing to choose. write_constraints tests the same count; the
    // two must change together, or constraints would name an option that the file does not have.
    if (caps_->num_papers <= 1)
        return;
    line("*OpenUI *MediaType/Media Type: PickOne");
    line("*OrderDependency: 10 AnySetup *MediaType");
    line("*DefaultMediaType: %s", mediatype_choice(current_paper()));
    for (int i = 0; i < caps_->num_papers; ++i) {
        const paper_entry& p = caps_->papers[i];
        std::string choice = mediatype_choice(p.number);
        std::string code = "<</orvaMediaType(" + choice + ")>>pop";
        // The printer's own paper number travels as cupsMediaType, next to the readable choice in
        // the popped dictionary.
        if (cups_extensions_)
            code += " <</cupsMediaType " + number(p.number) + ">>setpagedevice";
        choice_line("MediaType", choice.c_str(), ppd_text(p.name, 1, "paper"), code);
    }
    line("*CloseUI: *MediaType");
    line("%s", "");
}

void ppdfile_class::write_inktypes() {
    // The counterpart of this test is the ink flag in write_constraints, which drops the InkType
    // constraints when the option is missing.
    if (caps_->num_cartridges <= 1)
        return;
    line("*OpenUI *InkType/Cartridge: PickOne");
    line("*OrderDependency: 10 AnySetup *InkType");
    line("*DefaultInkType: %s", inktype_choice(current_cartridge()));
    for (int i = 0; i < caps_->num_cartridges; ++i) {
        const cartridge_entry& c = caps_->cartridges[i];
        std::string choice = inktype_choice(c.number);
        // Unlike MediaType, the popped dictionary carries text made from the cartridge's name and
        // not the choice keyword. The second dictionary is opened in any case: without the CUPS
        // extensions it stays empty and setpagedevice is asked for no change.
        std::string code =
            "<</orvaCartridgeType(" + std::string(ppd_text(c.name, 0, nullptr)) + ")>>pop <<";
        if (cups_extensions_)
            code += "/cupsRowFeed " + number(c.number);
        code += ">>setpagedevice";
        choice_line("InkType", choice.c_str(), ppd_text(c.name, 1, "cartridge"), code);
    }
    line("*CloseUI: *InkType");
    line("%s", "");
}

// --------------------------------------------------- feeds, trays, duplex

void ppdfile_class::write_list_option(const char* option, const char* display, const char* prefix,
                                      const char* section, const choice_entry* list, int count,
                                      const std::vector<std::string>& keys, int default_number,
                                      const char* device_key, bool always) {
    // A list with one entry or none offers no choice, so the option is left out altogether,
    // including its default.
    if (count <= 1)
        return;
    line("*OpenUI *%s/%s: PickOne", option, display);
    line("*OrderDependency: 10 AnySetup *%s", option);
    // The default goes through the same keys as the choices in the loop, so that both are spelled
    // alike.
    line("*Default%s: %s", option, list_keyword(list, count, keys, default_number));
    for (int i = 0; i < count; ++i) {
        std::string keyword = keyword_of(keys, i, list[i].name);
        std::string code = "<</" + std::string(prefix) + "(" + keyword + ")>>pop";
        // A caller sets always when its device key is plain PostScript and useful without CUPS.
        // Otherwise the key is written only with the extensions, and the choice then consists of
        // the popped dictionary alone.
        if (always || cups_extensions_)
            code +=
                " <</" + std::string(device_key) + " " + number(list[i].number) + ">>setpagedevice";
        choice_line(option, keyword.c_str(), ppd_text(list[i].name, 1, section), code);
    }
    line("*CloseUI: *%s", option);
    line("%s", "");
}

void ppdfile_class::write_inputslots() {
    // MediaPosition is a standard PostScript page device key, hence the final true: the feed
    // number is written with or without the CUPS extensions.
    write_list_option("InputSlot", "Media Source", "orvaInputSlot", "feed", caps_->feeds,
                      caps_->num_feeds, feed_keys_, selected_id(GJI_FEED, caps_->default_feed),
                      "MediaPosition", true);
}

void ppdfile_class::write_outputbins() {
    // cupsRowStep is known to CUPS only, so the tray number depends on cups_extensions_.
    write_list_option("OutputBin", "Output Bin", "orvaOutputBin", "tray", caps_->trays,
                      caps_->num_trays, tray_keys_, selected_id(GJI_TRAY, caps_->default_tray),
                      "cupsRowStep", false);
}

void ppdfile_class::write_duplex() {
    if (caps_->num_duplex <= 1)
        return;
    line("*OpenUI *Duplex/Double-Sided Printing: PickOne");
    line("*OrderDependency: 20 AnySetup *Duplex");
    line("*DefaultDuplex: %s",
         gjfile_class::duplex_name(selected_id(GJI_DUPLEX, caps_->default_duplex)));
    for (int i = 0; i < caps_->num_duplex; ++i) {
        const choice_entry& d = caps_->duplex[i];
        const char* name = gjfile_class::duplex_name(d.number);
        if (!*name)
            continue; // no duplex option of that number: no choice to offer
        // Number 0 gives Duplex false and Tumble false, 1 gives true and false (turned on the long
        // edge), 2 gives true and true (turned on the short edge). Both are standard PostScript
        // keys and do not wait for the CUPS extensions.
        std::string code = "<</orvaDuplex(" + std::string(name) + ")>>pop <</Duplex " +
                           (d.number <= 0 ? "false" : "true") + " /Tumble " +
                           (d.number < 2 ? "false" : "true") + ">>setpagedevice";
        choice_line("Duplex", name, ppd_text(d.name, 1, "duplex"), code);
    }
    line("*CloseUI: *Duplex");
    line("%s", "");
}

// ------------------------------------------------ colour mode, dithering

void ppdfile_class::write_colormodels() {
    // The check below relies on the order of the mode constants, with the colour modes above
    // COLORMODE_GRAY. On a printer without colour a stored COLORMODE_RGB therefore becomes
    // COLORMODE_GRAY; a colour printer keeps any stored mode in the range and falls back to
    // COLORMODE_RGB otherwise.
    int def = selected_id(GJI_COLORMODE, caps_->default_colormode);
    // A colour mode the printer does not offer cannot be the default.
    if (def < COLORMODE_BLACK || def > COLORMODE_RGB64 || (!caps_->color && def > COLORMODE_GRAY))
        def = caps_->color ? COLORMODE_RGB : COLORMODE_GRAY;
    line("*OpenUI *orvaColorModel/Color Mode: PickOne");
    line("*OrderDependency: 15 AnySetup *orvaColorModel");
    line("*DefaultorvaColorModel: %s", gjfile_class::colormode_name(def));
    for (const colormode_row& row : colormode_rows) {
        // Must skip the same modes that the default check above rejects, or the default would name
        // a choice that is not written.
        if (row.needs_color && !caps_->color)
            continue;
        const char* name = gjfile_class::colormode_name(row.mode);
        std::string code = "<</orvaColorModel(" + std::string(name) + ")>>pop";
        // Colour order 0 is the chunked order of CUPS: the colour values of one pixel lie next to
        // each other.
        if (cups_extensions_)
            code += " <</cupsColorOrder 0/cupsColorSpace " + number(row.space) +
                    "/cupsBitsPerColor " + number(row.bits) + ">>setpagedevice";
        choice_line("orvaColorModel", name, ppd_text(name, 1, "colormode"), code);
    }
    line("*CloseUI: *orvaColorModel");
    line("%s", "");
}

void ppdfile_class::write_dithering() {
    int def = selected_id(GJI_DITHERING, caps_->default_dithering);
    // The range is the one the loop below writes, so the default is sure to be among the choices.
    // Both rely on the dithering constants being consecutive.
    if (def < DITHER_ERRORDIFFUSION || def > DITHER_ORDEREDCOARSE)
        def = DITHER_ERRORDIFFUSION;
    line("*OpenUI *orvaDithering/Dithering: PickOne");
    line("*OrderDependency: 15 AnySetup *orvaDithering");
    line("*DefaultorvaDithering: %s", gjfile_class::dithering_name(def));
    for (int i = DITHER_ERRORDIFFUSION; i <= DITHER_ORDEREDCOARSE; ++i) {
        const char* name = gjfile_class::dithering_name(i);
        // The dithering number is carried in MediaWeight, a standard page device key, so it is
        // written without asking for the CUPS extensions.
        std::string code = "<</orvaDithering(" + std::string(name) + ")>>pop <</MediaWeight " +
                           number(i) + ">>setpagedevice";
        choice_line("orvaDithering", name, ppd_text(name, 1, "dithering"), code);
    }
    line("*CloseUI: *orvaDithering");
    line("%s", "");
}

// ------------------------------------------------------------ colour options

int ppdfile_class::numeric_default(int low, int middle, int high, int steps, int v) {
    // Moves a stored value to the nearest offered one. Values outside low to high are pulled to
    // the ends first, so the divisions below work on numbers that are not negative; steps must not
    // exceed the width of a half, or step would be 0.
    if (v < low)
        v = low;
    if (v > high)
        v = high;
    if (v < middle) {
        // For -50 to 0 with 5 steps, step is 10. A value of -37 gives (-37 + 5 + 50) / 10 = 1 and
        // so -40; -35 lies halfway and goes up to -30. Measuring from low matters because integer
        // division rounds towards zero, which would turn negative values the other way.
        int step = (middle - low) / steps;
        return low + step * ((v + step / 2 - low) / step);
    }
    int step = (high - middle) / steps;
    // For gamma, 180 to 300 with 6 steps, step is 20: a value of 215 gives (215 + 10 - 180) / 20 =
    // 2 and so 220.
    int def = middle + step * ((v + step / 2 - middle) / step);
    // Rounding up could pass high if step did not divide the upper half evenly. The rows of
    // numeric_options all divide evenly.
    return def > high ? high : def;
}

void ppdfile_class::write_numeric_option(const char* keyword, int low, int middle, int high,
                                         const char* label_suffix, const int labels[3],
                                         const char* const words[3], int steps, int value) {
    // Writes 2 * steps + 1 choices: the three named values and steps - 1 between them in each
    // half, 11 for 5 steps. The stored value may lie between two choices, so it is rounded to one
    // of them for the default line.
    line("*Default%s: %d", keyword, numeric_default(low, middle, high, steps, value));
    auto label = [label_suffix](int n, const char* word) {
        std::string s = number(n) + label_suffix;
        if (word)
            s += std::string(" ") + word;
        return s;
    };
    // The number serves both as choice keyword and as value in the code, minus sign included. The
    // label is escaped here because its text can contain characters such as "%" beside the word.
    auto choice = [&](int v, const std::string& text) {
        std::string code = "<</" + std::string(keyword) + "(" + number(v) + ")>>pop";
        choice_line(keyword, number(v).c_str(), escape_text(text.c_str()).c_str(), code);
    };
    choice(low, label(labels[0], words[0]));
    // Value and label are interpolated side by side, multiplying before dividing to keep the
    // precision. With -50 to 0, labels 50 to 100 and 10 steps, t = 1 gives value -45 and label 55.
    // The null word leaves a bare number.
    for (int t = 1; t < steps; ++t)
        choice(low + (middle - low) * t / steps,
               label(labels[0] + (labels[1] - labels[0]) * t / steps, nullptr));
    choice(middle, label(labels[1], words[1]));
    // t starts at 1 and stops before steps, since the middle and high values are written with
    // their words outside the loops.
    for (int t = 1; t < steps; ++t)
        choice(middle + (high - middle) * t / steps,
               label(labels[1] + (labels[2] - labels[1]) * t / steps, nullptr));
    choice(high, label(labels[2], words[2]));
}

void ppdfile_class::write_color_options() {
    for (const color_row& row : color_rows) {
        // Group lines go outside the OpenUI and CloseUI pair, so that a group encloses whole
        // options.
        if (row.before)
            line("%s", row.before);
        if (row.extra_blank_before)
            line("%s", "");
        const char* keyword;
        const char* display;
        // Keyword and display text are fetched first because the opening and closing lines are the
        // same for both kinds; only the default and the choices differ.
        if (row.kind == ROW_SWITCH) {
            keyword = switch_options[row.index].keyword;
            display = switch_options[row.index].display;
        } else {
            keyword = numeric_options[row.index].keyword;
            display = numeric_options[row.index].display;
        }
        line("*OpenUI *%s/%s: PickOne", keyword, display);
        line("*OrderDependency: 15 AnySetup *%s", keyword);
        if (row.kind == ROW_SWITCH) {
            const switch_option& o = switch_options[row.index];
            // Any value other than zero becomes 1, as 0 and 1 are the only choices written.
            int v = selected_value(o.item, o.fallback) ? 1 : 0;
            line("*Default%s: %d", o.keyword, v);
            for (int c = 0; c < 2; ++c)
                choice_line(o.keyword, number(c).c_str(), o.labels[c],
                            "<</" + std::string(o.keyword) + "(" + number(c) + ")>>pop");
        } else {
            // These choices, like those of the switches, consist of a popped dictionary alone: no
            // page device key is set for the colour options.
            const numeric_option& o = numeric_options[row.index];
            write_numeric_option(o.keyword, o.low, o.middle, o.high, o.label_suffix, o.labels,
                                 o.words, o.steps, selected_value(o.item, o.fallback));
        }
        line("*CloseUI: *%s", keyword);
        line("%s", "");
        if (row.after) {
            line("%s", row.after);
            line("%s", "");
        }
    }
}

// ---------------------------------------------------------- driver settings

void ppdfile_class::write_printer_settings() {
    line("*OpenGroup: PrinterSettings");
    line("%s", "");
    for (int i = 0; i < caps_->num_settings && i < CAPS_MAX_SETTINGS; ++i) {
        const setting_entry& s = caps_->settings[i];
        // The letter comes from the entry, not from its position: 0 gives orvaSettingA, 2 gives
        // orvaSettingC. The stored value below is looked up by position i instead, so the two must
        // not be exchanged.
        char letter = static_cast<char>('A' + s.letter);
        std::string keyword = std::string("orvaSetting") + letter;
        int choices =
            s.num_choices < CAPS_MAX_SETTING_CHOICES ? s.num_choices : CAPS_MAX_SETTING_CHOICES;
        // The fallback default further down reads the first choice, so an entry without choices
        // has to be left out before that.
        if (choices <= 0)
            continue;
        // Without a settings object 0 is only a starting value; it is kept when a choice has that
        // number.
        int def = prefs_ ? prefs_->get_item_id(static_cast<prefs_item>(GJI_SETTING + i)) : 0;
        bool offered = false;
        for (int c = 0; c < choices; ++c)
            offered = offered || s.choices[c].number == def;
        // With choices 1 and 2 and a stored 0, the default becomes 1.
        if (!offered)
            def = s.choices[0].number; // the default must be one of the choices
        line("*OpenUI *%s/%s: PickOne", keyword.c_str(), ppd_text(s.name, 1, "settings"));
        line("*OrderDependency: 15 AnySetup *%s", keyword.c_str());
        line("*Default%s: %d", keyword.c_str(), def);
        for (int c = 0; c < choices; ++c) {
            const setting_choice& ch = s.choices[c];
            std::string code = "<</" + keyword + "(" + number(ch.number) + ")>>pop";
            choice_line(keyword.c_str(), number(ch.number).c_str(),
                        ppd_text(ch.label, 1, "settings"), code);
        }
        line("*CloseUI: *%s", keyword.c_str());
        line("%s", "");
    }
    line("*CloseGroup: PrinterSettings");
    line("%s", "");
}

// ------------------------------------------------------- information, fonts

void ppdfile_class::write_information() {
    // The same text stands in ModelName in the header. It is the choice keyword here, while the
    // code and the label are made from the full driver name.
    std::string keyword = gjfile_class::ppd_name(driver_);
    line("*OpenGroup: Information");
    line("*OpenUI *orvaPrinterDriver/Printer Driver: PickOne");
    line("*OrderDependency: 20 AnySetup *orvaPrinterDriver");
    line("*DefaultorvaPrinterDriver: %s", keyword.c_str());
    // The option has a single choice, which is also its default. The driver name goes into the
    // popped dictionary and, as OutputType, into the page device, where it is written with or
    // without the CUPS extensions.
    std::string code = "<</orvaPrinterDriver(" + std::string(driver_) + ")>>pop <</OutputType(" +
                       driver_ + ")>>setpagedevice";
    choice_line("orvaPrinterDriver", keyword.c_str(), escape_text(driver_).c_str(), code);
    line("*CloseUI: *orvaPrinterDriver");
    line("*CloseGroup: Information");
    line("%s", "");
    line("%s", "");
}

void ppdfile_class::write_fonts() {
    line("*DefaultFont: Courier");
    for (const font_row& f : fonts)
        line("*Font %s: %s \"%s\" %s ROM", f.name, f.first, f.version, f.second);
    line("*%% end of ppd file");
}

// utility_class: the generic PostScript status page.
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

#include "drivers/utility.h"
#include "foundation/c_locale.h"
#include "foundation/os.h"
#include "settings/prefs.h"

namespace {

// One character of text as ISO Latin 1, the encoding the page's fonts get.
// UTF-8 sequences are decoded (characters beyond Latin 1 become '?'); a
// byte that does not start a valid sequence is taken as Latin 1 already, so
// texts in either form print right. The bytes used go through used.
unsigned latin1_char(const unsigned char* p, int* used) {
    *used = 1;
    if (p[0] < 0x80)
        return p[0];
    int extra = (p[0] & 0xE0) == 0xC0   ? 1
                : (p[0] & 0xF0) == 0xE0 ? 2
                : (p[0] & 0xF8) == 0xF0 ? 3
                                        : 0;
    if (extra == 0)
        return p[0];
    unsigned code = p[0] & (0x3F >> extra);
    for (int i = 1; i <= extra; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return p[0];
        code = code << 6 | (p[i] & 0x3F);
    }
    static const unsigned smallest[4] = {0, 0x80, 0x800, 0x10000};
    if (code < smallest[extra])
        return p[0]; // an overlong form is no character
    *used = 1 + extra;
    return code <= 0xFF ? code : '?';
}

// The text as a PostScript string body in ISO Latin 1: the bytes that end
// or escape a string, and anything outside printable 7-bit ASCII (the page
// declares Clean7Bit), written escaped.
std::string ps_string(const char* text) {
    std::string out;
    const unsigned char* p = (const unsigned char*)(text ? text : "");
    while (*p) {
        int used = 1;
        unsigned c = latin1_char(p, &used);
        p += used;
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c >= 0x7F) {
            char oct[8];
            snprintf(oct, sizeof oct, "\\%03o", c);
            out += oct;
        } else {
            out += (char)c;
        }
    }
    return out;
}

// The fonts of the page re-encoded to ISO Latin 1 (the standard encoding
// has no umlauts; code 45 stays the hyphen, which ISOLatin1Encoding makes a
// minus sign), and a show that narrows a text too wide for its column
// so that columns never run into each other.
const char* const page_prolog =
    "/ISOfont { findfont dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse }\n"
    "forall /Encoding ISOLatin1Encoding 256 array copy dup 45 /hyphen put def\n"
    "currentdict end definefont pop } def\n"
    "/Helvetica-ISOLatin1 /Helvetica ISOfont\n"
    "/Helvetica-Bold-ISOLatin1 /Helvetica-Bold ISOfont\n"
    "/fitshow { 1 index stringwidth pop 2 copy ge { pop pop show }\n"
    "{ div gsave currentpoint translate 1 scale 0 0 moveto show grestore } ifelse } def\n";

const char* const gradient_procedure =
    "/Gradient { 0 .1 1 {\n"
    "color 0 eq { dup dup } if color 1 eq {\t0.0 0.0\t} if color 2 eq { 0.0 exch 0.0 } if\n"
    "color 3 eq { 0.0 exch 0.0 exch\t} if color 4 eq { dup 0.0 } if\n"
    "color 5 eq { dup 0.0 exch } if\tcolor 6 eq { 0.0 exch dup} if\n"
    "color 7 eq { 1.0 1.0 } if color 8 eq { 1.0 exch 1.0 } if\n"
    "color 9 eq { 1.0 exch 1.0 exch\t} if color 10 eq { dup 1.0 } if\n"
    "color 11 eq { dup 1.0 exch } if color 12 eq { 1.0 exch dup } if\n"
    "setrgbcolor Rectangle  15 0 rmoveto } for } def\n\n";

} // namespace

void utility_class::moveto(int x, int y) {
    text_x_ = x;
    text_y_ = y;
}

void utility_class::start_column(int x, int y, int width) {
    moveto(x, y);
    text_width_ = width > 10 ? width : 10;
}

void utility_class::show_text(const char* text) {
    if (!page_)
        return;
    std::string s = ps_string(text);
    int rc = fprintf(page_, "%d %d moveto\n", text_x_, text_y_);
    if (rc >= 0)
        rc = text_width_ > 0 ? fprintf(page_, "(%s) %d fitshow\n", s.c_str(), text_width_)
                             : fprintf(page_, "(%s) show\n", s.c_str());
    if (rc < 0)
        page_error_ = 1;
    text_y_ -= 15;
}

int utility_class::write_status_page(FILE* stream) {
    if (!prefs_ || !stream)
        return ERR_INVALID;
    c_locale_scope c_numbers;
    page_ = stream;
    page_error_ = 0;
    auto put = [&](const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, format);
        if (vfprintf(page_, format, ap) < 0)
            page_error_ = 1;
        va_end(ap);
    };
    auto text = [&](const char* t) { return t ? t : ""; };
    const int W = prefs_->get_item_value(GJI_PAGE_WIDTH),
              H = prefs_->get_item_value(GJI_PAGE_HEIGHT);
    const int T = prefs_->get_item_value(GJI_MARGIN_TOP),
              B = prefs_->get_item_value(GJI_MARGIN_BOTTOM);
    const int L = prefs_->get_item_value(GJI_MARGIN_LEFT),
              R = prefs_->get_item_value(GJI_MARGIN_RIGHT);
    const int PW = W - L - R, PH = H - T - B;
    const int pw = PW * 72 / 1000, ph = PH * 72 / 1000;
    const int x0 = (L * 72 + 999) / 1000, y0 = (B * 72 + 999) / 1000;
    const int x1 = L * 72 / 1000 + pw, y1 = B * 72 / 1000 + ph;

    put("%%!PS-Adobe-3.0\n%%%%BoundingBox: %d %d %d %d\n", x0, y0, x1, y1);
    put("%%%%Creator: Glimmerjet generic testpage\n%%%%DocumentData: Clean7Bit\n%%%%Orientation: "
        "Portrait\n%%%%Pages: 1\n%%%%PageOrder: Ascend\n%%%%Title: status sheet and color "
        "gradients\n\n");
    // The procedures and fonts of the page are its prolog.
    put("%%%%EndComments\n%%%%BeginProlog\n%s%%%%EndProlog\n%%%%Page: 1 "
        "1\n%%%%BeginPageSetup\n%%%%EndPageSetup\n",
        page_prolog);

    put(".5 setlinewidth\n");
    const int D = (pw < ph ? pw : ph) / 8;
    const int marks[4][4] = {
        {x0 + D, y0, -D, D}, {x0 + D, y1, -D, -D}, {x1 - D, y0, D, D}, {x1 - D, y1, D, -D}};
    for (const auto& m : marks)
        put("%d %d moveto %d 0 rlineto 0 %d rlineto stroke\n", m[0], m[1], m[2], m[3]);

    const int top = y0 + ph, K = x0 + 10;
    const char* const bold = "/Helvetica-Bold-ISOLatin1 findfont 12 scalefont setfont\n";
    const char* const regular = "/Helvetica-ISOLatin1 findfont 12 scalefont setfont\n";
    // The four columns and the room each has before the next begins.
    const int col[4] = {K, x0 + 100, x0 + 270, x0 + 360};
    const int room[4] = {col[1] - col[0] - 4, col[2] - col[1] - 6, col[3] - col[2] - 4,
                         x1 - col[3] - 4};
    put("%s", bold);
    start_column(col[0], top - 60, room[0]);
    static const char* const labels[] = {
        "Configuration:", "Printer Model:", "Connection:", "Cartridge:",
        "Quality:",       "Print Mode:",    "Color Mode:"};
    for (const char* l : labels)
        show_text(l);

    put("%s", regular);
    start_column(col[1], top - 60, room[1]);
    show_text(text(prefs_->get_item_strval(GJI_NAME)));
    show_text(text(prefs_->get_item_text(GJI_DRIVER)));
    // A password in a device URI never reaches paper.
    show_text(uri_without_password(text(prefs_->get_item_strval(GJI_PORT_TEXT))).c_str());
    show_text(text(prefs_->get_item_text(GJI_CARTRIDGE)));
    show_text(text(prefs_->get_item_text(GJI_QUALITY)));
    show_text(text(prefs_->get_item_info(GJI_QUALITY)));
    show_text(text(prefs_->get_item_text(GJI_COLORMODE)));

    put("%s", bold);
    start_column(col[2], top - 60, room[2]);
    static const char* const labels2[] = {"Paper:",         "Paper Size:",   "",
                                          "Margins",        "Left & Right:", "Top & Bottom:",
                                          "Printable Area:"};
    for (const char* l : labels2)
        show_text(l);

    put("%s", regular);
    start_column(col[3], top - 60, room[3]);
    char line[512];
    show_text(text(prefs_->get_item_text(GJI_PAPER)));
    snprintf(line, sizeof line, "%s %.2f x %.2f \"", text(prefs_->get_item_text(GJI_PAGESIZE)),
             W / 1000.0, H / 1000.0);
    show_text(line);
    show_text("");
    show_text("");
    snprintf(line, sizeof line, "%.2f\" / %.2f\"", L / 1000.0, R / 1000.0);
    show_text(line);
    snprintf(line, sizeof line, "%.2f\" / %.2f\"", T / 1000.0, B / 1000.0);
    show_text(line);
    snprintf(line, sizeof line, "%.2f\" x %.2f\"", PW / 1000.0, PH / 1000.0);
    show_text(line);

    put("/Rectangle { currentpoint\t15 0 rlineto 0 -15 rlineto -15 0 rlineto\nclosepath fill "
        "moveto } def\n\n");
    put("%s", gradient_procedure);
    put("0 1 12 { dup /color exch def 15 mul %d add %d exch moveto\nGradient } for\n\n", top - 360,
        K);

    put("0 0 0 setrgbcolor 0.1 setlinewidth\n");
    for (int a = 0; a < 360; a += 5) {
        double r = a * 3.14159 / 180;
        put("%d %d moveto %d %d lineto stroke\n", x0 + 340, top - 280,
            x0 + 340 + (int)(100 * sin(r)), top - 280 + (int)(100 * cos(r)));
    }
    put("showpage\n%%%%EOF\n");
    page_ = nullptr;
    text_width_ = 0;
    if (page_error_ || fflush(stream) != 0) {
        os_object->printerror("control::write_status_page: could not write the page");
        return ERR_SYSCALL;
    }
    return 0;
}

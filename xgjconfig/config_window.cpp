/*
 * Builds the whole main window from one constant table. create_config_window walks window_tree
 * from first to last: for each node make_widget creates the widget, register_widget stores it on
 * the window under its name, and place puts it into its parent. Nodes find their parents through
 * these stored names, so a parent must stand before its children in the table. Order matters twice
 * more: a tab label must come before the notebook's next page, and radio buttons of one parent
 * form one group only while no other parent's radio stands between them. The window is handed back
 * not yet shown.
 */
#include "config_window.h"

#include <cstring>

namespace {

// The kind decides twice: make_widget picks the GTK constructor by it, and place treats tab labels
// and list titles apart from ordinary children. A new kind needs a case in make_widget, otherwise
// its nodes are skipped without a warning.
enum kind {
    k_vbox,
    k_hbox,
    k_notebook,
    k_tab, // the tab label of the parent notebook's last page
    k_frame,
    k_scrolled,
    k_viewport,
    k_clist,
    k_clist_title, // title widget of column col of the parent list
    k_table,
    k_combo, // text: the name of the combo's entry
    k_label,
    k_statusbar,
    k_spin, // rows: the spin class
    k_check,
    k_radio, // joins the group of the last radio of the same parent
    k_toggle,
    k_button,
    k_vsep,
    k_hsep,
    k_hscale, // rows: the spin class
};

// One bit each, so that flags combine with "|": f_noexpand | f_pad5 is 1 | 2 = 3. A flag works
// only where the code for a kind or a parent tests it and is ignored elsewhere; f_border2, for
// instance, is tested for notebooks alone.
enum : unsigned {
    f_noexpand = 1u << 0, // box child: not expanded
    f_pad5 = 1u << 1,     // box child: padding 5
    f_left = 1u << 2,     // label: text at the left
    f_right = 1u << 3,    // label: text at the right
    f_centre = 1u << 4,   // label in a table: centred; frame: label centred
    f_noshadow = 1u << 5, // frame
    f_shadow_in = 1u << 6,
    f_vscroll = 1u << 7,  // scrolled window: vertical bar always, no horizontal
    f_sidetabs = 1u << 8, // notebook: no border, tabs on the left, tab borders 0
    f_yfill = 1u << 9,    // table child: fills its rows
    f_border2 = 1u << 10, // container border 2
};

// One widget of the window: its name, kind, parent and text; in a table
// parent the cell (rows row..row_end, columns col..col_end); the requested
// size, tooltip and flags; rows x cols of a table, the class of a spin or
// scale, the column count of a list.
struct node {
    // Key under which the widget is stored on the window. It must be unique in the table: a second
    // node of the same name would replace the first in the window's data, and later children would
    // go into the wrong parent.
    const char* name;
    kind k;
    // Name of a node further up in the table, or "GJconfig_win" for the window itself.
    const char* parent;
    // Null where the kind shows no text. For a combo it is never shown: it is the key under which
    // the inner entry is registered, so it must be unique just like name.
    const char* text;
    // Both ends are inclusive and count from 0; -1 means not set. A node whose parent is a table
    // must set them through at or span, since place hands them to GTK unchecked. A list title uses
    // col alone.
    signed char row, row_end, col, col_end;
    // Pixels; -1 leaves that direction to GTK's natural size.
    short width, height;
    const char* tip;
    unsigned flags;
    // Shared by several kinds: a table keeps its dimensions here, a list its column count in cols,
    // and a spin or scale its index into spin_classes in rows. The kind alone tells which meaning
    // holds.
    unsigned char rows, cols;

    // Sets the defaults: no cell, natural size, no tooltip, no flags. Each of the methods below
    // returns a changed copy and leaves its object as it was, so they can be chained in nearly any
    // order in the table. The strings are kept as pointers and must outlive the table, which
    // string literals do.
    constexpr node(const char* n, kind kd, const char* p, const char* t = nullptr)
        : name(n), k(kd), parent(p), text(t), row(-1), row_end(-1), col(-1), col_end(-1), width(-1),
          height(-1), tip(nullptr), flags(0), rows(0), cols(0) {}
    constexpr node at(int r, int c) const { return span(r, r, c, c); }
    // Takes rows first, then columns, both inclusive: span(1, 3, 0, 0) covers rows 1 to 3 of
    // column 0. The values are narrowed to signed char, so a cell index may not go beyond 127.
    constexpr node span(int r0, int r1, int c0, int c1) const {
        node n = *this;
        n.row = static_cast<signed char>(r0);
        n.row_end = static_cast<signed char>(r1);
        n.col = static_cast<signed char>(c0);
        n.col_end = static_cast<signed char>(c1);
        return n;
    }
    // For a spin button the width is a wish only: create_config_window raises it to min_spin_width
    // when it is smaller.
    constexpr node size(int w, int h) const {
        node n = *this;
        n.width = static_cast<short>(w);
        n.height = static_cast<short>(h);
        return n;
    }
    constexpr node tipped(const char* t) const {
        node n = *this;
        n.tip = t;
        return n;
    }
    // Adds to the flags already set, unlike the other methods, which overwrite:
    // with(f_left).with(f_pad5) keeps both.
    constexpr node with(unsigned f) const {
        node n = *this;
        n.flags |= f;
        return n;
    }
    // Narrows to unsigned char, so 255 is the largest count.
    constexpr node dims(int r, int c) const {
        node n = *this;
        n.rows = static_cast<unsigned char>(r);
        n.cols = static_cast<unsigned char>(c);
        return n;
    }
    // Stores the class in rows through dims and sets cols to 0. One node therefore cannot use both
    // dims and cls: the later call would wipe out the earlier one.
    constexpr node cls(int c) const { return dims(c, 0); }
};

// Spin and scale classes: step, page step, climb rate, digits, numeric only
// with update only when valid (spins) or value not drawn (scales).
struct spin_class {
    // step is one click on an arrow, page the larger jump, and climb how fast a spin button speeds
    // up while its arrow is held. make_scale does not read climb.
    double step, page, climb;
    // Decimal places. They have to be enough for step: a step of 0.001 needs 3, or a single click
    // would not show in the field.
    int digits;
    // For a spin button: 0 sets nothing, 1 sets numeric input and the update policy, 2 sets
    // numeric input only. make_scale does not read it.
    int strict;
};
// The values are indexes into spin_classes, so both lists must keep the same order and length.
// Inserting a class in one of them alone would silently give every later class the wrong steps.
enum {
    sc_count,  // spin_Copies, spin_Zoom
    sc_offset, // spin_XOffs, spin_YOffs
    sc_inch,   // spin_width, spin_height, spin_left, spin_top
    sc_colour, // spin_Brightness and the other colour spins
    // Differs from sc_colour in its page step only: 3 instead of 5.
    sc_contrast,
    sc_gamma,
    // The one class with strict 2: letters are refused, but the update policy stays at GTK's
    // default.
    sc_text,  // spin_TextColumns, spin_TEXTCPI
    sc_free,  // spin_imagescaling, spin_imagedpi, spin_TEXTLPI, spin_TextColumnsCups
    sc_scale, // the scales other than hscale_Gamma
    // Uses the step and page of sc_gamma, 0.01 and 0.05, so that scale and spin button move by the
    // same amounts.
    sc_scale_gamma,
};
// Entry n belongs to the class of value n. Read as an example, sc_offset (1) is {0.001, 0.1, 0.01,
// 3, 1}: an arrow click moves by 0.001, a page by 0.1, the climb rate is 0.01, three decimals are
// shown, and the field is numeric and updates only with valid input.
const spin_class spin_classes[] = {
    {1, 10, 1, 0, 1}, {0.001, 0.1, 0.01, 3, 1}, {0.01, 0.1, 1, 2, 0}, {1, 5, 1, 0, 1},
    {1, 3, 1, 0, 1},  {0.01, 0.05, 0.01, 2, 1}, {1, 10, 1, 0, 2},     {1, 10, 1, 0, 0},
    {1, 5, 0, 0, 1},  {0.01, 0.05, 0, 2, 1},
};

// Shared by spin_Saturation and the five spin buttons of table23, so a change here alters six
// tooltips.
const char* const tip_saturation = "colour saturation of printouts";

// A scale row of the Graphics page: vbox, hbox, low label, separator, high
// label, scale; the vbox sits in the given cells of its table.
#define SLIDER(table, r0, r1, vbox, hbox, low, lowtext, sep, high, hightext, scale)                \
    node(vbox, k_vbox, table).span(r0, r1, 5, 10), node(hbox, k_hbox, vbox).with(f_noexpand),      \
        node(low, k_label, hbox, lowtext).with(f_left), node(sep, k_vsep, hbox).with(f_noexpand),  \
        node(high, k_label, hbox, hightext).with(f_right),                                         \
        node(scale, k_hscale, vbox).size(-1, 10).with(f_noexpand).cls(sc_scale)

// Order is part of the meaning here. Children of a box are packed in table order, and notebook
// pages get their numbers from it. A k_tab node names the last page appended so far, so it has to
// come before the next page of the same notebook. The names are also what widgets are looked up by
// at run time, so renaming a node means changing its children's parent field and each lookup of
// that name.
const node window_tree[] = {
    node("vbox1", k_vbox, "GJconfig_win"),
    node("ntb_Kartei", k_notebook, "vbox1").with(f_border2),

    // Page 0: Printer.
    node("vbox2", k_vbox, "ntb_Kartei"),
    node("label_nbprinter", k_tab, "ntb_Kartei", "Printer"),
    node("frame_pr_chooseconfig", k_frame, "vbox2", "Choose Configuration"),
    node("SCWin_Config", k_scrolled, "frame_pr_chooseconfig"),
    node("clist_Config", k_clist, "SCWin_Config")
        .dims(0, 5)
        .tipped("select the configuration you want to change"),
    node("label10", k_clist_title, "clist_Config", "").at(0, 0),
    node("label_pr_configuration", k_clist_title, "clist_Config", "Configuration").at(0, 1),
    node("label_pr_shortname", k_clist_title, "clist_Config", "Short").at(0, 2),
    node("label_pr_connection", k_clist_title, "clist_Config", "Connection").at(0, 3),
    node("label_pr_printer", k_clist_title, "clist_Config", "Printer").at(0, 4),
    node("vbox3", k_vbox, "vbox2").with(f_noexpand),
    node("table_Settings", k_table, "vbox3").dims(2, 4).with(f_noexpand),
    node("combo_Quality", k_combo, "table_Settings", "entry_quality")
        .at(0, 1)
        .size(110, -1)
        .tipped("determines print speed and quality"),
    node("label_pr_cartridge", k_label, "table_Settings", "Cartridge:").at(1, 0),
    node("combo_Cartridge", k_combo, "table_Settings", "entry_Cartridge")
        .at(1, 1)
        .size(70, -1)
        .tipped("inserted print cartridge; only for certain printers"),
    node("label_pr_quality", k_label, "table_Settings", "Quality:").at(0, 0),
    node("combo_Paper", k_combo, "table_Settings", "entry_Paper")
        .at(0, 3)
        .size(110, -1)
        .tipped("type of paper"),
    node("combo_Color", k_combo, "table_Settings", "entry_colormode")
        .at(1, 3)
        .size(70, -1)
        .tipped("in most cases \"True Color\" should be selected"),
    node("label_pr_paper", k_label, "table_Settings", "Paper:").at(0, 2),
    node("label_pr_colormode", k_label, "table_Settings", "Color Mode:").at(1, 2),
    node("statusbar", k_statusbar, "vbox3").with(f_noexpand),

    // Page 1: Paper.
    node("hbox2", k_hbox, "ntb_Kartei"),
    node("label_nbpaper", k_tab, "ntb_Kartei", "Paper"),
    node("frame_pa_paper", k_frame, "hbox2", "Paper"),
    node("table1", k_table, "frame_pa_paper").dims(4, 3),
    node("label_pa_feed", k_label, "table1", "Feed:").at(1, 0),
    node("label_pa_tray", k_label, "table1", "Tray:").at(2, 0),
    node("label_pa_duplex", k_label, "table1", "Duplex:").at(3, 0),
    node("label_pa_pagesize", k_label, "table1", "Pagesize:").at(0, 0),
    node("combo_PageSize", k_combo, "table1", "entry_pagesize")
        .span(0, 0, 1, 2)
        .size(70, -1)
        .tipped("size of paper"),
    node("combo_Feed", k_combo, "table1", "entry_feed")
        .span(1, 1, 1, 2)
        .size(70, -1)
        .tipped("paper input"),
    node("combo_Tray", k_combo, "table1", "entry_tray")
        .span(2, 2, 1, 2)
        .size(70, -1)
        .tipped("paper output tray"),
    node("combo_Duplex", k_combo, "table1", "entry_duplex").span(3, 3, 1, 2).size(70, -1),
    node("frame_pa_print", k_frame, "hbox2", "Print"),
    node("vbox12", k_vbox, "frame_pa_print"),
    node("table21", k_table, "vbox12").dims(4, 1).with(f_noexpand),
    node("table2", k_table, "table21").dims(2, 5).at(0, 0).with(f_yfill),
    node("label_pa_copies", k_label, "table2", "Copies:").span(0, 0, 0, 1),
    node("label114", k_label, "table2", " ").at(0, 4),
    node("spin_Copies", k_spin, "table2")
        .span(0, 0, 2, 3)
        .cls(sc_count)
        .tipped("the number of copies to print of each page"),
    node("label_pa_mirror", k_label, "table2", "Mirror:").span(1, 1, 0, 1),
    node("checkb_mirror", k_check, "table2", "enable").span(1, 1, 2, 4),
    node("frame_PaperLpr", k_table, "table21").dims(3, 5).span(1, 3, 0, 0).with(f_yfill),
    node("label65", k_label, "frame_PaperLpr", "%").at(0, 4),
    node("label_pa_xinch", k_label, "frame_PaperLpr", "Inch ").at(1, 4),
    node("label_pa_yinch", k_label, "frame_PaperLpr", "Inch ").at(2, 4),
    node("spin_XOffs", k_spin, "frame_PaperLpr")
        .span(1, 1, 2, 3)
        .cls(sc_offset)
        .size(25, -1)
        .tipped("the distance from the left paper border to start printing at"),
    node("label_pa_xoffset", k_label, "frame_PaperLpr", "X-Offset:").span(1, 1, 0, 1),
    node("label_pa_yoffset", k_label, "frame_PaperLpr", "Y-Offset:").span(2, 2, 0, 1),
    node("spin_Zoom", k_spin, "frame_PaperLpr").span(0, 0, 2, 3).cls(sc_count),
    node("spin_YOffs", k_spin, "frame_PaperLpr")
        .span(2, 2, 2, 3)
        .cls(sc_offset)
        .tipped("the distance from the top paper border to start printing at"),
    node("label_pa_zoom", k_label, "frame_PaperLpr", "Zoom:").span(0, 0, 0, 1),
    node("frame_PaperCups", k_table, "vbox12").dims(2, 2).with(f_noexpand),
    node("label_pa_orientation", k_label, "frame_PaperCups", "Orientation:").at(1, 0),
    node("label_pa_pagesonsheet", k_label, "frame_PaperCups", "Pages On Sheet:").at(0, 0),
    node("vbox14", k_vbox, "frame_PaperCups").at(1, 1),
    node("radiob_CupsPortrait", k_radio, "vbox14", "Portrait"),
    node("radiob_CupsLandscape", k_radio, "vbox14", "Landscape"),
    node("vbox15", k_vbox, "frame_PaperCups").at(0, 1),
    node("radiob_numberup_1", k_radio, "vbox15", "1"),
    node("radiob_numberup_2", k_radio, "vbox15", "2"),
    node("radiob_numberup_4", k_radio, "vbox15", "4"),

    // Page 2: Graphics.
    node("vbox4", k_vbox, "ntb_Kartei"),
    node("label_nbgraphics", k_tab, "ntb_Kartei", "Graphics"),
    node("hbox3", k_hbox, "vbox4").with(f_noexpand),
    node("vbox5", k_vbox, "hbox3").with(f_noexpand),
    node("checkbVeracolor", k_check, "vbox5", "Veracolor Color Correction").size(-1, 19),
    node("checkbUserColors", k_check, "vbox5", "Activate User Colors").size(-1, 19),
    node("vseparator5", k_vsep, "hbox3").with(f_noexpand | f_pad5),
    node("label_gr_dithering", k_label, "hbox3", "Dithering:").with(f_noexpand | f_pad5),
    node("combo_Dither", k_combo, "hbox3", "entry_dithering").size(150, -1),
    node("FrameUserColors", k_notebook, "vbox4").with(f_sidetabs),
    node("table24", k_table, "FrameUserColors").dims(10, 11),
    node("label_gr_standard", k_tab, "FrameUserColors", "Standard"),
    SLIDER("table24", 2, 3, "vbox24", "hbox18", "label_gr_brightness_low", "dark", "vseparator15",
           "label_gr_brightness_bright", "bright", "hscale_Brightness"),
    SLIDER("table24", 4, 5, "vbox26", "hbox20", "label_gr_contrast_low", "low", "vseparator13",
           "label_gr_contrast_high", "high", "hscale_Contrast"),
    SLIDER("table24", 6, 7, "vbox27", "hbox21", "label_gr_colorsaturation_low", "low",
           "vseparator14", "label_gr_colorsaturation_high", "high", "hscale_Saturation"),
    node("spin_Brightness", k_spin, "table24").span(2, 3, 3, 4).cls(sc_colour),
    node("spin_Contrast", k_spin, "table24").span(4, 5, 3, 4).cls(sc_contrast),
    node("spin_Saturation", k_spin, "table24")
        .span(6, 7, 3, 4)
        .cls(sc_colour)
        .tipped(tip_saturation),
    node("spin_Gamma", k_spin, "table24")
        .span(8, 9, 3, 4)
        .cls(sc_gamma)
        .tipped("the Gamma correction value"),
    node("label_gr_brightness", k_label, "table24", "Brightness").span(2, 3, 0, 2),
    node("label_gr_contrast", k_label, "table24", "Contrast").span(4, 5, 0, 2),
    node("label_gr_colorsaturation", k_label, "table24", "Color Saturation").span(6, 7, 0, 2),
    node("label_gr_screengamma", k_label, "table24", "Screen Gamma").span(8, 9, 0, 2),
    node("vbox25", k_vbox, "table24").span(8, 9, 5, 10),
    node("hbox19", k_hbox, "vbox25").with(f_noexpand),
    node("label_gr_screengamma_low", k_label, "hbox19", "low").with(f_left),
    node("vseparator16", k_vsep, "hbox19").size(-1, 3).with(f_noexpand),
    node("label_gr_screengamma_high", k_label, "hbox19", "high").with(f_right),
    node("hscale_Gamma", k_hscale, "vbox25").size(-1, 10).with(f_noexpand).cls(sc_scale_gamma),
    node("label_gr_userstandardsettings", k_label, "table24", "User Colors - Standard Settings:")
        .span(0, 1, 0, 10),
    node("table23", k_table, "FrameUserColors").dims(5, 11),
    node("label_gr_advanced", k_tab, "FrameUserColors", "Advanced"),
    SLIDER("table23", 0, 0, "vbox19", "hbox13", "label_gr_inksat_low", "low", "vseparator8",
           "label_gr_inksat_high", "high", "hscale_inkvolume"),
    SLIDER("table23", 1, 1, "vbox20", "hbox14", "label_gr_yellow_low", "low", "vseparator9",
           "label_gr_yellow_high", "high", "hscale_iyellow"),
    SLIDER("table23", 2, 2, "vbox21", "hbox15", "label_gr_magenta_low", "low", "vseparator10",
           "label_gr_magenta_high", "high", "hscale_imagenta"),
    SLIDER("table23", 3, 3, "vbox22", "hbox16", "label_gr_cyan_low", "low", "vseparator11",
           "label_gr_cyan_high", "high", "hscale_icyan"),
    SLIDER("table23", 4, 4, "vbox23", "hbox17", "label_gr_black_low", "low", "vseparator12",
           "label_gr_black_high", "high", "hscale_iblack"),
    node("spin_inkvolume", k_spin, "table23")
        .span(0, 0, 3, 4)
        .cls(sc_colour)
        .size(25, -1)
        .tipped(tip_saturation),
    node("spin_iyellow", k_spin, "table23")
        .span(1, 1, 3, 4)
        .cls(sc_colour)
        .size(25, -1)
        .tipped(tip_saturation),
    node("spin_imagenta", k_spin, "table23")
        .span(2, 2, 3, 4)
        .cls(sc_colour)
        .size(25, -1)
        .tipped(tip_saturation),
    node("spin_icyan", k_spin, "table23")
        .span(3, 3, 3, 4)
        .cls(sc_colour)
        .size(25, -1)
        .tipped(tip_saturation),
    node("spin_iblack", k_spin, "table23")
        .span(4, 4, 3, 4)
        .cls(sc_colour)
        .size(25, -1)
        .tipped(tip_saturation),
    node("label_gr_inksaturation", k_label, "table23", "Ink Saturation").span(0, 0, 0, 2),
    node("label_gr_yellow", k_label, "table23", "Yellow").span(1, 1, 0, 2),
    node("label_gr_magenta", k_label, "table23", "Magenta").span(2, 2, 0, 2),
    node("label_gr_cyan", k_label, "table23", "Cyan").span(3, 3, 0, 2),
    node("label_gr_black", k_label, "table23", "Black").span(4, 4, 0, 2),

    // Page 3: Image.
    node("hbox4", k_hbox, "ntb_Kartei"),
    node("label_nbimage", k_tab, "ntb_Kartei", "Image"),
    node("frame_im_paperinfo", k_frame, "hbox4", " Paper Info ").with(f_shadow_in),
    node("vbox6", k_vbox, "frame_im_paperinfo"),
    node("frame23", k_frame, "vbox6").with(f_noshadow | f_noexpand),
    node("table7", k_table, "frame23").dims(2, 4),
    node("label_im_papersize", k_label, "table7", "Paper Size (Inch)").span(0, 0, 0, 3),
    node("label_im_paperwidth", k_label, "table7", "Width:").at(1, 0),
    node("LabelPSW", k_label, "table7", "8.00").at(1, 1).with(f_right),
    node("label_im_paperheight", k_label, "table7", "Height:").at(1, 2),
    node("LabelPSH", k_label, "table7", "12.00").at(1, 3).with(f_right),
    node("hseparator1", k_hsep, "vbox6").with(f_noexpand),
    node("frame24", k_frame, "vbox6").with(f_noshadow | f_noexpand),
    node("table8", k_table, "frame24").dims(2, 4),
    node("label_im_printableregion", k_label, "table8", "Printable Region (inch):")
        .span(0, 0, 0, 3),
    node("label_im_regionwidth", k_label, "table8", "Width:").at(1, 0),
    node("LabelPRW", k_label, "table8", "7.90").at(1, 1).with(f_right),
    node("label_im_regionheight", k_label, "table8", "Height:").at(1, 2),
    node("LabelPRH", k_label, "table8", "11.05").at(1, 3).with(f_right),
    node("hseparator2", k_hsep, "vbox6").with(f_noexpand),
    node("frame25", k_frame, "vbox6").with(f_noshadow | f_noexpand),
    node("table9", k_table, "frame25").dims(3, 4),
    node("LabelUBR", k_label, "table9", "0.12").at(2, 3).with(f_right),
    node("label_im_unprint_right", k_label, "table9", "Right:").at(2, 2),
    node("LabelUBL", k_label, "table9", "0.12").at(2, 1).with(f_right),
    node("label_im_unprint_left", k_label, "table9", "Left:").at(2, 0),
    node("LabelUBB", k_label, "table9", "0.12").at(1, 3).with(f_right),
    node("label_im_unprint_bottom", k_label, "table9", " Bottom:").at(1, 2),
    node("LabelUBT", k_label, "table9", "0.12").at(1, 1).with(f_right),
    node("label_im_unprint_top", k_label, "table9", "Top:").at(1, 0),
    node("label_im_unprintborders", k_label, "table9", "Unprintable Borders (inch):")
        .span(0, 0, 0, 3),
    node("frame_ImageLpr", k_frame, "hbox4", " Print Image "),
    node("table12", k_table, "frame_ImageLpr").dims(6, 3),
    node("label_im_imagewidth", k_label, "table12", "Width:").at(1, 0),
    node("label_im_imageposition", k_label, "table12", "Postition (Inch):").span(3, 3, 0, 2),
    node("label_im_positionleft", k_label, "table12", "Left:").at(4, 0),
    node("label_im_positiontop", k_label, "table12", "Top:").at(5, 0),
    node("label_im_imageheight", k_label, "table12", "Height:").at(2, 0),
    node("checkb_centerx", k_check, "table12", "Center X").at(4, 2),
    node("checkb_centery", k_check, "table12", "Center Y").at(5, 2),
    node("checkb_aspect", k_check, "table12", "Keep Aspect").span(1, 2, 2, 2),
    node("label_im_imagesize", k_label, "table12", "Size (Inch):").span(0, 0, 0, 2),
    node("spin_width", k_spin, "table12").at(1, 1).cls(sc_inch).size(55, -1),
    node("spin_height", k_spin, "table12").at(2, 1).cls(sc_inch).size(55, -1),
    node("spin_left", k_spin, "table12").at(4, 1).cls(sc_inch).size(55, -1),
    node("spin_top", k_spin, "table12").at(5, 1).cls(sc_inch).size(55, -1),
    node("frame_ImageCups", k_frame, "hbox4", " Print Image "),
    node("vbox9", k_vbox, "frame_ImageCups"),
    node("vbox11", k_vbox, "vbox9").with(f_noexpand),
    node("table27", k_table, "vbox11").dims(4, 4),
    node("label_im_cupspos_top", k_label, "table27", "top").at(1, 0),
    node("label_im_cupspos_ycenter", k_label, "table27", "center").at(2, 0),
    node("label_im_cupspos_bottom", k_label, "table27", "bottom").at(3, 0),
    node("table28", k_table, "table27").dims(3, 3).span(1, 3, 1, 3).with(f_yfill),
    node("toggle_cc", k_toggle, "table28", "").at(1, 1),
    node("toggle_tl", k_toggle, "table28", "").at(0, 0),
    node("toggle_cl", k_toggle, "table28", "").at(1, 0),
    node("toggle_bl", k_toggle, "table28", "").at(2, 0),
    node("toggle_bc", k_toggle, "table28", "").at(2, 1),
    node("toggle_tc", k_toggle, "table28", "").at(0, 1),
    node("toggle_tr", k_toggle, "table28", "").at(0, 2),
    node("toggle_cr", k_toggle, "table28", "").at(1, 2),
    node("toggle_br", k_toggle, "table28", "").at(2, 2),
    node("label_im_cupspos_left", k_label, "table27", "left").at(0, 1).with(f_centre),
    node("label_im_cupspos_right", k_label, "table27", "right").at(0, 3).with(f_centre),
    node("label_im_cupspos_xcenter", k_label, "table27", "center").at(0, 2).with(f_centre),
    node("label_im_cupsposition", k_label, "table27", "Position:").at(0, 0),
    node("table29", k_table, "vbox9").dims(2, 3).with(f_noexpand),
    node("label_im_cupssize", k_label, "table29", "Size (%): ").at(0, 0),
    node("spin_imagescaling", k_spin, "table29")
        .at(0, 1)
        .cls(sc_free)
        .size(55, -1)
        .tipped("Image size as % of page size"),
    node("checkb_useimagescaling", k_check, "table29", "enable").at(0, 2),
    node("frame_imagedpi", k_table, "table29").dims(1, 3).span(1, 1, 0, 2),
    node("label_im_cupsdpi", k_label, "frame_imagedpi", "DPI: ").at(0, 0),
    node("checkb_useimagedpi", k_check, "frame_imagedpi", "enable").at(0, 2),
    node("spin_imagedpi", k_spin, "frame_imagedpi")
        .at(0, 1)
        .cls(sc_free)
        .size(55, -1)
        .tipped("set source density information for printed image"),

    // Page 4: Text.
    node("hbox22", k_hbox, "ntb_Kartei"),
    node("label_nbtext", k_tab, "ntb_Kartei", "Text"),
    node("frame_TextLPR", k_frame, "hbox22", "").with(f_noshadow),
    node("vbox8", k_vbox, "frame_TextLPR"),
    node("hbox6", k_hbox, "vbox8").with(f_noexpand),
    node("label_te_parameters", k_label, "hbox6", "Use A2ps / Enscript Parameters:")
        .with(f_noexpand | f_pad5),
    node("radiob_A2PSdefaults", k_radio, "hbox6", "Defaults").with(f_noexpand),
    node("radiob_A2PSgprefs", k_radio, "hbox6", "Xgjconfig").with(f_noexpand),
    node("frame_A2PS", k_frame, "vbox8", " ASCII Printout Settings ").with(f_centre),
    node("table15", k_table, "frame_A2PS").dims(4, 3),
    node("checkb_A2PSBorders", k_check, "table15", "Print Borders").at(2, 1),
    node("label_te_titlepagenum", k_label, "table15", "Title & Pageno.:").at(3, 0),
    node("label_te_borders", k_label, "table15", "Borders:").at(2, 0),
    node("checkb_A2PSHeader", k_check, "table15", "Print Header").at(3, 1),
    node("label_te_columnums", k_label, "table15", "No. of Columns:").at(1, 0),
    node("spin_TextColumns", k_spin, "table15").at(1, 1).cls(sc_text).size(67, 20),
    node("label_te_orientation", k_label, "table15", "Orientation:").at(0, 0),
    node("radiob_Portrait", k_radio, "table15", "Portrait").at(0, 1),
    node("radiob_Landscape", k_radio, "table15", "Landscape ").at(0, 2),
    node("frame_TextCups", k_frame, "hbox22", " ASCII Printout Settings ").with(f_centre),
    node("frame123", k_table, "frame_TextCups").dims(4, 3),
    node("label_te_fontsize", k_label, "frame123", "Font Size:").at(0, 0),
    node("label_te_spacing", k_label, "frame123", "Spacing:").at(1, 0),
    node("label_te_numcolumns", k_label, "frame123", "No. of Columns:").at(2, 0),
    node("label_te_fontsize_cpi", k_label, "frame123", "CPI").at(0, 2),
    node("label_te_spacing_lpi", k_label, "frame123", "LPI").at(1, 2),
    node("spin_TEXTLPI", k_spin, "frame123").at(1, 1).cls(sc_free).size(65, -1),
    node("spin_TextColumnsCups", k_spin, "frame123").at(2, 1).cls(sc_free).size(65, -1),
    node("spin_TEXTCPI", k_spin, "frame123").at(0, 1).cls(sc_text).size(65, -1),
    node("checkb_prettyprint", k_check, "frame123", "Pretty Print").at(3, 1),
    node("label_te_formattext", k_label, "frame123", "Format Text:").at(3, 0),

    // Page 5: Toolbox.
    node("frame_to_utilities", k_frame, "ntb_Kartei", "Utilities").with(f_centre),
    node("label_nbtoolbox", k_tab, "ntb_Kartei", "Toolbox"),
    node("table33", k_table, "frame_to_utilities").dims(6, 1),
    node("table6", k_table, "table33").dims(4, 2).span(0, 3, 0, 0).with(f_yfill),
    node("button_cleanpheads", k_button, "table6", "Clean Print Heads").at(3, 0),
    node("button_nozzlecheck", k_button, "table6", "Nozzle Check").at(2, 0),
    node("button_setalignment", k_button, "table6", "Set Alignment").at(1, 0),
    node("button_testpage", k_button, "table6", "Testpage").at(0, 0),
    node("label_to_testpage", k_label, "table6", "print a testpage").at(0, 1),
    node("label_to_setalignment", k_label, "table6", "correct the nozzle alignment ").at(1, 1),
    node("label_to_nozzlecheck", k_label, "table6", "check function of all nozzles").at(2, 1),
    node("label_to_cleanpheads", k_label, "table6", "start print head cleaning process").at(3, 1),
    node("table31", k_table, "table33").dims(1, 2).at(5, 0).with(f_yfill),
    node("button_inkquantity", k_button, "table31", "Check Ink Quantity").at(0, 0),
    node("label_to_inkquantity", k_label, "table31", "display the remaining amount of ink")
        .at(0, 1),
    node("Table_ChangeModule", k_table, "table33").dims(1, 2).at(4, 0).with(f_yfill),
    node("button_changemodule", k_button, "Table_ChangeModule", "Change Cartridge").at(0, 0),
    node("label_to_changemodule", k_label, "Table_ChangeModule", "exchange print head or cartridge")
        .at(0, 1),

    // Page 6: Info.
    node("scrolledwindow1", k_scrolled, "ntb_Kartei").with(f_vscroll),
    node("label_nbinfo", k_tab, "ntb_Kartei", "Info"),
    node("viewport1", k_viewport, "scrolledwindow1"),
    node("InfoVBox", k_vbox, "viewport1"),

    // The bottom row.
    node("hbox1", k_hbox, "vbox1").with(f_noexpand | f_pad5),
    node("button_Save", k_button, "hbox1", "Save")
        .with(f_pad5)
        .size(-1, 22)
        .tipped("save changes and leave GJ-Config"),
    node("button_Apply", k_button, "hbox1", "Apply")
        .with(f_pad5)
        .tipped("save changes; do not quit"),
    node("button_Cancel", k_button, "hbox1", "Cancel")
        .with(f_pad5)
        .tipped("forget all changes and leave"),
    node("vseparator6", k_vsep, "hbox1").with(f_noexpand),
    node("button_Info", k_button, "hbox1", "Help").with(f_pad5),
};

#undef SLIDER

// Column widths of clist_Config.
const int clist_widths[] = {13, 80, 86, 127, 44};

// GTK 2 draws a spin button's digits inside its requested width, where
// GTK 1.2 let the text run under the arrows: a narrower request than this
// would clip the value.
const int min_spin_width = 60;

// Value 0 in the range 0 to 100 is the starting state of every spin button. The last argument, the
// page size, is 0 because GTK lets a value reach only upper minus page size; with 10 there the
// highest value would be 90. The class index in n.rows is not checked, so the node must have been
// given one of the sc_ values through cls; without it the index stays 0, which is sc_count.
GtkWidget* make_spin(const node& n) {
    const spin_class& c = spin_classes[n.rows];
    GtkObject* adj = gtk_adjustment_new(0, 0, 100, c.step, c.page, 0);
    GtkWidget* w = gtk_spin_button_new(GTK_ADJUSTMENT(adj), c.climb, c.digits);
    // Any value but 0 refuses non-numeric typing. Only 1 also makes GTK ignore a text that is no
    // valid number in the range; the other classes keep the default policy, under which GTK puts
    // the nearest valid value in place.
    if (c.strict) {
        gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(w), TRUE);
        if (c.strict == 1)
            gtk_spin_button_set_update_policy(GTK_SPIN_BUTTON(w), GTK_UPDATE_IF_VALID);
    }
    return w;
}

// Starts with the same value and range as make_spin, so a scale and the spin button beside it
// cover the same span. The number itself is switched off, and of the class only step, page and
// digits are used.
GtkWidget* make_scale(const node& n) {
    const spin_class& c = spin_classes[n.rows];
    GtkObject* adj = gtk_adjustment_new(0, 0, 100, c.step, c.page, 0);
    GtkWidget* w = gtk_hscale_new(GTK_ADJUSTMENT(adj));
    gtk_scale_set_draw_value(GTK_SCALE(w), FALSE);
    gtk_scale_set_digits(GTK_SCALE(w), c.digits);
    return w;
}

// A null text, as in frame23, gives a frame without a label. With neither shadow flag GTK's
// default shadow stays. f_shadow_in is tested last and would win if a node carried both shadow
// flags.
GtkWidget* make_frame(const node& n) {
    GtkWidget* w = gtk_frame_new(n.text);
    if (n.flags & f_centre)
        gtk_frame_set_label_align(GTK_FRAME(w), 0.5, 0.5);
    if (n.flags & f_noshadow)
        gtk_frame_set_shadow_type(GTK_FRAME(w), GTK_SHADOW_NONE);
    if (n.flags & f_shadow_in)
        gtk_frame_set_shadow_type(GTK_FRAME(w), GTK_SHADOW_IN);
    return w;
}

// Picks the alignment in this order: f_right first, then f_left, then the default of the parent.
// In a table that default is left, so label_pr_quality needs no flag, and f_centre is what keeps
// label_im_cupspos_left at GTK's centred default. Outside a table an unflagged label stays
// centred. The alignment shows because place lets labels fill the width of their cell; a label no
// wider than its text would have no room to shift in.
GtkWidget* make_label(const node& n, bool in_table) {
    GtkWidget* w = gtk_label_new(n.text);
    if (n.flags & f_right)
        gtk_misc_set_alignment(GTK_MISC(w), 1, 0.5);
    else if ((n.flags & f_left) || (in_table && !(n.flags & f_centre)))
        gtk_misc_set_alignment(GTK_MISC(w), 0, 0.5);
    return w;
}

// The widget of one node, not yet placed; null for a kind placed by its
// parent (tab labels and list titles are made there).
GtkWidget* make_widget(const node& n, GtkWidget* parent, GtkWidget*& last_radio,
                       GtkWidget*& last_radio_parent) {
    // Tab labels and column titles are created here like the rest; only place treats them
    // differently. The two reference parameters carry the last radio button and its parent from
    // one call to the next, and just the k_radio case reads or changes them.
    switch (n.k) {
    case k_vbox:
        return gtk_vbox_new(FALSE, 0);
    case k_hbox:
        return gtk_hbox_new(FALSE, 0);
    case k_notebook: {
        GtkWidget* w = gtk_notebook_new();
        if (n.flags & f_border2)
            gtk_container_set_border_width(GTK_CONTAINER(w), 2);
        if (n.flags & f_sidetabs) {
            gtk_notebook_set_show_border(GTK_NOTEBOOK(w), FALSE);
            gtk_notebook_set_tab_pos(GTK_NOTEBOOK(w), GTK_POS_LEFT);
            // Tab borders stay GTK 2's: without them GTK 2 cuts the last
            // letters of the side tabs' labels.
        }
        return w;
    }
    case k_tab: {
        // GTK 2 draws the side tabs of an inner notebook shifted: a little
        // room keeps the last letter of a label visible.
        GtkWidget* w = gtk_label_new(n.text);
        // 3 pixels left and right, so a tab label asks for 6 pixels more than its text. It applies
        // to the tabs of both notebooks.
        gtk_misc_set_padding(GTK_MISC(w), 3, 0);
        return w;
    }
    case k_clist_title:
        return gtk_label_new(n.text);
    case k_frame:
        return make_frame(n);
    case k_scrolled: {
        GtkWidget* w = gtk_scrolled_window_new(nullptr, nullptr);
        // With the horizontal bar set to never, the content's own width becomes the least width of
        // the scrolled window, so long lines widen the window instead of being scrolled. The
        // vertical bar stays visible even when everything fits.
        if (n.flags & f_vscroll)
            gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(w), GTK_POLICY_NEVER,
                                           GTK_POLICY_ALWAYS);
        else
            gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(w), GTK_POLICY_AUTOMATIC,
                                           GTK_POLICY_AUTOMATIC);
        return w;
    }
    case k_viewport:
        // A plain box cannot scroll by itself; the viewport between scrolledwindow1 and InfoVBox
        // does it for the box. clist_Config needs none, because a GtkCList scrolls natively.
        return gtk_viewport_new(nullptr, nullptr);
    case k_clist: {
        GtkWidget* w = gtk_clist_new(n.cols);
        // clist_widths holds five entries and the loop trusts n.cols, so a list with more columns
        // needs more widths first, or the read runs past the array.
        for (int i = 0; i < n.cols; ++i)
            gtk_clist_set_column_width(GTK_CLIST(w), i, clist_widths[i]);
        // A new GtkCList hides its title row. The title widgets themselves arrive later, from the
        // k_clist_title nodes.
        gtk_clist_column_titles_show(GTK_CLIST(w));
        return w;
    }
    case k_table:
        return gtk_table_new(n.rows, n.cols, FALSE);
    case k_combo:
        return gtk_combo_new();
    case k_label:
        // Whether the parent is a table decides the default alignment, so it is asked here and
        // passed on as a flag.
        return make_label(n, parent && GTK_IS_TABLE(parent));
    case k_statusbar:
        return gtk_statusbar_new();
    case k_spin:
        return make_spin(n);
    case k_check:
        return gtk_check_button_new_with_label(n.text);
    // A null group starts a new one. Traced through the Paper page: radiob_CupsPortrait finds no
    // earlier radio and starts a group; radiob_CupsLandscape has the same parent, vbox14, and
    // joins it; radiob_numberup_1 sits in vbox15 and starts the next group.
    case k_radio: {
        GSList* group = nullptr;
        if (last_radio && last_radio_parent == parent)
            group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(last_radio));
        GtkWidget* w = gtk_radio_button_new_with_label(group, n.text);
        last_radio = w;
        last_radio_parent = parent;
        return w;
    }
    case k_toggle: {
        GtkWidget* w = gtk_toggle_button_new_with_label(n.text);
        // Square buttons for the 3 by 3 position grid, whose labels are empty and would give no
        // useful size. A size in the node would override this, because create_config_window
        // applies it afterwards.
        gtk_widget_set_size_request(w, 24, 24);
        return w;
    }
    case k_button:
        return gtk_button_new_with_label(n.text);
    case k_vsep:
        return gtk_vseparator_new();
    case k_hsep:
        return gtk_hseparator_new();
    case k_hscale:
        return make_scale(n);
    }
    // Each kind has its case above, so this is reached only with a value outside the enum; the
    // caller then skips the node.
    return nullptr;
}

// Puts w into its parent by the parent's kind.
void place(const node& n, GtkWidget* w, GtkWidget* parent) {
    // The two kind tests must come before the parent tests. A tab label's parent is a notebook, so
    // further down it would be appended as a page of its own.
    if (n.k == k_tab) {
        GtkNotebook* nb = GTK_NOTEBOOK(parent);
        // -1 asks for the last page, which is the one appended most recently. This is why the tab
        // node stands after its page and before the next one.
        gtk_notebook_set_tab_label(nb, gtk_notebook_get_nth_page(nb, -1), w);
    } else if (n.k == k_clist_title) {
        gtk_clist_set_column_widget(GTK_CLIST(parent), n.col, w);
    } else if (GTK_IS_TABLE(parent)) {
        // Widgets stretch with their column by default. Labels, buttons and toggles only fill the
        // width the column has anyway, so the extra width of a larger window goes to the columns
        // holding combos, spin buttons or scales.
        GtkAttachOptions x = GtkAttachOptions(GTK_EXPAND | GTK_FILL);
        if (n.k == k_label || n.k == k_button || n.k == k_toggle)
            x = GTK_FILL;
        // Without f_yfill neither option is set: the widget keeps its own height and sits in the
        // middle of its rows. Nested tables such as table2 set the flag to take the full height of
        // their cells.
        GtkAttachOptions y = (n.flags & f_yfill) ? GTK_FILL : GtkAttachOptions(0);
        // GTK wants the end one past the last cell, hence the + 1. The node .span(2, 3, 5, 10)
        // becomes columns 5 to 11 and rows 2 to 4, which just fits the 11 columns of table24. The
        // last two arguments are 2 pixels of padding on each side.
        gtk_table_attach(GTK_TABLE(parent), w, n.col, n.col_end + 1, n.row, n.row_end + 1, x, y, 2,
                         2);
    } else if (GTK_IS_BOX(parent)) {
        // Expanding is the default, with the child filling the space it gets, so a fixed row or
        // separator has to ask for f_noexpand. Children are packed from the start, so table order
        // is the order on screen.
        gboolean expand = (n.flags & f_noexpand) ? FALSE : TRUE;
        gtk_box_pack_start(GTK_BOX(parent), w, expand, TRUE, (n.flags & f_pad5) ? 5 : 0);
    } else if (GTK_IS_NOTEBOOK(parent)) {
        // The null label is filled in by the k_tab node that follows; without one GTK shows a
        // numbered default tab.
        gtk_notebook_append_page(GTK_NOTEBOOK(parent), w, nullptr);
    } else {
        // What remains are the window, frames, scrolled windows and the viewport. Each of these
        // holds a single child, so a second node naming one of them as parent would be refused by
        // GTK; put a box or table in between.
        gtk_container_add(GTK_CONTAINER(parent), w);
    }
}

// Registers w on the window under name; the window keeps a reference.
void register_widget(GtkWidget* window, const char* name, GtkWidget* w) {
    // The extra reference keeps the pointer valid even if the widget is taken out of its parent.
    // It is given back through g_object_unref when the window's data is cleared or another widget
    // is stored under the same name. The container still takes over the floating reference of a
    // new widget when place adds it.
    g_object_set_data_full(G_OBJECT(window), name, g_object_ref(w), g_object_unref);
}

} // namespace

// The window itself is left hidden, so the caller can fill in values and connect handlers before
// anything appears. A node that cannot be built or placed is skipped, and the function still
// returns the window; a caller has to check the widgets it needs by name.
GtkWidget* create_config_window() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Lets the first node find the window as its parent through the same lookup as all others. No
    // reference is taken here, since a window holding a reference to itself would never be freed.
    g_object_set_data(G_OBJECT(window), "GJconfig_win", window);
    gtk_window_set_title(GTK_WINDOW(window), "GJ-Config Printer Setup");
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_wmclass(GTK_WINDOW(window), "GJ-Config", "GJconfig");
    // GTK 2 fonts are wider than the sizes the widgets ask for: the window
    // starts wide enough for the list columns and the combos texts.
    gtk_window_set_default_size(GTK_WINDOW(window), 660, 430);

    GtkTooltips* tooltips = gtk_tooltips_new();
    // A new GtkTooltips starts with a floating reference that no container will take over. Sinking
    // it makes this function the owner, and the next line passes that ownership to the window, so
    // the tips live as long as the window does.
    g_object_ref_sink(tooltips);
    g_object_set_data_full(G_OBJECT(window), "tooltips", tooltips, g_object_unref);

    // State of the radio grouping across the loop: both start null, so the first radio of the
    // window opens a group.
    GtkWidget* last_radio = nullptr;
    GtkWidget* last_radio_parent = nullptr;
    for (const node& n : window_tree) {
        // The lookup sees only widgets registered in earlier rounds, which is what forces parents
        // to come first. If a parent is missing, the node is not registered either, so each of its
        // descendants ends here too with a warning of its own.
        GtkWidget* parent = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), n.parent));
        if (!parent) {
            g_warning("create_config_window: no parent %s for %s", n.parent, n.name);
            continue;
        }
        GtkWidget* w = make_widget(n, parent, last_radio, last_radio_parent);
        if (!w)
            continue;
        // Done before place, so that the nodes below can find this one as their parent.
        register_widget(window, n.name, w);
        // Examples: spin_XOffs asks for 25 and gets 60, spin_width asks for 55 and gets 60,
        // spin_TextColumns keeps its 67. An unset width of -1 is not raised, because GTK's natural
        // width already fits the value.
        int width = n.width;
        if (n.k == k_spin && width >= 0 && width < min_spin_width)
            width = min_spin_width;
        // One direction may stay -1: button_Save asks for (-1, 22), a fixed height with its
        // natural width. When neither is set the call is left out, which keeps the 24 by 24 that
        // make_widget gave the toggles.
        if (width >= 0 || n.height >= 0)
            gtk_widget_set_size_request(w, width, n.height);
        // A GtkCombo is a box without an X window of its own, and GTK's tooltips need one to
        // notice the pointer. The tip therefore goes on the entry inside it.
        GtkWidget* tip_target = w;
        if (n.k == k_combo) {
            GtkWidget* entry = GTK_COMBO(w)->entry;
            // Gives the entry its own name, so combo_Quality and entry_quality can be looked up
            // separately. The entry belongs to the combo and is not placed by itself.
            register_widget(window, n.text, entry);
            gtk_widget_show(entry);
            tip_target = entry;
        }
        if (n.tip)
            gtk_tooltips_set_tip(tooltips, tip_target, n.tip, nullptr);
        place(n, w, parent);
        // Showing each widget here is enough: nothing becomes visible until the window is shown,
        // and then the whole content appears at once.
        gtk_widget_show(w);
    }
    return window;
}

/*
 * Pairs the main window's widget names with settings items and turns the names into widget
 * pointers once the window exists. bind_tables walks each table to its closing row. Slider and
 * spin results go into the controller's arrays, while the check, grid, radio and label tables keep
 * the pointers in their own widget column. The signal handlers work with these pointers and
 * positions, so binding has to come before connect_handlers. The tables are process-wide: binding
 * a second window would replace the pointers of the first.
 */
#include "controller_tables.h"

#include "config_support.h"
#include "controller.h"

// The index is the position in the controller's sliders array, so it must stay within 0..8. The
// closing row's index 9 lies past that array and is never used, because the loop stops on
// GJI_NUM_ITEMS first.
const slider_binding slider_table[] = {
    {0, "spin_Brightness", "hscale_Brightness", GJI_BRIGHTNESS},
    {1, "spin_Contrast", "hscale_Contrast", GJI_CONTRAST},
    {2, "spin_Saturation", "hscale_Saturation", GJI_COLORSATURATION},
    {3, "spin_Gamma", "hscale_Gamma", GJI_SCREENGAMMA},
    {4, "spin_inkvolume", "hscale_inkvolume", GJI_INKVOLUME},
    {5, "spin_iyellow", "hscale_iyellow", GJI_INTENSITY_Y},
    {6, "spin_imagenta", "hscale_imagenta", GJI_INTENSITY_M},
    {7, "spin_icyan", "hscale_icyan", GJI_INTENSITY_C},
    {8, "spin_iblack", "hscale_iblack", GJI_INTENSITY_K},
    {9, nullptr, nullptr, GJI_NUM_ITEMS},
};

// Positions matter outside this table: on_check reaches the image scaling and image dpi spins as
// spins[9] and spins[10], so moving those rows needs a change there too. Rows 8 and 13 both write
// GJI_A2PS_COLUMNS.
const spin_binding spin_table[] = {
    {0, "spin_Copies", GJI_COPIES, 0},
    {1, "spin_Zoom", GJI_GS_X_SCALE, 0},
    {2, "spin_XOffs", GJI_GS_X_OFFSET, 1},
    {3, "spin_YOffs", GJI_GS_Y_OFFSET, 1},
    {4, "spin_left", GJI_PIC_LEFT, 1},
    {5, "spin_top", GJI_PIC_TOP, 1},
    {6, "spin_width", GJI_PIC_WIDTH, 1},
    {7, "spin_height", GJI_PIC_HEIGHT, 1},
    {8, "spin_TextColumns", GJI_A2PS_COLUMNS, 0},
    {9, "spin_imagescaling", GJI_IMAGE_SCALING, 0},
    {10, "spin_imagedpi", GJI_IMAGE_DPI, 0},
    {11, "spin_TEXTCPI", GJI_TEXT_CPI, 0},
    {12, "spin_TEXTLPI", GJI_TEXT_LPI, 0},
    {13, "spin_TextColumnsCups", GJI_A2PS_COLUMNS, 0},
    {14, nullptr, GJI_NUM_ITEMS, 0},
};

check_binding check_table[] = {
    {"checkbUserColors", GJI_USERCOLOR, nullptr},
    {"checkbVeracolor", GJI_VERACOLOR, nullptr},
    {"checkb_aspect", GJI_PIC_ASPECT, nullptr},
    {"checkb_centerx", GJI_PIC_CENTERX, nullptr},
    {"checkb_centery", GJI_PIC_CENTERY, nullptr},
    {"checkb_A2PSBorders", GJI_A2PS_BORDERS, nullptr},
    {"checkb_A2PSHeader", GJI_A2PS_HEADERS, nullptr},
    {"checkb_useimagedpi", GJI_USE_IMAGE_DPI, nullptr},
    {"checkb_useimagescaling", GJI_USE_IMAGE_SCALING, nullptr},
    {"checkb_prettyprint", GJI_PRETTY_PRINT, nullptr},
    {"checkb_mirror", GJI_MIRROR, nullptr},
    {nullptr, GJI_NUM_ITEMS, nullptr},
};

// An entry's position is the cell number that on_grid gets, row * 3 + column: toggle_cr is entry
// 5, with row 1 and column 2. With no item column, a null name closes the table.
grid_binding grid_table[] = {
    {"toggle_tl", 0, 0, nullptr}, {"toggle_tc", 0, 1, nullptr}, {"toggle_tr", 0, 2, nullptr},
    {"toggle_cl", 1, 0, nullptr}, {"toggle_cc", 1, 1, nullptr}, {"toggle_cr", 1, 2, nullptr},
    {"toggle_bl", 2, 0, nullptr}, {"toggle_bc", 2, 1, nullptr}, {"toggle_br", 2, 2, nullptr},
    {nullptr, 0, 0, nullptr},
};

// value[i] belongs to name[i]. Where the third name is null, the 0 beside it only fills the slot
// and no widget carries it.
radio_binding radio_table[] = {
    {{"radiob_A2PSdefaults", "radiob_A2PSgprefs", nullptr}, GJI_A2PS_DEFAULTS, {1, 0, 0}, {}},
    {{"radiob_Landscape", "radiob_Portrait", nullptr}, GJI_A2PS_LANDSCAPE, {1, 0, 0}, {}},
    {{"radiob_CupsLandscape", "radiob_CupsPortrait", nullptr}, GJI_LANDSCAPE, {1, 0, 0}, {}},
    {{"radiob_numberup_1", "radiob_numberup_2", "radiob_numberup_4"}, GJI_NUMBER_UP, {1, 2, 4}, {}},
    {{nullptr, nullptr, nullptr}, GJI_NUM_ITEMS, {0, 0, 0}, {}},
};

paperinfo_binding paperinfo_table[] = {
    {"LabelPSW", GJI_PAGE_WIDTH, nullptr},  {"LabelPSH", GJI_PAGE_HEIGHT, nullptr},
    {"LabelUBL", GJI_MARGIN_LEFT, nullptr}, {"LabelUBR", GJI_MARGIN_RIGHT, nullptr},
    {"LabelUBT", GJI_MARGIN_TOP, nullptr},  {"LabelUBB", GJI_MARGIN_BOTTOM, nullptr},
    {"LabelPRW", GJI_PIC_WIDTH, nullptr},   {"LabelPRH", GJI_PIC_HEIGHT, nullptr},
    {nullptr, GJI_NUM_ITEMS, nullptr},
};

void bind_tables(controller_class* c, GtkWidget* window) {
    for (const slider_binding* s = slider_table; s->item != GJI_NUM_ITEMS; ++s) {
        slider_row& row = c->sliders[s->index];
        row.spin = lookup_config_widget(window, s->spin);
        GtkWidget* scale = lookup_config_widget(window, s->scale);
        row.scale = scale ? GTK_RANGE(scale) : nullptr;
        row.item = s->item;
    }
    for (const spin_binding* s = spin_table; s->item != GJI_NUM_ITEMS; ++s)
        c->spins[s->index] = {lookup_config_widget(window, s->spin), s->item, s->unit};
    for (check_binding* k = check_table; k->item != GJI_NUM_ITEMS; ++k)
        k->widget = lookup_config_widget(window, k->name);
    for (grid_binding* g = grid_table; g->name; ++g)
        g->widget = lookup_config_widget(window, g->name);
    for (paperinfo_binding* p = paperinfo_table; p->item != GJI_NUM_ITEMS; ++p)
        p->widget = lookup_config_widget(window, p->name);
    for (radio_binding* r = radio_table; r->item != GJI_NUM_ITEMS; ++r)
        for (int i = 0; i < 3; ++i) {
            r->widget[i] = r->name[i] ? lookup_config_widget(window, r->name[i]) : nullptr;
            // The number travels inside the pointer itself, so there is nothing to free. A 0
            // becomes a null pointer, which on_radio reads back as 0 again.
            if (r->widget[i])
                g_object_set_data(G_OBJECT(r->widget[i]), "val", GINT_TO_POINTER(r->value[i]));
        }
}

// The PPD file writer: every CUPS queue of the package is registered with a
// PPD file (PPD 4.3 with CUPS extensions) generated from the printer
// description of its model and the current settings of its configuration.
// The same object builds those defaults as a CUPS option text and reads PPD
// defaults (or saved CUPS options) back into the settings.
//
//   ppdfile.cpp              write_ppd_file, the entry points, name builders
//   ppdfile_sections.cpp     the section writers
//   ppdfile_resolutions.cpp  the resolution table and the Resolution option
//   ppdfile_options.cpp      the option text and the PPD defaults reader
//
// Private options and keys begin with the maker prefix "orva"; lengths in the
// description are 1/1000 inch and are written in points.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/newmem.h"

class gjfile_class;
class ini_class;
class locale_class;
class prefs_class;
struct choice_entry;
struct printer_caps;

// Room of the resolution table and of its flag tables.
enum ppd_limits {
    PPD_MAX_RESOLUTIONS = 16,
    PPD_MAX_CARTRIDGE_FLAGS = 8, // cartridge numbers 0-7
    PPD_ANY_PAPER = 63,          // paper flag index of a mode for any paper
    PPD_PAPER_FLAGS = 64,        // paper numbers 0-62 and the any-paper index
    PPD_OPTION_TEXT_SIZE = 2048,
    PPD_ENTRY_MODES = 50,      // print modes one resolution entry records
    PPD_MAX_TRANSLATION = 80,  // characters of a translation string (label)
    PPD_MAX_LABEL_BYTES = 160, // its written form, escapes included
};

// One print mode as a resolution entry records it.
struct ppd_entry_mode {
    int16_t cartridge, paper, quality; // -1 = any cartridge / paper
};

// One choice of the Resolution option: the print modes of one application
// resolution.
// The option that chooses among the print modes of one resolution.
#define PPD_PRINT_MODE_OPTION "orvaResolutionMode"

struct ppd_resolution {
    int32_t flags; // bit 0: a mode fits the current settings; bit 1: for the current paper
    int32_t x, y;
    int32_t duplicate; // 0, or the index + 1 of the earlier entry of the same x, y:
                       // the print mode choice of the entry
    uint8_t cartridges[PPD_MAX_CARTRIDGE_FLAGS];
    uint8_t papers[PPD_PAPER_FLAGS];
    uint8_t cells[PPD_MAX_CARTRIDGE_FLAGS][PPD_PAPER_FLAGS];
    char name[64];
    char description[64];
    // The modes of the entry: a mode joins an entry only when no mode of
    // another quality there can be active together with it.
    int32_t mode_count;
    ppd_entry_mode modes[PPD_ENTRY_MODES];
};

class ppdfile_class : public newmem_class {
  public:
    ppdfile_class();
    virtual ~ppdfile_class();
    ppdfile_class(const ppdfile_class&) = delete;
    ppdfile_class& operator=(const ppdfile_class&) = delete;

    // Writes the PPD of the settings object's current configuration to path.
    // The file is created exclusively (it must not exist) with mode 0600.
    int write_config_ppd(prefs_class* prefs, const char* path, int cups_extensions);
    // The same with the description's own defaults.
    int write_driver_ppd(const char* driver, const char* path, int cups_extensions);
    // The current configuration's values as CUPS option text (" -o name='v'"
    // items); "" when the description cannot be read.
    const char* get_option_string(prefs_class* prefs);
    // 0; ERR_NO_MEMORY; ERR_CANNOT_OPEN (no description); 1 on any other
    // failure (a scan, the output file, a write). With a null path, the
    // result of build_option_string.
    int write_ppd_file(const char* driver, const char* path);

    // Resolution table (ppdfile_resolutions.cpp).
    int count_ppd_resolutions();
    void write_resolutions();
    int resolution_count() const { return resolution_count_; }
    int default_resolution() const { return default_resolution_; }
    const ppd_resolution* resolution(int i) const;
    // Choices of the print mode option: the most entries of one resolution.
    int print_mode_count() const;

    // Option text and defaults reader (ppdfile_options.cpp).
    int build_option_string();
    const char* option_text() const { return option_text_; }
    // Applies section "Defaults" of ini (items: option names without the
    // prefix "orva", first parameter the value) to the current
    // configuration. ERR_INVALID when the section is missing, else 0.
    int read_defaults(prefs_class* prefs, ini_class* ini);

    // Name builders; each returns text in its own buffer, valid until its
    // next call.
    const char* ppd_text(const char* name, int translate, const char* section);
    const char* pagesize_choice(int size);
    const char* mediatype_choice(int paper);
    const char* inktype_choice(int cartridge);
    const char* points_integer(int32_t length);
    const char* points_decimal(int32_t length);
    const char* mode_section_name(int cartridge, int paper, int quality);
    // Length in 1/1000 inch to the nearest point, halves upwards.
    static int64_t to_points(int64_t length);
    // "Epson_Stylus_C84" -> maker "EPSON", model "Stylus_C84"; "_Test" ->
    // "", "Test"; "photo" -> "PHOTO", "PHOTO".
    static void split_driver_name(const char* driver, std::string* maker, std::string* model);
    // Display text escaping: bytes 0-31, ':', '<' and '>' as "<xx>"; at
    // most PPD_MAX_TRANSLATION characters.
    static std::string escape_text(const char* text);
    // Values taken to the choices of the numeric options.
    static int round_to_fives(int v) { return (v + 102) / 5 * 5 - 100; }
    static int round_to_tens(int v) { return (v + 105) / 10 * 10 - 100; }
    static int round_to_twenties(int v) { return (v + 110) / 20 * 20 - 100; }
    // The default choice write_numeric_option makes of v.
    static int numeric_default(int low, int middle, int high, int steps, int v);

    // The capability record of the running write (tests).
    const printer_caps* caps() const { return caps_; }

  private:
    // Section writers (ppdfile_sections.cpp), in file order.
    void write_header();
    void write_pagesizes();
    void write_mediatypes();
    void write_inktypes();
    void write_inputslots();
    void write_outputbins();
    // InputSlot and OutputBin: one choice per feed or tray; its number goes
    // to the page-device key (with CUPS extensions only, unless always).
    void write_list_option(const char* option, const char* display, const char* prefix,
                           const char* section, const choice_entry* list, int count,
                           const std::vector<std::string>& keys, int default_number,
                           const char* device_key, bool always);
    void write_duplex();
    void write_colormodels();
    void write_dithering();
    void write_color_options();
    void write_numeric_option(const char* keyword, int low, int middle, int high,
                              const char* label_suffix, const int labels[3],
                              const char* const words[3], int steps, int value);
    void write_printer_settings();
    void write_information();
    void write_fonts();
    void write_print_modes();
    void write_constraints();

    // Output helpers: one line, or a choice line.
    void line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void choice_line(const char* keyword, const char* choice, const char* label,
                     const std::string& code);

    // Selections of the current configuration, or the description defaults.
    int selected_id(int item, int description_default) const;
    int selected_value(int item, int fallback) const;
    int current_cartridge() const;
    int current_paper() const;
    int current_quality() const;
    // Channel count of a paper entry as its choice name shows it.
    int paper_channels(int index) const;
    int find_paper(int number) const;
    void release();
    // Distinct choice keywords of the description's lists, by list index:
    // two names that give one keyword get "$2", "$3" ... (ppd_name_unique).
    void make_keywords();
    const char* keyword_of(const std::vector<std::string>& keys, int index, const char* name);
    const char* list_keyword(const choice_entry* list, int count,
                             const std::vector<std::string>& keys, int number);
    const char* feed_keyword(int number);
    const char* tray_keyword(int number);

    gjfile_class* description_;
    locale_class* locale_;
    prefs_class* prefs_;
    printer_caps* caps_;
    ppd_resolution* resolutions_;
    int resolution_count_;
    int default_resolution_;
    FILE* output_;
    char driver_[256];
    const char* path_;
    char option_text_[PPD_OPTION_TEXT_SIZE];
    int cups_extensions_;

    std::vector<std::string> size_keys_, paper_keys_, cartridge_keys_, feed_keys_, tray_keys_;

    char text_buffer_[256];
    char pagesize_buffer_[64];
    char mediatype_buffer_[64];
    char inktype_buffer_[64];
    char points_buffer_[32];
    char decimal_buffer_[32];
    char mode_buffer_[64];
};

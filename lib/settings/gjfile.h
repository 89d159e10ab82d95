// The printer description of one printer model: the model's `.gjp` file in
// the `printers` directory of the data directory, together with the lists of
// the profiles directory (`profiles.lst`: installed printer profiles and
// colour spaces; `pagesizes.lst`: user page sizes).
//
// Three groups of operations work on an open description:
//   - completing the driver records docinfo and controlinfo (gjfile.cpp) and
//     the page record pageinfo (pagerecord.cpp);
//   - the scans that fill the capability record printer_caps (gjfile_scan*.cpp);
//   - the value-name tables (valuenames.cpp), which need no open file.
//
// Texts that the scans store in printer_caps point into the ini trees held
// here: they stay valid until close_description_file, the next
// open_description_file, or (for texts from the two lists) reopen_lists.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/newmem.h"
#include "settings/colormatch.h"
#include "settings/gjfile_records.h"
#include "settings/pagerecord.h"
#include "settings/valuenames.h"

class ini_class;

class gjfile_class : public newmem_class {
  public:
    gjfile_class();
    virtual ~gjfile_class();
    gjfile_class(const gjfile_class&) = delete;
    gjfile_class& operator=(const gjfile_class&) = delete;

    // Opening ---------------------------------------------------------------
    // Opens the description of a model (or the one its printers.lst section
    // names with `Driver`) and the two lists. 0, ERR_NO_MEMORY, the open code
    // of the file, 1 (no printers.lst section / wrong header), ERR_INVALID
    // (no `Driver` item, or a model name of 256 characters or more).
    int open_description_file(const char* model);
    // The files open_description_file can read for the model, present or
    // not (an absent one that appears changes what it reads): the model's
    // own description, the model list and the description it names for the
    // model, the two lists of the profiles directory.
    static std::vector<std::string> description_sources(const char* model);
    // Closes and reopens profiles.lst and pagesizes.lst of the open
    // description. ERR_INVALID when no description is open.
    int reopen_lists();
    // The two lists are parsed once and the parsed copy is kept for the
    // process, shared by every description opened, as long as the file
    // keeps the stamp it had when it was read (device, inode, size,
    // modification and change time); a list that is edited, replaced,
    // removed, damaged or unreadable is read as it is now, as before. A list
    // changed less than this many milliseconds before its read is not kept
    // (default_list_settle_ms), since a change within the file system's time
    // step can leave the stamp as it was. The list cursors are read only.
    // The setting also holds for the settings' shared reads of a model's
    // description (prefs_class).
    static const int default_list_settle_ms = 2000;
    static void set_list_settle_ms(int ms);
    static long long list_settle_ms_now();
    // Closes everything; safe when nothing is open.
    void close_description_file();
    // Next unused user page-size number (from 1000); each call hands out a
    // new one.
    int new_pagesize_id();

    // Driver records --------------------------------------------------------
    // Copies a model name into docinfo.name; ERR_INVALID (logged) when it
    // does not fit, so that a cut name can never open another model.
    static int set_docinfo_name(docinfo* info, const char* model);
    int complete_docinfo(docinfo* info);
    int complete_controlinfo(controlinfo* info);
    // The longest side or margin a user page size may have, in thousandths
    // of an inch: 100 in, more than twice the longest size of any model's
    // description (a 44 in banner).
    static const int32_t user_pagesize_max_length = 100000;
    // A user page size whose sides are 1..user_pagesize_max_length and whose
    // margins are 0..that: 0, else ERR_INVALID with a message that names the
    // size (who: the class and operation that refuses it).
    static int check_user_pagesize(const char* who, int number, int32_t width, int32_t height,
                                   const int32_t* margins);
    // Parses "Mode<c>_<p>_<q>" (x or X = any = -1). 0 or ERR_INVALID.
    static int scan_mode(const char* section, int* cartridge, int* paper, int* quality);
    // 0 and the value, or 1 when the keyword is not a control type.
    static int control_type_of(const char* keyword, int* type);

    // Scans (gjfile_scan.cpp, gjfile_scan_papers.cpp) ----------------------
    int scan_printer(printer_caps* caps);
    int scan_defaults(printer_caps* caps);
    int scan_cartridges(printer_caps* caps);
    int scan_all_pagesizes(printer_caps* caps);
    int scan_feeds(printer_caps* caps);
    int scan_trays(printer_caps* caps);
    int scan_duplex(printer_caps* caps);
    int scan_control(printer_caps* caps);
    int scan_colorspaces(printer_caps* caps);
    int scan_settings(printer_caps* caps);
    // Papers and installed profiles usable with a cartridge (-1: any); the
    // check flag verifies each paper's colour data; config is the
    // configuration's short name or null.
    int scan_papers(int cartridge, printer_caps* caps, int check, const char* config);
    // Print modes for a cartridge and a paper or profile (-1: any).
    int scan_modes(int cartridge, int paper, printer_caps* caps, int check);
    // Reads the current Mode section of the description into one entry.
    int read_mode(mode_entry* mode, const char* model_id, const char* matchtable);
    int class2paper(int paperclass);
    int paperclass2paper(const char* text);
    int profile2paper(int number, char* file = nullptr, int* cartridge = nullptr,
                      int* quality = nullptr, int* linearization = nullptr, int* nodata = nullptr);

    // Page record (pagerecord.cpp) -----------------------------------------
    int complete_pageinfo(pageinfo* page);
    int complete_pageinfo_size(pageinfo* page, int size);

    // Colour-match files ----------------------------------------------------
    // Opens `colors/<name>.gjm` of the data directory into the colour-match
    // cursor (closing an earlier one) and checks its header.
    int open_colormatch_file(const char* matchtable);
    void close_colormatch_file();
    // Colour data of the last completed page (colormatch.cpp): the profile
    // file named by its colorfile (`.gjr` in the profiles directory).
    int open_color_profile();
    void close_color_profile();
    // Closes both files and frees the colour table's buffers.
    void free_colormatch();
    // Opens the page's colour-match file and, for an installed profile, its
    // profile file, which then is the data source of get_colormatch_table.
    // color_mode is the page's colour mode (color_mode of the value names),
    // which the print path passes. Then load_colormatch_curves.
    int load_colormatch(int color_mode = 2);
    int load_colormatch_curves(int color_mode);
    int get_colormatch_curves(colormatch_curves** curves);
    int get_dither_channels(dither_channel** channels);
    int get_colormatch_table(color_table** table);
    int get_patchsample_table(color_table** table);
    // Data file of an installed colour space (numbers from 1000).
    int get_input_profile(int cmyk, int number, char* path);
    // Path (256) of a profile data file: profiles directory + name + ".gjd",
    // the one rule for every `.gjd` name. 0 or ERR_INVALID (not one path
    // component, or too long).
    static int profile_data_path(const char* name, char* path);
    static int read_linearization(ini_class* file, linearization* lin, int select_section);
    // Channel format of a set of inks (channel ids) and the ink order; for a
    // colour table (table set) the table rules apply. The format, or -1.
    static int channel_format(const int32_t* ids, int count, bool table, int32_t* order, int* inks);

    // Value-name tables (valuenames.cpp): pure functions, constant texts ----
    static const char* colormode_name(int value);
    static const char* dithering_name(int value);
    static const char* preview_name(int value);
    static const char* duplexmode_name(int value);
    static const char* duplex_name(int value);
    static const char* sides_name(int value);
    static const char* paperclass_name(int value);
    static const char* intent_name(int value);
    static const char* rgbspace_name(int value);
    static const char* cmykspace_name(int value);
    static const char* linearization_name(int value);
    static const char* channel_name(int value);
    static int linearization_mode(const char* word);
    static int channel_of(const char* word);
    // PPD keyword of a display name, in a static buffer overwritten by the
    // next call: never empty, at most PPD_KEYWORD_MAX characters.
    static const char* ppd_name(const char* display_name);
    // As ppd_name, made distinct from the keywords in `used` (compared
    // without regard to case) by a suffix "$2" ... "$9" that ppd_name_equal
    // ignores; null when all nine are taken.
    static const char* ppd_name_unique(const char* display_name,
                                       const std::vector<std::string>& used);
    // 0 when a PPD choice name stands for a display name.
    static int ppd_name_equal(const char* choice, const char* display_name);
    enum { PPD_KEYWORD_MAX = 40 };

    // Accessors ---------------------------------------------------------------
    ini_class* description() const { return description_; }
    ini_class* profile_list() const { return profile_list_; }
    ini_class* pagesize_list() const { return pagesize_list_; }
    ini_class* colormatch_file() const { return colormatch_file_; }
    const char* printer_name() const { return printer_name_; }
    const char* path() const { return path_; }
    const docinfo& last_docinfo() const { return docinfo_copy_; }
    const pageinfo& last_pageinfo() const { return pageinfo_copy_; }

    // Maker margins (left, right, top, bottom, 1/1000 inch) of a module.
    static void maker_margins(const char* module, int32_t margins[4]);
    // "Prefix followed by decimal digits" (prefix without regard to case):
    // true with the number; "Paperclass" is not a Paper<n> section.
    static bool numbered_section(const char* section, const char* prefix, int* number);

  private:
    int open_lists();
    int scan_pagesizes(ini_class* file, int is_list, printer_caps* caps, int* wcounter);
    int scan_choices(printer_caps* caps, const char* prefix, const char* scan_name,
                     choice_entry* list, int32_t* count);
    int scan_profiles(printer_caps* caps, const char* config);
    int complete_size_chain(pageinfo* page, int size, std::vector<int>& chain, bool* loop);

    ini_class* description_;
    ini_class* profile_list_;
    ini_class* pagesize_list_;
    docinfo docinfo_copy_;
    pageinfo pageinfo_copy_;
    ini_class* colormatch_file_;
    ini_class* profile_file_;
    bool color_from_profile_ = false; // data source: profile file, else colour-match file
    color_table color_table_ = {};
    colormatch_curves curves_ = {};
    int next_pagesize_;
    char path_[256];
    char printer_name_[256];
};

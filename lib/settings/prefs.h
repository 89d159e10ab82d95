// The settings object: one per program run. Every other part of the system
// reads and changes printer settings only through it, by the numbered setting
// items of prefs_item. It owns the configuration list, the current record (a
// working copy of the selected configuration), the printer description of the
// current model with its capability record, the model list, the detected
// devices, the language texts of the option lists and the spooler object.
//
// Calling order: construct -> open -> select_config -> item reads and writes
// -> store_config -> write_config or update_spooler -> close -> delete.
//
// Texts returned point into the settings object, the capability record, the
// language file or the string pool. They stay valid until the same field
// changes, the description is read again (select_config, a new model,
// set_defaults) or close; callers copy what they keep.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/newmem.h"
#include "settings/config.h"
#include "settings/devicelist.h"
#include "settings/printerlist.h"

class configfile_class;
class gjfile_class;
class locale_class;
class spoolsystem_class;
class stringlist_class;
struct printer_caps;
struct control_entry;
struct pagesize_entry;
struct linearization;
struct paper_entry;
struct mode_entry;
struct profile_id;
class ini_class;

// The setting items (ids 0-183).
enum prefs_item {
    GJI_CHANGED = 0,
    GJI_TEMPORARY = 1,
    GJI_ACCEPTING = 2,
    GJI_PRINTER_STATE = 3,
    GJI_JOB_COUNT = 4,
    GJI_PURGE_JOBS = 5,
    GJI_STATUS_MESSAGE = 6,
    GJI_USER_CHANGED = 7,
    GJI_NAME = 8,
    GJI_SHORT = 9,
    GJI_SPOOLDIR = 10,
    GJI_SECTION = 11,
    GJI_PORT = 12,
    GJI_DEVICE = 13,
    GJI_DEVICE_URI = 14,
    GJI_PORTNAME = 15,
    GJI_PORT_TEXT = 16,
    GJI_DEVICENAME = 17,
    GJI_FILENAME = 18,
    GJI_REMOTEPRINTER = 19,
    GJI_REMOTESERVER = 20,
    GJI_REMOTEUSER = 21,
    GJI_REMOTEPASSWORD = 22,
    GJI_REMOTEWORKGROUP = 23,
    GJI_REMOTEIP = 24,
    GJI_REMOTESOCKET = 25,
    GJI_REMOTEURI = 26,
    GJI_QUEUE_URI = 27,
    GJI_DRIVER = 28,
    GJI_DRIVER_FILE = 29,
    GJI_PRINTER_NUMBER = 30,
    GJI_COLORMODE = 31,
    GJI_CARTRIDGE = 32,
    GJI_CARTRIDGE_COLOR = 33,
    GJI_PAPER = 34,
    GJI_QUALITY = 35,
    GJI_PAGESIZE = 36,
    GJI_PAGESIZE_CUSTOM = 37,
    GJI_PAGE_WIDTH = 38,
    GJI_PAGE_HEIGHT = 39,
    GJI_MARGIN_TOP = 40,
    GJI_MARGIN_BOTTOM = 41,
    GJI_MARGIN_LEFT = 42,
    GJI_MARGIN_RIGHT = 43,
    GJI_GS_XDPI = 44,
    GJI_GS_YDPI = 45,
    GJI_E2R_XDPI = 46,
    GJI_E2R_YDPI = 47,
    GJI_E2R_WIDTH = 48,
    GJI_E2R_HEIGHT = 49,
    GJI_FEED = 50,
    GJI_TRAY = 51,
    GJI_DUPLEX = 52,
    GJI_DUPLEX_ADVANCED = 53,
    GJI_COPIES = 54,
    GJI_MIRROR = 55,
    GJI_DITHERING = 56,
    GJI_VERACOLOR = 57,
    GJI_USERCOLOR = 58,
    GJI_BRIGHTNESS = 59,
    GJI_CONTRAST = 60,
    GJI_INKVOLUME = 61,
    GJI_SCREENGAMMA = 62,
    GJI_COLORSATURATION = 63,
    GJI_INTENSITY_Y = 64,
    GJI_INTENSITY_M = 65,
    GJI_INTENSITY_C = 66,
    GJI_INTENSITY_K = 67,
    GJI_INKLIMIT = 68,
    GJI_LIMIT_Y = 69,
    GJI_LIMIT_M = 70,
    GJI_LIMIT_C = 71,
    GJI_LIMIT_K = 72,
    GJI_BRIGHT_C = 73,
    GJI_BRIGHT_M = 74,
    GJI_UCR = 75,
    GJI_TAC = 76,
    GJI_COLORSPACE = 77,
    GJI_CMYKSPACE = 78,
    GJI_COLORSPACE_DESCR = 79,
    GJI_CMYKSPACE_DESCR = 80,
    GJI_INTENT = 81,
    GJI_GREYTONE_A = 82,
    GJI_GREYTONE_B = 83,
    GJI_REFLIGHT = 84,
    GJI_CUPS = 85,
    GJI_LANDSCAPE = 86,
    GJI_NUMBER_UP = 87,
    GJI_TEXT_CPI = 88,
    GJI_TEXT_LPI = 89,
    GJI_PRETTY_PRINT = 90,
    GJI_IMAGE_X = 91,
    GJI_IMAGE_Y = 92,
    GJI_IMAGE_SCALING = 93,
    GJI_USE_IMAGE_SCALING = 94,
    GJI_IMAGE_DPI = 95,
    GJI_USE_IMAGE_DPI = 96,
    GJI_GS_X_SCALE = 97,
    GJI_GS_Y_SCALE = 98,
    GJI_GS_X_OFFSET = 99,
    GJI_GS_Y_OFFSET = 100,
    GJI_GS_SCREEN_LPI = 101,
    GJI_GS_BUFFER = 102,
    GJI_A2PS_DEFAULTS = 103,
    GJI_A2PS_LANDSCAPE = 104,
    GJI_A2PS_COLUMNS = 105,
    GJI_A2PS_BORDERS = 106,
    GJI_A2PS_HEADERS = 107,
    GJI_PIC_IGNORE_MARGINS = 108,
    GJI_PIC_LEFT = 109,
    GJI_PIC_TOP = 110,
    GJI_PIC_WIDTH = 111,
    GJI_PIC_HEIGHT = 112,
    GJI_PIC_CENTERX = 113,
    GJI_PIC_CENTERY = 114,
    GJI_PIC_ASPECT = 115,
    GJI_GS_DEVICE = 116,
    GJI_GS_WIDTH = 117,
    GJI_GS_HEIGHT = 118,
    GJI_PRINT_WIDTH = 119,
    GJI_PRINT_HEIGHT = 120,
    GJI_PRINT_LEFT = 121,
    GJI_PRINT_TOP = 122,
    GJI_CONTROLS = 123,
    GJI_PAPER_FILE = 124,
    GJI_PAPER_STATE = 125,
    GJI_PAPER_CARTRIDGE = 126,
    GJI_PAPER_QUALITY = 127,
    GJI_PAPER_PRINTER = 128,
    GJI_PAPER_ORDERNUMBER = 129,
    GJI_PAPER_USER = 130,
    GJI_PAPER_EMAIL = 131,
    GJI_PAPER_INKMANUFACTURER = 132,
    GJI_PAPER_INKNAME = 133,
    GJI_PAPER_MANUFACTURER = 134,
    GJI_PAPER_PAPERNAME = 135,
    GJI_PAPER_MAXINK = 136,
    GJI_PAPER_3C = 137,
    GJI_PAPER_CLASS = 138,
    GJI_PAPER_CREATIONDATE = 139,
    GJI_PAPER_LINEARIZATIONDATE = 140,
    GJI_PAPER_ICCDESCRIPTION = 141,
    GJI_PAPER_ICCCOPYRIGHT = 142,
    GJI_PROFILE_PAPERCLASS = 143,
    GJI_PROFILE_ORDERNUMBER = 144,
    GJI_PROFILE_USER = 145,
    GJI_PROFILE_EMAIL = 146,
    GJI_PROFILE_INKMANUFACTURER = 147,
    GJI_PROFILE_INKNAME = 148,
    GJI_PROFILE_PAPERMANUFACTURER = 149,
    GJI_PROFILE_PAPERNAME = 150,
    GJI_PROFILE_MAXINK = 151,
    GJI_PROFILE_3C = 152,
    GJI_PAPER_MEDIACODE = 153,
    GJI_PRINTABLE_WIDTH = 154,
    GJI_PAGESIZE_OFFSET_X = 155,
    GJI_PAGESIZE_OFFSET_Y = 156,
    GJI_PAGESIZE_SCALE_X = 157,
    GJI_PAGESIZE_SCALE_Y = 158,
    GJI_PAGESIZE_BASEID = 159,
    GJI_PAGESIZE_WNUMBER = 160,
    GJI_DUPLEX_ADJUST = 161,
    GJI_TESTPAGE = 162,
    GJI_SETTINGS = 163,
    GJI_SETTING = 164, // GJI_SETTING + i, i = 0..9: choices of driver setting i
    GJI_PREVIEW = 174,
    GJI_RESERVED_175 = 175,
    GJI_RESERVED_176 = 176,
    GJI_PAGESIZE_TYPE = 177,
    GJI_BORDERLESS = 178,
    GJI_BORDERLESS_WIDTHS = 179,
    GJI_CD_PRINTING = 180,
    GJI_CD_PAGESIZE = 181,
    GJI_PAGESIZE_CDMASK_INNER = 182,
    GJI_PAGESIZE_CDMASK_OUTER = 183,
    GJI_NUM_ITEMS = 184,
};

// Queue state as GJI_PRINTER_STATE holds it.
enum queue_state {
    QUEUE_STOPPED = 0,
    QUEUE_STARTED = 1,
    QUEUE_PRINTING = 2,
};

// Values of GJI_DUPLEX_ADJUST.
enum duplex_adjust_mode {
    DUPLEX_ADJUST_NONE = 0,
    DUPLEX_ADJUST_SHIFT = 1,
};

// Positions of GJI_TESTPAGE.
enum testpage_kind {
    TESTPAGE_STATUS = 0,
    TESTPAGE_DEMO_A4 = 1,
    TESTPAGE_DEMO_LETTER = 2,
};

// Bounds of number items without bounds of their own.
#define PREFS_DEFAULT_MIN (-1000000)
#define PREFS_DEFAULT_MAX 1000000
// Most configurations a list holds, and the position new_config asks for.
#define PREFS_MAX_CONFIGS 2000

// What profile_info tells of a printer profile file (or an ICC profile), for
// display: texts of at most 39 characters.
struct profile_info_record {
    char file[40];
    char state[40]; // "unknown", "not-installed", "no-list", "faulty-list", "installed-..."
    char mismatch[40];
    char printer[40];
    char user[40];
    char paperclass[40];
    char name[40];
    char manufacturer[40];
    char inkname[40];
    char inkmanufacturer[40];
    char channels[40];
    char creationdate[40];
    char cartridge[40];
    char modes[40];
    char maxink[40];
    char three_colour[40];
    char colour_space[40]; // ICC profiles: "RGB" or "CMYK"
    char description[40];
    char copyright[40];
};

class prefs_class : public newmem_class {
  public:
    prefs_class();
    // Releases nothing that close releases; deletes what close left.
    ~prefs_class();

    // Opening and closing -------------------------------------------------
    // Builds the language texts, the description and configuration objects,
    // the spooler, the model list and the configuration list; ERR_NO_CUPS of
    // the spooler is tolerated. The first failure is returned.
    int open();
    void close();

    // Selection and saving ------------------------------------------------
    // Makes configuration index current. ERR_INVALID for an index outside
    // the list. On any failure the selected index, the current record and
    // its lists stay as they were, but store_config refuses until the next
    // select succeeds: the caller meant to store the configuration it asked
    // for, not the one left current.
    int select_config(int index);
    int reselect_config();
    int load_config_lists();
    void get_description();
    void get_paper_description();
    void get_mode_description();
    int set_ids();
    // Configuration program's save: the configuration file, then the
    // spooler's write. Every configuration is tried; the first failure is
    // returned and get_save_failures tells each. Afterwards the caller's
    // configuration is selected again with the record it had (the spooler's
    // loops select every one in turn) and its changed mark is cleared.
    int write_config();
    // Setup program's save: the configuration file, then the removal of
    // deleted queues and the spooler's update, then its write. The first
    // failure is returned; the later steps run in any case once the file
    // was written. The caller's configuration is selected again afterwards
    // with the record it had.
    int update_spooler();
    // What the last save could not do, one line per printer (or file):
    // "Office (office): The printing system refused the queue: Bad
    // device-uri scheme "parallel"." Empty after a save that wrote all.
    std::string get_save_failures() const;
    // For the spooler variants while they write: configuration index could
    // not be saved. reason is looked up in the language file's section
    // "savefailure" under key (English default); detail, when given, is the
    // spooler's own message and follows it.
    void add_save_failure(int index, const char* key, const char* reason,
                          const char* detail = nullptr);
    // The same for what is no configuration (a file): label names it.
    void add_save_failure_text(const std::string& label, const char* key, const char* reason,
                               const char* detail = nullptr);
    int get_printer_status();
    int set_printer_status();
    int get_job_state(int job_id);

    // The configuration list ------------------------------------------------
    int get_num_configs() const;
    int get_num_temp_configs() const;
    int get_default_config() const;
    int set_default_config(int index);
    // GJI_NAME, GJI_SHORT, GJI_SECTION or GJI_DEVICENAME of configuration index, without
    // selecting it; "" for other items and indices outside the list.
    const char* get_config_strval(int index, prefs_item item) const;
    // Sets the changed mark of configuration index in the list (the
    // selected one when index is negative).
    void mark_changed(int index = -1);
    // The queue status of configuration index read from the spooler into
    // its stored record (GJI_ACCEPTING, GJI_PRINTER_STATE, GJI_JOB_COUNT,
    // GJI_STATUS_MESSAGE; changed mark set), without selecting it: the read
    // needs the queue name, not the printer description. GJI_JOB_COUNT
    // stays -1 when the status could not be read. The current record and
    // the selection stay as they were. ERR_INVALID for an index outside the
    // stored list, else the read's result.
    int read_config_status(int index);
    // read_config_status of every stored configuration, all answered by one
    // read of the spooler (one request under CUPS, whatever the number of
    // queues). The result of that read: 0, or ERR_TIMEOUT when the spooler
    // did not answer in time, ERR_NO_CUPS when it could not be reached.
    int read_all_status();
    // The longest that a write or a queue change waits for a spooler that
    // does not answer, in whole seconds; 0 when the spooler is not CUPS
    // (nothing is waited for).
    int get_spooler_wait_limit() const;
    // GJI_ACCEPTING, GJI_PRINTER_STATE, GJI_JOB_COUNT, GJI_CHANGED or the
    // connection type GJI_PORT of configuration index, without selecting
    // it; 0 for other items and indices.
    int get_config_value(int index, prefs_item item) const;
    int is_admin() const { return admin_; }
    int get_selected_index() const { return selected_; }

    // Setting items ---------------------------------------------------------
    int get_item_count(prefs_item item);
    int get_item_value(prefs_item item);
    int set_item_value(prefs_item item, int value);
    int get_item_min(prefs_item item);
    int get_item_max(prefs_item item);
    void get_item_range(prefs_item item, int* low, int* high);
    int get_itemval_id(prefs_item item, int pos);
    int get_item_id(prefs_item item);
    int set_item_id(prefs_item item, int id);
    int get_itemval_level(prefs_item item, int pos);
    int get_item_level(prefs_item item);
    int set_item_level(prefs_item item, int level);
    const char* get_itemval_name(prefs_item item, int pos, int localised);
    const char* get_itemval_text(prefs_item item, int pos);
    const char* get_item_name(prefs_item item, int localised);
    const char* get_item_text(prefs_item item);
    const char* get_itemval_info(prefs_item item, int pos);
    const char* get_item_info(prefs_item item);
    // Text items; null (after a message) for ids that are no text items.
    const char* get_item_strval(prefs_item item);
    int set_item_strval(prefs_item item, const char* text);
    // The short name of the current record when it is a temporary
    // configuration of a foreign spooler queue: the queue's own name as the
    // spooler keeps it ("Büro"), which the naming rule of GJI_SHORT would
    // change. 0; ERR_INVALID (logged) for a stored configuration, an empty
    // name, one that does not fit, or one with a byte that no queue name
    // has (control bytes, blank, DEL, "/", "\\", "?", "'", a double quote, "#").
    int set_queue_name(const char* name);

    // Configuration lifecycle -----------------------------------------------
    int set_defaults();
    // source >= 0: clone of configuration source; else a new configuration
    // of model (model < 0: a temporary one of the first model). index
    // receives its list position. When a new configuration of a model
    // fails, nothing is selected afterwards (store_config returns
    // ERR_INVALID until the next select_config) and nothing was added.
    int new_config(int source, int model, int* index);
    int delete_config(int index);
    int store_config(int changed);
    int make_names_unique();
    int make_unique(prefs_item item);
    // Replaces the bytes that no queue name, printcap entry or PPD string may
    // hold by "_" (in place).
    static void clean_name(char* text);
    // The most characters a text item holds (0 for an item that is no text).
    static int max_text_length(prefs_item item);
    // Counts a dot-number suffix up in place, within size - 1 characters.
    static void count_up_suffix(char* text, int size);
    int make_entry_name_unique(prefs_item item, int position, char* text, int size);

    // Model list and detected devices ---------------------------------------
    int read_printer_list();
    int get_num_printers() const { return printer_count_; }
    const printerlist_entry* get_printer_entry(int index) const;
    // The device array, allocated on first call; null when that fails.
    device_entry* device_array();
    void set_num_devices(int count) { device_count_ = count; }
    int get_num_devices() const { return device_count_; }
    int find_device_for_driver(const char* model_name);
    static void make_short_name(char* out, const char* text, int size);
    static int short_names_match(const char* a, const char* b);
    control_entry* get_control(int index);

    // Profile and user page-size lists (prefs_lists.cpp) ---------------------
    int reload_profile_lists();
    // Copies source whole to the data file of base (profiles directory,
    // base + ".gjd"; base must be one path component).
    int profile_set_file(const char* source, const char* base);
    int remove_profile(int number, const char* short_name);
    int new_user_pagesize();
    int delete_user_pagesize();
    int write_pagesizes();
    // ERR_ICC_PROFILE (with the ICC texts) for a readable ICC profile, else
    // ERR_CANNOT_OPEN.
    int icc_profile_info(const char* path, profile_info_record* info);
    // 0; 1 for an incomplete profile of the older form; ERR_ICC_PROFILE,
    // ERR_CANNOT_OPEN, ERR_BAD_PROFILE or ERR_INCOMPLETE_PROFILE.
    int profile_info(const char* path, profile_info_record* info);
    // Installs a printer profile file for the current configuration (or for
    // all with global). name: the list name, else the paper name.
    int add_profile(const char* path, const char* name, int global);
    // Appends a profile paper (not yet in a file) made from the selected
    // paper (from_paper) or the profile paper class, and selects it.
    int new_profile_paper(const char* name, int from_paper);
    // Rewrites the selected profile's Profile<n> section of profiles.lst.
    int update_profile();
    // Writes the selected profile paper (number from 1000) as a printer
    // profile: its Profile<n> section and its profile file.
    int write_profile(int keep_number);
    // Writes a linearization into the selected profile's profile file; with
    // update_list also its date and state bit into profiles.lst.
    int profile_set_linearization(const linearization* lin, int update_list);
    int profile_set_linearization_file(const char* path);
    // Installs measurement data (a profile file) or an ICC profile as the
    // colour data of the selected profile.
    int profile_set_datafile(const char* path);
    // Installs an ICC profile as an input colour space (RGB or CMYK).
    int add_colorspace(const char* icc_path, const char* name);
    // The selected profile's linearization (its profile file's section).
    int profile_get_linearization(linearization* lin);
    // The path of profiles.lst, and of a profile file (base + extension,
    // ".gjr" when none is given), in the path buffer; null when it does not
    // fit or base is not one path component.
    const char* profiles_list_path();
    const char* profile_file_path(const char* base, const char* extension = nullptr);

    // Access for the spooler variants, the PPD writer and the maintenance
    // control.
    const config_class* current_config() const { return &current_; }

    printer_caps* get_caps() { return caps_; }
    gjfile_class* get_gjfile() { return description_; }
    locale_class* get_locale() { return locale_; }
    spoolsystem_class* get_spooler() { return spooler_; }

  private:
    // Selects configuration index again with record as its current record
    // (when its model is still the list's): the end of every save.
    void restore_caller_selection(int index, const config_class& record, bool had_record);

    // One save: the configuration file, then the spooler's side (the setup
    // program's update first removes deleted queues and updates the
    // variant's own files), under the save lock; the caller's configuration
    // is selected again at the end.
    int save(bool update);
    // The configuration file's write inside a save, keeping the selection
    // on its configuration. own_record: false when the caller's record no
    // longer stands for it (another program's save replaced or deleted it).
    int write_file_locked(bool* own_record);
    // Lists and descriptions (prefs.cpp).
    void build_fixed_lists();
    int open_model_description(const char* model, const char* open_message,
                               const char* scan_message);
    // The current model's description no longer matches its scan (its lists
    // were read again, a page-size number was handed out): the next select
    // of the model reads the description afresh, as a new model's.
    void forget_current_description();
    // Selects a section of the language file (logging a missing one when
    // log is set); locale_text then gives the text of a key in it, or the
    // default when the key or the section is missing.
    bool use_locale_section(const char* section, bool log);
    const char* locale_text(const char* key, const char* default_text);
    // Texts of a keyed list: the language text of each key, else the key.
    template <class Entry> void localise(Entry* entries, int count);

    // Item helpers (prefs_items.cpp).
    int list_count(int item);
    int32_t* list_selection(int item);
    int entry_id(int item, int pos);
    const char* entry_key(int item, int pos);
    const char* entry_text(int item, int pos);
    int32_t* number_field(int item);
    pagesize_entry* selected_size();
    paper_entry* selected_paper();
    mode_entry* selected_mode();
    int range_test(int item, int value, const char* message);
    int set_list_value(int item, int value);
    int set_driver(int value);
    int check_text(int item, const char* text);
    int mode_step();
    int paperclass_step();
    int page_length_set(int item, int value);
    const char* paper_view_text(int item, int pos);
    void scan_devices_if_needed();

    // Printer profiles (prefs_lists.cpp).
    int parse_profile_id(const char* caller, const char* text, profile_id* id);
    void profile_reference(const paper_entry* paper, profile_id* ref);
    int profile_mismatch(const profile_id& id, const paper_entry* paper);
    void fill_profile_id_texts(const profile_id& id, profile_info_record* info);
    const printerlist_entry* printer_named(const char* model) const;
    const printerlist_entry* printer_numbered(int number) const;
    bool paper_and_mode(int cartridge, int paper, int quality, paper_entry* found_paper,
                        mode_entry* found_mode);
    int plan_profile_switch(const profile_id& id, const paper_entry& paper, paper_entry* updated,
                            int* cartridge_index, mode_entry* mode, bool* differs);
    int build_profile_file(const paper_entry& paper, int cartridge_index, const mode_entry* mode,
                           ini_class& out);
    int write_profile_entry(const paper_entry& paper);

    int admin_;
    int cups_;
    int selected_;
    // The description of the current model: one of descriptions_, or the
    // unopened one of an open before the first select (not owned here).
    gjfile_class* description_;
    // The descriptions read since open, one per model, each with its scan
    // as read and the stamps of the files it was read from: the
    // configurations of one model share it while none of these files
    // changed.
    struct model_description;
    std::vector<std::unique_ptr<model_description>> descriptions_;
    std::unique_ptr<gjfile_class> unopened_description_;
    configfile_class* configs_;
    spoolsystem_class* spooler_;
    config_class current_;
    printer_caps* caps_;
    int printer_count_;
    printerlist_entry* printers_;
    int port_count_;
    const char* port_names_[PORT_TYPE_COUNT];
    int paperclass_count_;
    const char* paperclass_names_[7];
    int16_t paperclass_values_[7];
    const char* duplex_adjust_names_[2];
    const char* port_prompts_[7][PORT_TYPE_COUNT];
    char path_[256];
    stringlist_class* strings_;
    locale_class* locale_;
    int device_count_;
    device_entry* devices_;
    bool locale_open_;
    bool locale_section_;
    // The current record is the working copy of configuration selected_
    // (false before the first select and after a failed one).
    bool record_selected_;
    // Language sections found missing since open: each is logged once.
    std::vector<std::string> missing_sections_;
    // The failures of the last save, one line each.
    std::vector<std::string> save_failures_;
};

// The settings object: opening and closing, configuration selection, the
// option lists of the current model and their language texts, the saves and
// the spooler status forwarding.
#include "settings/prefs.h"
#include "settings/prefs_private.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <utility>

#include "foundation/file_lock.h"
#include "foundation/locale.h"
#include "foundation/os.h"
#include "foundation/stringlist.h"
#include "foundation/support.h"
#include "settings/configfile.h"
#include "settings/gjfile.h"
#include "spooler/ipp_request.h"
#include "spooler/spoolsystem.h"

namespace {

// A fixed list: locale key and English default, in value order.
struct keyed_text {
    const char* key;
    const char* text;
};

const keyed_text dithering_texts[] = {
    {"ErrorDiffusion", "Error Diffusion (New)"},
    {"OrderedFine", "Ordered Fine"},
    {"OrderedCoarse", "Ordered Coarse"},
};
const keyed_text colormode_texts[] = {
    {"color_bw", "Black&White"},
    {"color_gray", "Grayscale"},
    {"color_true", "Truecolor"},
    {"color_256", "256 Colors"},
};
const char* const preview_defaults[] = {"Off", "On", "On - pause before print"};
const keyed_text porttype_texts[PORT_TYPE_COUNT] = {
    {"type_local", "Local Printer"},    {"type_file", "File"},
    {"type_remote", "Remote Printer"},  {"type_windows", "Remote Windows"},
    {"type_netware", "Remote Netware"}, {"type_socket", "Socket"},
    {"type_ipp", "Remote IPP"},         {"type_uri", "Cups URI"},
};
const keyed_text duplex_adjust_texts[] = {
    {"duplex_adjustnone", "Original printout position"},
    {"duplex_adjustshift", "Shift printout position (nothing cut off)"},
};
const keyed_text paperclass_texts[] = {
    {"paperclass_plain", "Plain paper"},     {"paperclass_inkjet", "Matte inkjet paper"},
    {"paperclass_glossy", "Glossy paper"},   {"paperclass_transparency", "Transparency"},
    {"paperclass_fineart", "FineArt paper"}, {"paperclass_cd", "CD printable"},
    {"paperclass_other", "Other paper"},
};
const char* const duplexmode_defaults[] = {"Auto", "Manual (quicker)", "Manual (compatible)"};

// Port-field prompts: rows GJI_PORTNAME, GJI_REMOTESERVER, GJI_REMOTEUSER,
// GJI_REMOTEPASSWORD, GJI_REMOTEWORKGROUP, GJI_REMOTEIP, GJI_REMOTESOCKET;
// columns device, file, remote, smb, ncp, socket, ipp, uri.
const char* const port_prompts[7][PORT_TYPE_COUNT] = {
    {"Name of device (e.g. /dev/lp0 for first parallel port)",
     "File name (default path is spool dir)", "Remote queue", "Printer name", "Printer queue", "",
     "Printer name", ""},
    {"", "", "Remote host", "Printer server name", "Printer server name", "Printer name / IP addr.",
     "Printer server name", ""},
    {"", "", "", "User name (optional)", "User name (optional)", "", "", ""},
    {"", "", "", "Password (optional)", "Password (optional)", "", "", ""},
    {"", "", "", "Workgroup (optional)", "", "", "", ""},
    {"", "", "", "IP address (optional)", "", "", "", ""},
    {"", "", "", "", "", "Port (e.g.9100)", "", ""},
};

template <class T> T* make_object() {
    try {
        return new T();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

// One model's description as read, with its scan before anything of a
// configuration was applied to it, and the state of its files then.
struct prefs_class::model_description {
    std::string model;
    std::string share_path;
    std::string profiles_path;
    std::unique_ptr<gjfile_class> file;
    std::unique_ptr<printer_caps> scanned;
    std::vector<std::pair<std::string, file_stamp>> sources;
    // False once its file or scan no longer stands for what is on disk.
    bool usable = true;

    static std::string share() {
        char directory[256];
        os_object->copy_share_path(directory);
        return directory;
    }
    static std::string profiles() {
        char directory[256];
        os_object->copy_profiles_path(directory);
        return directory;
    }
    // Whether the files are still those read: same directories, and each
    // file (or its absence) unchanged.
    bool fresh() const {
        if (!usable || share_path != share() || profiles_path != profiles())
            return false;
        for (const auto& source : sources)
            if (!source.second.same_as(file_stamp::of(source.first.c_str())))
                return false;
        return true;
    }
};

namespace prefs_detail {
const stored_id stored_ids[] = {
    {GJI_CARTRIDGE, &config_class::cartridge},
    {GJI_PAPER, &config_class::paper},
    {GJI_QUALITY, &config_class::quality},
    {GJI_PAGESIZE, &config_class::pagesize},
    {GJI_FEED, &config_class::feed},
    {GJI_TRAY, &config_class::tray},
    {GJI_DUPLEX, &config_class::duplex},
    {GJI_DITHERING, &config_class::dithering},
    {GJI_COLORMODE, &config_class::colormode},
    {GJI_PREVIEW, &config_class::preview},
    {GJI_DUPLEX_ADVANCED, &config_class::duplex_mode},
    {GJI_PORT, &config_class::port},
    {GJI_COLORSPACE, &config_class::colorspace},
    {GJI_CMYKSPACE, &config_class::cmykspace},
};
const int stored_id_count = sizeof(stored_ids) / sizeof(stored_ids[0]);
} // namespace prefs_detail

prefs_class::prefs_class()
    : admin_(0), cups_(0), selected_(0), description_(nullptr), configs_(nullptr),
      spooler_(nullptr), caps_(nullptr), printer_count_(0), printers_(nullptr), port_count_(0),
      paperclass_count_(0), strings_(nullptr), locale_(nullptr), device_count_(-1),
      devices_(nullptr), locale_open_(false), locale_section_(false), record_selected_(false) {
    current_.clear();
    for (int i = 0; i < PORT_TYPE_COUNT; i++)
        port_names_[i] = porttype_texts[i].text;
    for (int i = 0; i < 7; i++) {
        paperclass_names_[i] = paperclass_texts[i].text;
        paperclass_values_[i] = static_cast<int16_t>(i);
    }
    duplex_adjust_names_[0] = duplex_adjust_texts[0].text;
    duplex_adjust_names_[1] = duplex_adjust_texts[1].text;
    for (int r = 0; r < 7; r++)
        for (int c = 0; c < PORT_TYPE_COUNT; c++)
            port_prompts_[r][c] = port_prompts[r][c];
    path_[0] = 0;
}

prefs_class::~prefs_class() {
    close();
}

int prefs_class::open() {
    admin_ = os_object->is_admin();
    cups_ = os_object->get_cups() ? 1 : 0;
    record_selected_ = false;
    missing_sections_.clear();
    port_count_ = cups_ ? PORT_TYPE_COUNT : PORT_TYPE_COUNT_LPR;

    locale_ = make_object<locale_class>();
    if (!locale_)
        return ERR_NO_MEMORY;
    if (locale_->open(os_object->get_language()) != 0)
        os_object->printerror("prefs::open: couldn't open locale file");
    else
        locale_open_ = true;

    descriptions_.clear();
    unopened_description_.reset(make_object<gjfile_class>());
    description_ = unopened_description_.get();
    if (!description_)
        return ERR_NO_MEMORY;
    strings_ = make_object<stringlist_class>();
    if (!strings_)
        return ERR_NO_MEMORY;
    configs_ = make_object<configfile_class>();
    if (!configs_)
        return ERR_NO_MEMORY;
    try {
        caps_ = new printer_caps();
    } catch (const std::bad_alloc&) {
        return ERR_NO_MEMORY;
    }
    std::memset(static_cast<void*>(caps_), 0, sizeof(*caps_));

    spooler_ = create_spooler(cups_);
    if (!spooler_)
        return ERR_NO_MEMORY;

    int r = read_printer_list();
    if (r != 0)
        return r;
    r = configs_->open(admin_);
    if (r != 0)
        return r;
    r = spooler_->open(this);
    if (r != 0 && r != ERR_NO_CUPS)
        return r;
    // The list as the spooler left it is what this program starts from: a
    // save after another program's counts only what changes after this.
    configs_->remember_baseline();
    return spooler_->remember_printers();
}

void prefs_class::close() {
    if (locale_) {
        locale_->close();
        delete locale_;
        locale_ = nullptr;
        locale_open_ = false;
    }
    if (spooler_) {
        spooler_->close();
        delete spooler_;
        spooler_ = nullptr;
    }
    if (configs_) {
        configs_->clear();
        delete configs_;
        configs_ = nullptr;
    }
    description_ = nullptr;
    descriptions_.clear();
    unopened_description_.reset();
    if (strings_) {
        strings_->clear();
        delete strings_;
        strings_ = nullptr;
    }
    delete caps_;
    caps_ = nullptr;
    delete[] printers_;
    printers_ = nullptr;
    printer_count_ = 0;
    if (devices_) {
        support_object->memfree(devices_);
        devices_ = nullptr;
    }
    device_count_ = -1;
}

int prefs_class::select_config(int index) {
    // Whatever fails, the caller's next store must not write the record left
    // current over the configuration he asked for.
    record_selected_ = false;
    if (!configs_ || index < 0 || index >= configs_->get_count())
        return ERR_INVALID;
    // The lists are loaded for the new record before anything of the old
    // one is given up: a model that cannot be loaded leaves the record, its
    // lists and the selected index as they were.
    const config_class previous = current_;
    configs_->get_config(index, &current_);
    int r = load_config_lists();
    if (r != 0) {
        current_ = previous;
        return r;
    }
    selected_ = index;
    record_selected_ = true;
    r = set_ids();
    if (r != 0) {
        os_object->printerror("prefs::select_config: set_ids() failed");
        return r;
    }
    return 0;
}

int prefs_class::reselect_config() {
    return select_config(selected_);
}

// The lists that do not come from the description: ditherings, colour modes,
// previews, port types and duplex adjustments, with their language texts.
void prefs_class::build_fixed_lists() {
    use_locale_section("dithering", false);
    caps_->num_ditherings = 3;
    for (int i = 0; i < 3; i++) {
        caps_->ditherings[i].value = i;
        caps_->ditherings[i].text = locale_text(dithering_texts[i].key, dithering_texts[i].text);
    }
    use_locale_section("colormode", false);
    caps_->num_colormodes = 4;
    for (int i = 0; i < 4; i++) {
        caps_->colormodes[i].value = i;
        caps_->colormodes[i].text = locale_text(colormode_texts[i].key, colormode_texts[i].text);
    }
    use_locale_section("preview", false);
    caps_->num_previews = 3;
    for (int i = 0; i < 3; i++) {
        caps_->previews[i].value = i;
        caps_->previews[i].text = locale_text(gjfile_class::preview_name(i), preview_defaults[i]);
    }
    use_locale_section("porttype", false);
    port_count_ = cups_ ? PORT_TYPE_COUNT : PORT_TYPE_COUNT_LPR;
    for (int i = 0; i < PORT_TYPE_COUNT; i++)
        port_names_[i] = locale_text(porttype_texts[i].key, porttype_texts[i].text);
    use_locale_section("duplex_adjust", false);
    for (int i = 0; i < 2; i++)
        duplex_adjust_names_[i] =
            locale_text(duplex_adjust_texts[i].key, duplex_adjust_texts[i].text);
    for (int r = 0; r < 7; r++)
        for (int c = 0; c < PORT_TYPE_COUNT; c++)
            port_prompts_[r][c] = port_prompts[r][c];
}

int prefs_class::load_config_lists() {
    if (!caps_ || !description_)
        return ERR_INVALID;
    build_fixed_lists();

    int model = -1;
    for (int i = 0; i < printer_count_ && model < 0; i++)
        if (support_class::stricmp(current_.driver, printers_[i].name) == 0)
            model = i;
    if (model < 0) {
        os_object->printerror("prefs_class::select_config: driver name not valid");
        return ERR_INVALID;
    }
    int r = open_model_description(current_.driver,
                                   "prefs_class::select_config: open descr.file failed",
                                   "prefs_class::select_config: scan descr.file failed");
    if (r != 0)
        return r;
    current_.sel.driver = model;
    current_.setting_count = caps_->num_settings;
    get_description();

    use_locale_section("paperclass", false);
    paperclass_count_ = 0;
    for (int c = 0; c < 7; c++) {
        if (c == PAPERCLASS_CD && caps_->cd_pagesize == 0)
            continue;
        paperclass_names_[paperclass_count_] =
            locale_text(paperclass_texts[c].key, paperclass_texts[c].text);
        paperclass_values_[paperclass_count_] = static_cast<int16_t>(c);
        paperclass_count_++;
    }
    return 0;
}

// Opens and scans the description of a model into a new description object
// and a new capability record. Only when both succeed do they replace the
// current ones, whole: every list then points into the new description (the
// paper and mode lists start empty until a cartridge or paper fills them),
// and nothing into the closed one or into the cleared string pool. On
// failure the current description and lists stay as they were.
//
// A model read before in this open, whose files are unchanged since, is
// taken from its earlier read: the same description, and a copy of the
// scan as it was before any configuration changed it.
int prefs_class::open_model_description(const char* model, const char* open_message,
                                        const char* scan_message) {
    size_t slot = descriptions_.size();
    for (size_t i = 0; i < descriptions_.size(); i++)
        if (descriptions_[i]->model == model)
            slot = i;
    if (slot < descriptions_.size() && descriptions_[slot]->fresh()) {
        strings_->clear();
        description_ = descriptions_[slot]->file.get();
        *caps_ = *descriptions_[slot]->scanned;
        build_fixed_lists();
        return 0;
    }

    std::unique_ptr<model_description> entry(new (std::nothrow) model_description());
    if (!entry)
        return ERR_NO_MEMORY;
    entry->file.reset(make_object<gjfile_class>());
    entry->scanned.reset(new (std::nothrow) printer_caps());
    if (!entry->file || !entry->scanned)
        return ERR_NO_MEMORY;
    std::memset(static_cast<void*>(entry->scanned.get()), 0, sizeof(printer_caps));
    // Stamped before the read: a change while it reads shows at the next
    // check.
    entry->model = model ? model : "";
    entry->share_path = model_description::share();
    entry->profiles_path = model_description::profiles();
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // A read of files changed just before it is not taken again (the rule
    // of the description's kept lists).
    const long long settle_ms = gjfile_class::list_settle_ms_now();
    for (const std::string& path : gjfile_class::description_sources(entry->model.c_str())) {
        entry->sources.emplace_back(path, file_stamp::of(path.c_str()));
        const file_stamp& stamp = entry->sources.back().second;
        if (stamp.exists && !stamp.settled(now, settle_ms))
            entry->usable = false;
    }
    int r = entry->file->open_description_file(model);
    if (r != 0) {
        os_object->printerror("%s", open_message);
        return r;
    }
    r = entry->file->scan_printer(entry->scanned.get());
    if (r != 0) {
        os_object->printerror("%s", scan_message);
        return r;
    }
    strings_->clear();
    description_ = entry->file.get();
    *caps_ = *entry->scanned;
    // The earlier read of the model (possibly the current description until
    // here) is replaced.
    if (slot < descriptions_.size())
        descriptions_[slot] = std::move(entry);
    else
        descriptions_.push_back(std::move(entry));
    build_fixed_lists();
    return 0;
}

void prefs_class::forget_current_description() {
    for (const auto& entry : descriptions_)
        if (entry->file.get() == description_)
            entry->usable = false;
}

// Sets the localised texts of a keyed list: the language text of each key,
// the key itself (or the given default) when there is none.
template <class Entry> void prefs_class::localise(Entry* entries, int count) {
    for (int i = 0; i < count; i++) {
        const char* key = entries[i].name ? entries[i].name : "";
        entries[i].text = locale_text(key, key);
    }
}

bool prefs_class::use_locale_section(const char* section, bool log) {
    // A missing section leaves the language file's cursor on its first
    // section: the texts then come from their defaults, not from there.
    locale_section_ = locale_->select_section(section) == 0;
    if (!locale_section_ && log && locale_open_) {
        // Each select and cascade looks the sections up again; a missing one
        // is told once per open, not every few seconds.
        for (const std::string& known : missing_sections_)
            if (known == section)
                return false;
        missing_sections_.push_back(section);
        os_object->printerror("prefs::get_description: locale section '%s' not found", section);
    }
    return locale_section_;
}

const char* prefs_class::locale_text(const char* key, const char* default_text) {
    return locale_section_ ? locale_->get_string(key, default_text) : default_text;
}

void prefs_class::get_description() {
    if (!caps_)
        return;
    // Duplex modes: the language text, or the English text of the number.
    use_locale_section("duplex", false);
    for (int i = 0; i < caps_->num_duplexmodes; i++) {
        choice_entry& e = caps_->duplexmodes[i];
        int n = e.number;
        const char* def = n >= 0 && n < 3 ? duplexmode_defaults[n] : (e.name ? e.name : "");
        e.text = locale_text(e.name ? e.name : "", def);
    }

    use_locale_section("printersetting", false);
    for (int i = 0; i < caps_->num_settings; i++) {
        setting_entry& s = caps_->settings[i];
        s.text = locale_text(s.name ? s.name : "", s.name ? s.name : "");
        for (int c = 0; c < s.num_choices; c++) {
            setting_choice& ch = s.choices[c];
            ch.text = locale_text(ch.label ? ch.label : "", ch.label ? ch.label : "");
        }
    }

    // Without a section every entry shows its key: the lookups then fall
    // back to the defaults, which are the keys.
    use_locale_section("cartridge", true);
    localise(caps_->cartridges, caps_->num_cartridges);
    use_locale_section("colorspace", true);
    localise(caps_->rgbspaces, caps_->num_rgbspaces);
    localise(caps_->cmykspaces, caps_->num_cmykspaces);
    use_locale_section("size", true);
    localise(caps_->pagesizes, caps_->num_pagesizes);
    use_locale_section("feed", true);
    localise(caps_->feeds, caps_->num_feeds);
    use_locale_section("tray", true);
    localise(caps_->trays, caps_->num_trays);
    use_locale_section("duplex", true);
    localise(caps_->duplex, caps_->num_duplex);
    use_locale_section("control", true);
    for (int i = 0; i < caps_->num_controls; i++) {
        control_entry& c = caps_->controls[i];
        c.name = locale_text(c.name ? c.name : "", c.name ? c.name : "");
    }
}

void prefs_class::get_paper_description() {
    if (!caps_)
        return;
    use_locale_section("paper", true);
    localise(caps_->papers, caps_->num_papers);
}

void prefs_class::get_mode_description() {
    if (!caps_)
        return;
    use_locale_section("mode", true);
    localise(caps_->modes, caps_->num_modes);
}

int prefs_class::set_ids() {
    const int mirror = current_.mirror;
    // The cascades overwrite stored ids as they go (a new paper list picks a
    // quality by level): every list is set from the ids as they were stored.
    const config_class stored = current_;
    current_.sel.quality = -1;
    for (int k = 0; k < prefs_detail::stored_id_count; k++) {
        const prefs_detail::stored_id& s = prefs_detail::stored_ids[k];
        set_item_id(s.item, stored.*s.field);
    }
    for (int i = 0; i < caps_->num_settings && i < CONFIG_MAX_SETTINGS; i++)
        set_item_id(static_cast<prefs_item>(GJI_SETTING + i), stored.settings[i]);
    current_.mirror = mirror;
    return 0;
}

int prefs_class::write_file_locked(bool* own_record) {
    // The list may take on another program's save: the selected
    // configuration is found again by its section, which the merge gives a
    // new number when another program's new configuration took it.
    *own_record = true;
    std::string section = configs_->get_config_strval(selected_, GJI_SECTION);
    // A write that fails after the merge leaves the merged list: the
    // selection is found again whatever the result.
    int r = configs_->write();
    if (section.empty())
        return r;
    section = configs_->section_after_write(section.c_str());
    const int count = configs_->get_count();
    for (int i = 0; i < count; i++) {
        const config_class* record = configs_->config_at(i);
        if (record && std::strcmp(record->section, section.c_str()) == 0) {
            selected_ = i;
            if (std::strcmp(current_.section, section.c_str()) != 0) {
                support_class::strncpy(current_.section, record->section, CONFIG_TEXT_SIZE);
                current_.number = record->number;
            }
            // Taken as the other program saved it: the caller's record
            // holds what it was before that save and is not laid over it.
            if (configs_->taken_from_other_save(section.c_str())) {
                os_object->printlogfile("prefs::write_config: %s is shown as another program "
                                        "saved it",
                                        section.c_str());
                *own_record = false;
            }
            return r;
        }
    }
    // Another program deleted the caller's configuration: no other one
    // takes on his record; the first one is selected.
    os_object->printlogfile("prefs::write_config: %s was deleted by another program's save",
                            section.c_str());
    *own_record = false;
    selected_ = 0;
    return r;
}

int prefs_class::write_config() {
    return save(false);
}

int prefs_class::update_spooler() {
    return save(true);
}

int prefs_class::save(bool update) {
    if (!configs_)
        return ERR_INVALID;
    save_failures_.clear();
    bool had_record = record_selected_;
    // One save at a time across programs: the file, then the spooler's
    // side from the same list.
    int r = configs_->begin_save();
    if (r != 0)
        return r;
    bool own_record = true;
    r = write_file_locked(&own_record);
    had_record = had_record && own_record;
    // The caller's configuration as the write left it: a merge with another
    // program's save may have given it another index.
    const int caller = selected_;
    std::unique_ptr<config_class> record(new config_class(current_));
    if (r != 0) {
        if (r != ERR_SAVED_MEANWHILE)
            add_save_failure_text("glimmerjet.cfg", "configfile",
                                  "The configuration file could not be written.", nullptr);
    } else if (update) {
        // The removal of deleted queues and the variant's update are
        // reported, but the write of the other queues still runs.
        const int updated = spooler_->update_spooler();
        spooler_->remember_printers();
        const int written = spooler_->write_configs();
        r = updated != 0 ? updated : written;
    } else {
        r = spooler_->write_configs();
    }
    configs_->end_save();
    // The spooler's loops selected every configuration in turn: the caller
    // goes on with his own, as he left it. A reselect that fails (the
    // model's description gone meanwhile) is told in the log, and the next
    // store is refused until a select succeeds.
    restore_caller_selection(caller, *record, had_record);
    if (r == 0 && !update)
        current_.changed = 0;
    return r;
}

void prefs_class::restore_caller_selection(int index, const config_class& record,
                                           bool had_record) {
    if (!had_record || index < 0 || index >= get_num_configs() + get_num_temp_configs()) {
        select_config(index);
        return;
    }
    if (select_config(index) != 0) {
        os_object->printerror("prefs::write_config: saved, but the configuration could not be "
                              "selected again");
        return;
    }
    // Unstored changes of the caller stay in his record; its lists are
    // those of its model only when the model is the stored one.
    if (support_class::stricmp(record.driver, current_.driver) == 0)
        current_ = record;
}

std::string prefs_class::get_save_failures() const {
    std::string text;
    for (const std::string& line : save_failures_)
        (text += line) += "\n";
    return text;
}

void prefs_class::add_save_failure(int index, const char* key, const char* reason,
                                   const char* detail) {
    std::string label = get_config_strval(index, GJI_NAME);
    const char* queue = get_config_strval(index, GJI_SHORT);
    if (queue && *queue && label != queue)
        ((label += " (") += queue) += ")";
    if (label.empty())
        label = get_config_strval(index, GJI_SECTION);
    add_save_failure_text(label, key, reason, detail);
}

void prefs_class::add_save_failure_text(const std::string& label, const char* key,
                                        const char* reason, const char* detail) {
    std::string line = label + ": ";
    if (reason && *reason) {
        // The language file's cursor is moved: the next list build selects
        // its own section again.
        const bool found = locale_ && locale_open_ && locale_->select_section("savefailure") == 0;
        line += found ? locale_->get_string(key, reason) : reason;
    }
    if (detail && *detail) {
        if (reason && *reason)
            line += " ";
        line += detail;
    }
    // One line per failure: the spooler's text is shown as it came, its line
    // breaks as blanks.
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    save_failures_.push_back(line);
}

int prefs_class::get_printer_status() {
    return spooler_ ? spooler_->get_printer_status() : 0;
}
int prefs_class::set_printer_status() {
    return spooler_ ? spooler_->set_printer_status() : 0;
}
int prefs_class::get_job_state(int job_id) {
    return spooler_ ? spooler_->get_job_state(job_id) : 0;
}

int prefs_class::get_num_configs() const {
    return configs_ ? configs_->get_num_configs() : 0;
}
int prefs_class::get_num_temp_configs() const {
    return configs_ ? configs_->get_num_temp_configs() : 0;
}
int prefs_class::get_default_config() const {
    return configs_ ? configs_->get_default_config() : 0;
}
int prefs_class::set_default_config(int index) {
    return configs_ ? configs_->set_default_config(index) : 0;
}
const char* prefs_class::get_config_strval(int index, prefs_item item) const {
    return configs_ ? configs_->get_config_strval(index, item) : "";
}
int prefs_class::read_config_status(int index) {
    if (!configs_ || !spooler_ || index < 0 || index >= configs_->get_count())
        return ERR_INVALID;
    config_class* saved = new config_class(current_);
    int saved_selected = selected_;
    configs_->get_config(index, &current_);
    selected_ = index;
    current_.job_count = -1;
    int r = spooler_->get_printer_status();
    // The status is no change of the configuration: its mark stays.
    configs_->store_config(index, &current_, current_.changed);
    current_ = *saved;
    selected_ = saved_selected;
    delete saved;
    return r;
}
int prefs_class::read_all_status() {
    if (!configs_ || !spooler_)
        return ERR_INVALID;
    int r = spooler_->begin_status_batch();
    int n = configs_->get_num_configs();
    for (int i = 0; i < n; ++i)
        read_config_status(i);
    spooler_->end_status_batch();
    return r;
}
int prefs_class::get_spooler_wait_limit() const {
    if (!spooler_ || !spooler_->cups_mode())
        return 0;
    return (ipp_action_limit_ms() + 999) / 1000;
}
int prefs_class::get_config_value(int index, prefs_item item) const {
    config_class* record = new config_class;
    int value = 0;
    if (configs_ && configs_->get_config(index, record) == 0) {
        if (item == GJI_ACCEPTING)
            value = record->accepting;
        else if (item == GJI_PRINTER_STATE)
            value = record->queue_state;
        else if (item == GJI_JOB_COUNT)
            value = record->job_count;
        else if (item == GJI_CHANGED)
            value = record->changed;
        else if (item == GJI_PORT)
            value = record->port;
    }
    delete record;
    return value;
}
void prefs_class::mark_changed(int index) {
    if (configs_)
        configs_->mark_changed(index < 0 ? selected_ : index);
}

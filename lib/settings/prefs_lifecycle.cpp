// Creating, cloning, deleting and storing configurations, and the rules that
// keep configuration names and short names (queue names) usable and unique.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/configfile.h"
#include "settings/gjfile.h"
#include "settings/prefs.h"
#include "settings/prefs_private.h"

namespace {

// Most attempts of the unique-name loops: more than there can be
// configurations, so a free name is always found within them.
const int max_unique_tries = 10000;

// Decimal digits of n (n >= 0).
int digits(int n) {
    int d = 1;
    while (n >= 10) {
        n /= 10;
        d++;
    }
    return d;
}

// The texts of a record, compared up to their terminator.
char (config_class::*const record_texts[])[CONFIG_TEXT_SIZE] = {
    &config_class::section,           &config_class::short_name,
    &config_class::name,              &config_class::devicename,
    &config_class::filename,          &config_class::remoteprinter,
    &config_class::remoteserver,      &config_class::remoteuser,
    &config_class::remotepassword,    &config_class::remoteworkgroup,
    &config_class::remoteip,          &config_class::remotesocket,
    &config_class::remoteuri,         &config_class::driver,
    &config_class::profile_ordernumber, &config_class::profile_user,
    &config_class::profile_email,     &config_class::profile_inkmanufacturer,
    &config_class::profile_inkname,   &config_class::profile_papermanufacturer,
    &config_class::profile_papername,
};

template <size_t N> void clear_after_end(char (&text)[N]) {
    size_t n = strnlen(text, N);
    std::memset(text + n, 0, N - n);
}

// True when two records hold the same settings as the configuration file
// and the spooler get them: the marks, the queue's status (read from the
// spooler, never written to it by a save), the scratch fields and the list
// selections (which the stored ids carry) left out.
bool same_saved_settings(const config_class& a, const config_class& b) {
    std::unique_ptr<config_class> x(new config_class(a));
    std::unique_ptr<config_class> y(new config_class(b));
    for (config_class* c : {x.get(), y.get()}) {
        c->changed = 0;
        c->user_changed = 0;
        c->device = 0;
        c->accepting = 0;
        c->queue_state = 0;
        c->job_count = 0;
        c->purge_jobs = 0;
        std::memset(c->status_message, 0, sizeof c->status_message);
        std::memset(c->port_text, 0, sizeof c->port_text);
        std::memset(c->queue_uri, 0, sizeof c->queue_uri);
        std::memset(static_cast<void*>(&c->sel), 0, sizeof c->sel);
        for (auto text : record_texts)
            clear_after_end(c->*text);
        clear_after_end(c->spooldir);
    }
    return std::memcmp(static_cast<const void*>(x.get()), static_cast<const void*>(y.get()),
                       sizeof(config_class)) == 0;
}

} // namespace

int prefs_class::set_defaults() {
    int r = load_config_lists();
    if (r != 0)
        return r;
    config_class& c = current_;
    const printer_caps& caps = *caps_;

    c.changed = 0;
    c.temporary = 0;
    c.is_default = 0;
    c.accepting = c.queue_state = c.job_count = c.purge_jobs = 0;
    c.status_message[0] = 0;
    c.cartridge = caps.default_cartridge;
    c.paper = caps.default_paper;
    c.quality = caps.default_quality;
    c.pagesize = caps.default_pagesize;
    c.feed = caps.default_feed;
    c.tray = caps.default_tray;
    c.duplex = caps.default_duplex;
    c.duplex_mode = caps.default_duplexmode;
    c.colormode = caps.default_colormode;
    c.dithering = caps.default_dithering;
    c.profile_3c = caps.default_profile_3c;
    c.custom_width = 5000;
    c.custom_height = 7000;
    c.duplex_adjust = 0;
    c.copies = 1;
    c.preview = 0;
    c.veracolor = 1;
    c.mirror = c.usercolor = c.brightness = c.contrast = c.inkvolume = 0;
    c.screengamma = 180;
    c.colorsaturation = 0;
    for (int i = 0; i < 4; i++)
        c.intensity[i] = c.limit[i] = 0;
    c.inklimit = c.bright_c = c.bright_m = c.ucr = c.tac = 0;
    c.colorspace = c.cmykspace = 0;
    c.intent = 1;
    c.greytone_a = c.greytone_b = 0;
    c.reflight = 6500;
    c.port = PORT_DEVICE;
    c.device = 0;

    support_class::strncpy(c.devicename, "/dev/lp0", CONFIG_TEXT_SIZE);
    if (c.sel.driver > 0) {
        int d = find_device_for_driver(c.driver);
        if (d >= 0 && devices_ && d < device_count_) {
            if (std::strlen(devices_[d].uri) < CONFIG_TEXT_SIZE)
                support_class::strncpy(c.devicename, devices_[d].uri, CONFIG_TEXT_SIZE);
            else
                os_object->printerror("prefs_class::set_defaults: the URI of the model's device "
                                      "does not fit; the device name stays /dev/lp0");
        }
    }
    support_class::strncpy(c.filename, "/tmp/glimmerjet.prn", CONFIG_TEXT_SIZE);
    char* empty[] = {c.remoteprinter,
                     c.remoteserver,
                     c.remoteuser,
                     c.remotepassword,
                     c.remoteworkgroup,
                     c.remoteip,
                     c.remotesocket,
                     c.remoteuri,
                     c.queue_uri,
                     c.profile_ordernumber,
                     c.profile_user,
                     c.profile_email,
                     c.profile_inkmanufacturer,
                     c.profile_inkname,
                     c.profile_papermanufacturer,
                     c.profile_papername};
    for (char* t : empty)
        t[0] = 0;
    support_class::strncpy(c.name, c.driver, CONFIG_TEXT_SIZE);
    support_class::strncpy(c.short_name, "gj0", CONFIG_TEXT_SIZE);
    c.gs_x_scale = c.gs_y_scale = 100;
    c.gs_x_offset = c.gs_y_offset = c.gs_screen_lpi = c.gs_buffer = 0;
    c.pic_ignore_margins = c.pic_left = c.pic_top = 0;
    c.pic_width = 7000;
    c.pic_height = 0;
    c.pic_centerx = c.pic_centery = c.pic_aspect = 1;
    c.a2ps_defaults = c.a2ps_landscape = 0;
    c.a2ps_borders = c.a2ps_headers = c.a2ps_columns = 1;
    c.landscape = 0;
    c.number_up = 1;
    c.image_x = c.image_y = 1;
    c.image_scaling = 100;
    c.use_image_scaling = 0;
    c.image_dpi = 300;
    c.use_image_dpi = 0;
    c.text_cpi = 10;
    c.text_lpi = 6;
    c.pretty_print = 0;
    c.sel.profile_paperclass = 1;
    c.profile_maxink = 250;
    for (int i = 0; i < CONFIG_MAX_SETTINGS; i++)
        c.settings[i] = 0;
    return set_ids();
}

int prefs_class::new_config(int source, int model, int* index) {
    if (!configs_)
        return ERR_INVALID;
    int r;
    if (source >= 0) {
        r = select_config(source);
        if (r != 0)
            return r;
    } else {
        // From here on the current record no longer matches the selected
        // configuration: when a step fails, nothing stays selected, so that
        // a following store cannot write the half-made record over it.
        r = set_item_value(GJI_DRIVER, model >= 0 ? model : 0);
        if (r == 0)
            r = set_defaults();
        if (r != 0) {
            selected_ = -1;
            return r;
        }
        if (model < 0)
            current_.temporary = 1;
    }
    int position = 0;
    r = configs_->insert_config(PREFS_MAX_CONFIGS, &current_, &position);
    if (r != 0) {
        if (source < 0)
            selected_ = -1;
        return r;
    }
    r = select_config(position);
    if (r != 0) {
        configs_->delete_config(position);
        selected_ = -1;
        return r;
    }
    if (index)
        *index = position;
    make_names_unique();
    return configs_->store_config(position, &current_, 1);
}

int prefs_class::delete_config(int index) {
    if (!configs_)
        return ERR_INVALID;
    int r = configs_->delete_config(index);
    if (r != 0)
        return r;
    // The current record no longer stands for a list entry when it was the
    // one deleted; a later entry moved one place down.
    if (index == selected_)
        selected_ = -1;
    else if (index < selected_)
        selected_--;
    return 0;
}

int prefs_class::store_config(int changed) {
    if (!configs_ || selected_ < 0 || selected_ >= configs_->get_count())
        return ERR_INVALID;
    // After a failed select the lists do not belong to the configuration the
    // caller asked for: storing them would write their empty selections.
    if (!record_selected_) {
        os_object->printerror("prefs_class::store_config: the last select failed; nothing stored");
        return ERR_INVALID;
    }
    for (int k = 0; k < prefs_detail::stored_id_count; k++) {
        const prefs_detail::stored_id& s = prefs_detail::stored_ids[k];
        current_.*s.field = get_item_id(s.item);
    }
    for (int i = 0; i < current_.setting_count && i < CONFIG_MAX_SETTINGS; i++)
        current_.settings[i] = get_item_id(static_cast<prefs_item>(GJI_SETTING + i));
    // Only a real change marks the configuration: a store of what the list
    // holds already (a status read, an edit window closed with nothing
    // changed, Apply without a change) keeps its mark, so that a save
    // rewrites only the queues the user changed.
    if (changed) {
        std::unique_ptr<config_class> stored(new config_class);
        if (configs_->get_config(selected_, stored.get()) == 0 &&
            same_saved_settings(*stored, current_))
            changed = stored->changed;
    }
    return configs_->store_config(selected_, &current_, changed);
}

int prefs_class::make_names_unique() {
    make_unique(GJI_SHORT);
    make_unique(GJI_NAME);
    return 0;
}

void prefs_class::clean_name(char* text) {
    // Bytes that CUPS refuses in queue names, that printcap uses as
    // separators, or that break quoted PPD strings and shell words. A
    // character outside ASCII becomes one "_", however many bytes its UTF-8
    // form has ("B\xc3\xbcro" gives "B_ro"); other bytes above 127 one each.
    static const char refused[] = "/:|#\\?'\"@";
    unsigned char* out = reinterpret_cast<unsigned char*>(text);
    for (const unsigned char* p = out; *p;) {
        int length = 1;
        if (*p >= 0xC2 && *p <= 0xF4) {
            int follow = *p >= 0xF0 ? 3 : *p >= 0xE0 ? 2 : 1;
            int k = 1;
            while (k <= follow && (p[k] & 0xC0) == 0x80)
                ++k;
            if (k == follow + 1)
                length = follow + 1;
        }
        if (length > 1 || *p <= 32 || *p >= 127 || std::strchr(refused, *p))
            *out++ = '_';
        else
            *out++ = *p;
        p += length;
    }
    *out = 0;
}

void prefs_class::count_up_suffix(char* text, int size) {
    if (size < 6)
        return;
    int len = static_cast<int>(std::strlen(text));
    if (len > size - 1) {
        len = size - 1;
        text[len] = 0;
    }
    // The suffix ".n" of one or two characters after the dot.
    int dot = -1;
    long n = 0;
    for (int k = 2; k <= 3 && dot < 0; k++) {
        int d = len - k;
        if (d < 0 || text[d] != '.')
            continue;
        // Digits with an optional sign; strtol alone would also take a
        // leading blank.
        const char* num = text + d + 1;
        const char* digits_at = *num == '-' || *num == '+' ? num + 1 : num;
        if (*digits_at < '0' || *digits_at > '9')
            continue;
        char* end = nullptr;
        long v = std::strtol(num, &end, 10);
        if (end && *end == 0) {
            dot = d;
            n = v + 1;
        }
    }
    char suffix[24];
    int at;
    if (dot >= 0) {
        std::snprintf(suffix, sizeof(suffix), ".%ld", n);
        at = dot;
    } else {
        std::snprintf(suffix, sizeof(suffix), ".1");
        at = len;
    }
    int slen = static_cast<int>(std::strlen(suffix));
    // Never later than size - 4, and the whole text within size - 1.
    if (at > size - 4)
        at = size - 4;
    if (at + slen > size - 1)
        at = size - 1 - slen;
    if (at < 0)
        at = 0;
    std::memcpy(text + at, suffix, slen + 1);
}

int prefs_class::set_queue_name(const char* name) {
    static const char refused[] = "/\\?'\"#";
    bool usable = name && *name && std::strlen(name) < CONFIG_TEXT_SIZE;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(usable ? name : "");
         *p && usable; p++)
        usable = *p > 32 && *p != 127 && !std::strchr(refused, *p);
    if (!current_.temporary || !usable) {
        os_object->printerror("prefs_class::set_queue_name: queue name %s not usable",
                              name ? name : "");
        return ERR_INVALID;
    }
    support_class::strncpy(current_.short_name, name, CONFIG_TEXT_SIZE);
    return 0;
}

int prefs_class::make_unique(prefs_item item) {
    if (!configs_)
        return 0;
    if (item == GJI_NAME) {
        clean_name(current_.name);
        for (int tries = 0;
             tries < max_unique_tries && !configs_->is_name_unique(current_.name, selected_);
             tries++)
            count_up_suffix(current_.name, CONFIG_TEXT_SIZE);
        return 0;
    }
    if (item != GJI_SHORT)
        return 0;

    char* text = current_.short_name;
    clean_name(text);
    if (!text[0])
        support_class::strncpy(text, "gj0", CONFIG_TEXT_SIZE);
    if (configs_->is_name_unique(text, selected_))
        return 0;

    // The run of digits at the end, never counting the first character.
    int len = static_cast<int>(std::strlen(text));
    int start = len;
    while (start > 1 && text[start - 1] >= '0' && text[start - 1] <= '9')
        start--;
    long n = 1;
    if (start < len) {
        n = std::strtol(text + start, nullptr, 10) + 1;
        if (n > 100000000L || n < 1)
            n = 1;
    }
    // Shortest prefix kept: the text before the number.
    char base[CONFIG_TEXT_SIZE];
    support_class::strncpy(base, text, CONFIG_TEXT_SIZE);
    for (int tries = 0; tries < max_unique_tries; tries++, n++) {
        int at = start;
        if (at > 125)
            at = 125;
        // The number stays inside the 127 characters of the field.
        int room = CONFIG_TEXT_SIZE - 1 - digits(static_cast<int>(n));
        if (at > room)
            at = room;
        std::memcpy(text, base, at);
        std::snprintf(text + at, CONFIG_TEXT_SIZE - at, "%ld", n);
        if (configs_->is_name_unique(text, selected_))
            return 0;
    }
    os_object->printerror("prefs_class::make_unique: no unique short name found");
    return 0;
}

int prefs_class::make_entry_name_unique(prefs_item item, int position, char* text, int size) {
    if (!caps_ || (item != GJI_PAPER && item != GJI_PAGESIZE))
        return 0;
    for (int tries = 0; tries < max_unique_tries; tries++) {
        bool clash = false;
        int count = item == GJI_PAPER ? caps_->num_papers : caps_->num_pagesizes;
        for (int i = 0; i < count && !clash; i++) {
            if (i == position)
                continue;
            const char* key = item == GJI_PAPER ? caps_->papers[i].name : caps_->pagesizes[i].name;
            clash = key && support_class::stricmp(key, text) == 0;
        }
        if (!clash)
            return 0;
        count_up_suffix(text, size);
    }
    return 0;
}

/*
 * Turns a printer description into a PPD file, or into an option string when no path is given. The
 * public entry points set the preferences to use and then meet in write_ppd_file, which scans the
 * description into caps_, derives one PPD keyword per list entry and runs the section writers on
 * output_. The keyword lists run parallel to the lists in caps_, so an index found in one is used
 * in the other, and both last only until release(). The choice and text builders return pointers
 * into member buffers, so a result must be used or copied before the same builder is called again.
 */
#include "spooler/ppdfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "foundation/locale.h"
#include "foundation/os.h"
#include "foundation/safe_file.h"
#include "foundation/support.h"
#include "settings/gjfile.h"
#include "settings/prefs.h"

namespace {
using sc = support_class;

// Largest PPD option and choice keyword.
const size_t keyword_max = gjfile_class::PPD_KEYWORD_MAX;

// keyword followed by a suffix, the keyword cut so that the whole stays a
// valid PPD keyword.
// A "$n" that keeps the keyword distinct is kept when the keyword is cut.
void keyword_with_suffix(char* out, size_t size, const char* keyword, const char* suffix) {
    // The suffix is written whole as long as out has space; only the keyword gives way, by as many
    // characters as the suffix needs within keyword_max.
    size_t room = keyword_max > std::strlen(suffix) ? keyword_max - std::strlen(suffix) : 0;
    std::string k(keyword);
    std::string distinct;
    // The "$n" is taken off first so that the cut falls on the characters before it: "name$2" with
    // "_4" gives "name$2_4", and a longer name loses the end of "name", not the "$2".
    if (k.size() > 2 && k[k.size() - 2] == '$') {
        distinct = k.substr(k.size() - 2);
        k.resize(k.size() - 2);
    }
    // The lengths are unsigned, so the difference is taken only when room is the larger; otherwise
    // the keyword shrinks to nothing instead of wrapping to a huge size.
    if (k.size() + distinct.size() > room)
        k.resize(room > distinct.size() ? room - distinct.size() : 0);
    snprintf(out, size, "%s%s%s", k.c_str(), distinct.c_str(), suffix);
}

// Distinct keywords of a list of names, in list order.
template <typename entry>
std::vector<std::string> distinct_keywords(const entry* list, int count,
                                           std::vector<std::string> used = {}) {
    // The result holds exactly one keyword per entry, at the same index as in the list. The names
    // passed in used only block keywords and do not appear in the result; each new keyword joins
    // them, so that a later entry of the same name gets a different one.
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) {
        const char* name = list[i].name ? list[i].name : "";
        const char* k = gjfile_class::ppd_name_unique(name, used);
        // When no unique form is to be had, the plain keyword stands in, which keeps the indexes
        // aligned with the list.
        keys.emplace_back(k ? k : gjfile_class::ppd_name(name));
        used.push_back(keys.back());
    }
    return keys;
}
// The language files are UTF-8 while the PPD declares ISOLatin1: a text
// whose characters all exist in Latin-1 is converted; any other text keeps
// its bytes.
std::string utf8_to_latin1(const char* text) {
    // Only the lead bytes C2 and C3 encode U+0080 to U+00FF. For C3 A4, the low two bits of C3
    // give C0 and the low six of A4 give 24, together E4. Looking at p[1] stays within the text,
    // because the terminating zero fails the continuation test.
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 0x80) {
            out += static_cast<char>(*p);
        } else if ((*p == 0xC2 || *p == 0xC3) && (p[1] & 0xC0) == 0x80) {
            out += static_cast<char>(((*p & 0x03) << 6) | (p[1] & 0x3F));
            ++p;
        } else {
            // Returns the whole original text and drops what was converted so far, so that one
            // string never mixes two encodings.
            return text;
        }
    }
    return out;
}

} // namespace

// The pointers must start out null: release() runs at the start of every write and in the
// destructor, and frees whatever is not null.
ppdfile_class::ppdfile_class()
    : description_(nullptr), locale_(nullptr), prefs_(nullptr), caps_(nullptr),
      resolutions_(nullptr), resolution_count_(0), default_resolution_(0), output_(nullptr),
      path_(nullptr), cups_extensions_(0) {
    driver_[0] = 0;
    option_text_[0] = 0;
    text_buffer_[0] = 0;
    pagesize_buffer_[0] = 0;
    mediatype_buffer_[0] = 0;
    inktype_buffer_[0] = 0;
    points_buffer_[0] = 0;
    decimal_buffer_[0] = 0;
    mode_buffer_[0] = 0;
}

ppdfile_class::~ppdfile_class() {
    release();
}

// Frees everything one write made; safe to call at any point of a write.
void ppdfile_class::release() {
    // Each pointer is cleared after it is freed, so a second call does nothing. option_text_ and
    // the small name buffers are left alone, which is why get_option_string can still return its
    // text after the write has released everything else.
    if (output_) {
        fclose(output_);
        output_ = nullptr;
    }
    if (description_) {
        description_->close_description_file();
        delete description_;
        description_ = nullptr;
    }
    if (locale_) {
        locale_->close();
        delete locale_;
        locale_ = nullptr;
    }
    delete caps_;
    caps_ = nullptr;
    delete[] resolutions_;
    resolutions_ = nullptr;
    resolution_count_ = 0;
    default_resolution_ = 0;
    size_keys_.clear();
    paper_keys_.clear();
    cartridge_keys_.clear();
    feed_keys_.clear();
    tray_keys_.clear();
}

// Needs the finished lists of caps_: the keywords are looked up later by index, so a list that
// changes after this call would no longer match its keys.
void ppdfile_class::make_keywords() {
    // "Custom" is the PPD's reserved choice of a custom value: CUPS drops a
    // choice of that name (and refuses a default naming it), so a free page
    // size, a feed or a tray named so would be no choice at all. Papers and
    // cartridges always carry a "_n" suffix.
    const std::vector<std::string> reserved = {"Custom"};
    // User sizes are "Custom<n>": no description size may take such a name.
    std::vector<std::string> sizes = reserved;
    // With a user size numbered 1000, "Custom1000" is blocked here, because pagesize_choice builds
    // that very name without consulting size_keys_.
    for (int i = 0; i < caps_->num_pagesizes; ++i)
        if (caps_->pagesizes[i].number >= 1000)
            sizes.push_back("Custom" + std::to_string(caps_->pagesizes[i].number));
    size_keys_ = distinct_keywords(caps_->pagesizes, caps_->num_pagesizes, sizes);
    paper_keys_ = distinct_keywords(caps_->papers, caps_->num_papers);
    cartridge_keys_ = distinct_keywords(caps_->cartridges, caps_->num_cartridges);
    feed_keys_ = distinct_keywords(caps_->feeds, caps_->num_feeds, reserved);
    tray_keys_ = distinct_keywords(caps_->trays, caps_->num_trays, reserved);
}

// An index outside the keys falls back to the plain keyword of the name. A pointer into keys is
// valid only until release() clears the list.
const char* ppdfile_class::keyword_of(const std::vector<std::string>& keys, int index,
                                      const char* name) {
    if (index >= 0 && index < static_cast<int>(keys.size()))
        return keys[index].c_str();
    return gjfile_class::ppd_name(name ? name : "");
}

// A number that is not in the list selects the first entry, so the result names an existing
// choice; only an empty list gives "".
const char* ppdfile_class::list_keyword(const choice_entry* list, int count,
                                        const std::vector<std::string>& keys, int number) {
    if (count <= 0)
        return "";
    int index = 0;
    for (int i = 0; i < count; ++i)
        if (list[i].number == number) {
            index = i;
            break;
        }
    return keyword_of(keys, index, list[index].name);
}

const char* ppdfile_class::feed_keyword(int number) {
    return list_keyword(caps_->feeds, caps_->num_feeds, feed_keys_, number);
}

const char* ppdfile_class::tray_keyword(int number) {
    return list_keyword(caps_->trays, caps_->num_trays, tray_keys_, number);
}

// prefs_ is set only for the duration of the write, so the object keeps no pointer to preferences
// that the caller may free afterwards. Null preferences give an empty driver name.
int ppdfile_class::write_config_ppd(prefs_class* prefs, const char* path, int cups_extensions) {
    prefs_ = prefs;
    cups_extensions_ = cups_extensions;
    char driver[256];
    sc::strncpy(driver, prefs ? prefs->get_item_text(GJI_DRIVER) : "", sizeof driver);
    int r = write_ppd_file(driver, path);
    prefs_ = nullptr;
    return r;
}

// With prefs_ null, the selected_id and selected_value helpers answer with the description's
// defaults or the caller's fallback.
int ppdfile_class::write_driver_ppd(const char* driver, const char* path, int cups_extensions) {
    prefs_ = nullptr;
    cups_extensions_ = cups_extensions;
    return write_ppd_file(driver, path);
}

// The null path makes write_ppd_file build the option string instead of a file. The text belongs
// to this object and is overwritten by the next call; a failure shows only as an empty string.
const char* ppdfile_class::get_option_string(prefs_class* prefs) {
    prefs_ = prefs;
    cups_extensions_ = 1;
    // A failed build leaves no text of an earlier configuration behind.
    option_text_[0] = 0;
    if (write_ppd_file(prefs ? prefs->get_item_text(GJI_DRIVER) : "", nullptr) != 0)
        option_text_[0] = 0;
    prefs_ = nullptr;
    return option_text_;
}

// Returns 0 on success, ERR_NO_MEMORY or ERR_CANNOT_OPEN for those two cases and 1 for other
// failures it detects itself. Every way out calls release(), so nothing of one write reaches the
// next.
int ppdfile_class::write_ppd_file(const char* driver, const char* path) {
    release();
    sc::strncpy(driver_, driver ? driver : "", sizeof driver_);
    path_ = path;
    // Under CUPS the extensions are on, whatever the caller passed.
    if (os_object->get_cups())
        cups_extensions_ = 1;

    try {
        // If one of these allocations throws, the later pointers are still null from release()
        // above, so the handler frees just what was made.
        caps_ = new printer_caps;
        // Bytes of FF make an int field read as -1, so a value that no scan fills in differs from
        // a real 0.
        std::memset(caps_, 0xFF, sizeof *caps_);
        description_ = new gjfile_class;
        resolutions_ = new ppd_resolution[PPD_MAX_RESOLUTIONS];
        locale_ = new locale_class;
    } catch (const std::bad_alloc&) {
        release();
        os_object->printerror("ppdfile::write_ppd_file: out of memory");
        return ERR_NO_MEMORY;
    }

    // A missing language is not fatal: with locale_ null, ppd_text uses the names untranslated.
    if (locale_->open(os_object->get_language()) != 0) {
        os_object->printlogfile("ppdfile_class::write_ppd_file_internal: could not open locale");
        delete locale_;
        locale_ = nullptr;
    }

    if (description_->open_description_file(driver_) != 0) {
        os_object->printerror("ppdfile::write_ppd_file: file not found");
        release();
        return ERR_CANNOT_OPEN;
    }

    // The scans fill the same caps_ one after the other, and the chain stops at the first that
    // fails, so failure names that step.
    const char* failure = nullptr;
    if (description_->scan_printer(caps_) != 0)
        failure = "ppdfile::write_ppd_file: couldn't scan .gjp file";
    else if (description_->scan_papers(-1, caps_, 1,
                                       prefs_ ? prefs_->get_item_strval(GJI_SHORT) : nullptr) != 0)
        failure = "ppdfile::write_ppd_file: couldn't scan papers";
    else if (description_->scan_modes(-1, -1, caps_, 0) != 0)
        failure = "ppdfile::write_ppd_file: couldn't scan modes";
    if (failure) {
        os_object->printerror("%s", failure);
        release();
        return 1;
    }

    make_keywords();
    if (!path) {
        int r = build_option_string();
        release();
        return r;
    }

    // The name is predictable (a temporary file of a root process): it must
    // be a new file, never a link or an existing file.
    int fd = create_exclusive(path, 0600);
    // When create_exclusive fails, the path is left alone, since a file there would not be ours.
    // When only fdopen fails, the file was created just now, so it is closed and removed below.
    if (fd >= 0)
        output_ = fdopen(fd, "wb");
    if (!output_) {
        if (fd >= 0) {
            ::close(fd);
            unlink(path);
        }
        os_object->printerror("ppdfile::write_ppd_file: couldn't open output file");
        release();
        return 1;
    }

    // No result is checked between the sections; a failed write stays in the stream's error flag
    // and is found by the check after the last one.
    write_header();
    write_pagesizes();
    write_mediatypes();
    write_inktypes();
    write_resolutions();
    write_inputslots();
    write_outputbins();
    write_duplex();
    write_colormodels();
    write_dithering();
    write_color_options();
    write_printer_settings();
    write_information();
    write_fonts();

    // A file that did not reach the disk whole is no PPD file.
    bool failed = fflush(output_) != 0 || ferror(output_) || fsync(fileno(output_)) != 0;
    // fclose stands first in the expression so that it runs even after an earlier failure; it can
    // also report an error of its own. output_ is then cleared, or release() would close the
    // stream a second time.
    failed = fclose(output_) != 0 || failed;
    output_ = nullptr;
    if (failed) {
        unlink(path);
        os_object->printerror("ppdfile::write_ppd_file: couldn't write output file");
        release();
        return 1;
    }
    release();
    return 0;
}

// ------------------------------------------------------------ name builders

std::string ppdfile_class::escape_text(const char* text) {
    // A PPD translation string holds at most 80 characters (an escape counts
    // as the one byte it stands for); a longer one makes the whole file
    // unreadable for CUPS. The written form stays short enough for a label,
    // a 40-character option and a 40-character choice to share one line.
    std::string out;
    // Two limits apply: written counts source bytes, while out.size() counts the bytes of the
    // escaped form. A ':' becomes "<3a>", one towards the first limit and four towards the second.
    int written = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
         *p && written < PPD_MAX_TRANSLATION; ++p, ++written) {
        char piece[8] = {static_cast<char>(*p), 0};
        if (*p < 32 || *p == ':' || *p == '<' || *p == '>')
            snprintf(piece, sizeof piece, "<%2x>", *p);
        // A piece goes in whole or not at all, so an escape is never cut in the middle.
        if (out.size() + std::strlen(piece) > PPD_MAX_LABEL_BYTES)
            break;
        out += piece;
    }
    return out;
}

// Without translate the result is a PPD keyword, otherwise a label. The name itself serves as the
// label when there is no locale, no section or the section cannot be selected.
const char* ppdfile_class::ppd_text(const char* name, int translate, const char* section) {
    if (!translate) {
        sc::strncpy(text_buffer_, gjfile_class::ppd_name(name ? name : ""), sizeof text_buffer_);
        return text_buffer_;
    }
    const char* text = name ? name : "";
    if (locale_ && section && locale_->select_section(section) == 0)
        text = locale_->get_string(text, text);
    // Conversion comes before escaping, so an accented letter that took two bytes in UTF-8 counts
    // as one towards the length limit.
    sc::strncpy(text_buffer_, escape_text(utf8_to_latin1(text).c_str()).c_str(),
                sizeof text_buffer_);
    return text_buffer_;
}

// Sizes from 1000 up are user sizes, named by number alone, even when caps_ does not list them. A
// smaller number that is unknown selects the first size, and an empty list gives "".
const char* ppdfile_class::pagesize_choice(int size) {
    if (size >= 1000) {
        snprintf(pagesize_buffer_, sizeof pagesize_buffer_, "Custom%d", size);
        return pagesize_buffer_;
    }
    pagesize_buffer_[0] = 0;
    if (!caps_ || caps_->num_pagesizes <= 0)
        return pagesize_buffer_;
    int index = 0;
    for (int i = 0; i < caps_->num_pagesizes; ++i)
        if (caps_->pagesizes[i].number == size) {
            index = i;
            break;
        }
    sc::strncpy(pagesize_buffer_, keyword_of(size_keys_, index, caps_->pagesizes[index].name),
                sizeof pagesize_buffer_);
    return pagesize_buffer_;
}

int ppdfile_class::find_paper(int number) const {
    if (!caps_)
        return -1;
    for (int i = 0; i < caps_->num_papers; ++i)
        if (caps_->papers[i].number == number)
            return i;
    return -1;
}

// The index must be a valid one in caps_->papers; it is not checked here.
int ppdfile_class::paper_channels(int index) const {
    const paper_entry& paper = caps_->papers[index];
    int channels = paper.channels;
    // For such a profile, paperclass holds the number of the paper it was made from. The text must
    // be a number to its last character: "12" is looked up, while "12a" leaves the entry's own
    // channels in place, as does a number that no paper has.
    if (paper.number >= 1000 && (paper.profile_state & PROFILESTATE_PAPER) && paper.paperclass) {
        // A profile made from a paper shows the channels of that paper.
        char* end = nullptr;
        long n = strtol(paper.paperclass, &end, 10);
        if (end != paper.paperclass && *end == 0) {
            for (int i = 0; i < caps_->num_papers; ++i)
                if (caps_->papers[i].number == n)
                    channels = caps_->papers[i].channels;
        }
    }
    // Seven or more channels are reported as 5, smaller counts as they are: 8 gives 5, 6 stays 6.
    return channels >= 7 ? 5 : channels;
}

// The channel count is part of the choice name, so anything naming a paper has to go through here
// to get the same spelling.
const char* ppdfile_class::mediatype_choice(int paper) {
    mediatype_buffer_[0] = 0;
    if (!caps_ || caps_->num_papers <= 0)
        return mediatype_buffer_;
    int index = find_paper(paper);
    if (paper >= 1000) {
        // A user paper keeps its number even when it is not listed. Paper 1003 with 4 channels
        // gives "Custom1003_4"; unlisted, or with no positive count, it gives "Custom1003_2".
        int channels = index >= 0 ? paper_channels(index) : 0;
        snprintf(mediatype_buffer_, sizeof mediatype_buffer_, "Custom%d_%d", paper,
                 channels > 0 ? channels : 2);
        return mediatype_buffer_;
    }
    // Unknown numbers below 1000 select the first paper.
    if (index < 0)
        index = 0;
    char suffix[16];
    snprintf(suffix, sizeof suffix, "_%d", paper_channels(index));
    keyword_with_suffix(mediatype_buffer_, sizeof mediatype_buffer_,
                        keyword_of(paper_keys_, index, caps_->papers[index].name), suffix);
    return mediatype_buffer_;
}

// Works like mediatype_choice, but the suffix is the cartridge's color value and there are no
// "Custom" names; an unknown number selects the first cartridge.
const char* ppdfile_class::inktype_choice(int cartridge) {
    inktype_buffer_[0] = 0;
    if (!caps_ || caps_->num_cartridges <= 0)
        return inktype_buffer_;
    int index = 0;
    for (int i = 0; i < caps_->num_cartridges; ++i)
        if (caps_->cartridges[i].number == cartridge) {
            index = i;
            break;
        }
    char suffix[16];
    snprintf(suffix, sizeof suffix, "_%d", caps_->cartridges[index].color);
    keyword_with_suffix(inktype_buffer_, sizeof inktype_buffer_,
                        keyword_of(cartridge_keys_, index, caps_->cartridges[index].name), suffix);
    return inktype_buffer_;
}

// Lengths are in thousandths of an inch, with 72 points to the inch. Adding 500 rounds a positive
// length to the nearest point: 8500 gives 612500 / 1000 = 612. The 64-bit type keeps the product
// from overflowing for any 32-bit length.
int64_t ppdfile_class::to_points(int64_t length) {
    return (length * 72 + 500) / 1000;
}

const char* ppdfile_class::points_integer(int32_t length) {
    snprintf(points_buffer_, sizeof points_buffer_, "%lld",
             static_cast<long long>(to_points(length)));
    return points_buffer_;
}

const char* ppdfile_class::points_decimal(int32_t length) {
    // Works in hundredths of a point to avoid floating point and its locale-dependent decimal
    // separator: 11690 gives 841685 / 10 = 84168, written as "841.68".
    long long hundredths = (static_cast<long long>(length) * 72 + 5) / 10;
    // The sign is written separately because a value between -1 and 0 has the whole part 0, which
    // would lose the minus.
    const char* sign = hundredths < 0 ? "-" : "";
    if (hundredths < 0)
        hundredths = -hundredths;
    snprintf(decimal_buffer_, sizeof decimal_buffer_, "%s%lld.%02lld", sign, hundredths / 100,
             hundredths % 100);
    return decimal_buffer_;
}

// Paper -1 stands for any paper and is written as "x": cartridge 3 and quality 2 give
// "Mode_3_x_2", and with paper 5 "Mode_3_5_2".
const char* ppdfile_class::mode_section_name(int cartridge, int paper, int quality) {
    if (paper == -1)
        snprintf(mode_buffer_, sizeof mode_buffer_, "Mode_%d_x_%d", cartridge, quality);
    else
        snprintf(mode_buffer_, sizeof mode_buffer_, "Mode_%d_%d_%d", cartridge, paper, quality);
    return mode_buffer_;
}

// Splits at the first underscore and upper-cases only the maker: "abc_X1_y" gives "ABC" and
// "X1_y". Without an underscore both become "ABC"; with a leading one the maker is empty and the
// rest is the model.
void ppdfile_class::split_driver_name(const char* driver, std::string* maker, std::string* model) {
    std::string name(driver ? driver : "");
    if (name.size() > 255)
        name.resize(255);
    size_t underscore = name.find('_');
    if (underscore == 0) {
        *maker = "";
        *model = name.substr(1);
        return;
    }
    std::string upper;
    for (char c : name.substr(0, underscore))
        upper += static_cast<char>(sc::ascii_toupper(c));
    *maker = upper;
    *model = underscore == std::string::npos ? upper : name.substr(underscore + 1);
}

// ---------------------------------------------------------------- selections

int ppdfile_class::selected_id(int item, int description_default) const {
    // The item comes in as a plain int and must be a valid prefs_item, as the cast does not check
    // it.
    return prefs_ ? prefs_->get_item_id(static_cast<prefs_item>(item)) : description_default;
}

int ppdfile_class::selected_value(int item, int fallback) const {
    return prefs_ ? prefs_->get_item_value(static_cast<prefs_item>(item)) : fallback;
}

// This and the next two read the default from caps_ even when preferences are set, so they may be
// called only while caps_ exists, between the scans and release().
int ppdfile_class::current_cartridge() const {
    return selected_id(GJI_CARTRIDGE, caps_->default_cartridge);
}
int ppdfile_class::current_paper() const {
    return selected_id(GJI_PAPER, caps_->default_paper);
}
int ppdfile_class::current_quality() const {
    return selected_id(GJI_QUALITY, caps_->default_quality);
}

// Gives null for an index out of range and also outside a write, when the table is freed. The
// pointer must not be kept beyond release().
const ppd_resolution* ppdfile_class::resolution(int i) const {
    if (!resolutions_ || i < 0 || i >= resolution_count_)
        return nullptr;
    return &resolutions_[i];
}

// Value-name tables of gjfile_class: the words that stand for setting values
// in files, and the PPD keywords of display names.
#include <cstring>

#include "foundation/support.h"
#include "settings/gjfile.h"

namespace {

// A value indexes its word; values outside the table (negative ones too,
// taken as unsigned) give the fallback.
template <size_t N>
const char* word_of(const char* const (&table)[N], int value, const char* fallback) {
    // Converting to unsigned turns -1 into the largest unsigned value, so the single test against
    // N rejects both ends of the range. N is deduced from the array, so a word appended to a table
    // is in range at once.
    unsigned index = static_cast<unsigned>(value);
    return index < N ? table[index] : fallback;
}

// The words are found by position, so their order must follow color_mode: 4 gives "CMYKproof" and
// 6 gives "CMYKproof2". The tables below depend on their enumerations in the same way.
const char* const colormode_words[] = {"Black",     "Gray",      "RGB",       "RGB64",
                                       "CMYKproof", "GrayPhoto", "CMYKproof2"};
const char* const dithering_words[] = {"ErrorDiffusion", "OrderedFine", "OrderedCoarse",
                                       "ErrorDiffusionOld"};
const char* const preview_words[] = {"preview-off", "preview-on", "preview-pause"};
const char* const duplexmode_words[] = {"auto", "manual", "manual-compatible"};
const char* const duplex_words[] = {"None", "DuplexNoTumble", "DuplexTumble"};
const char* const sides_words[] = {"one-sided", "two-sided-long-edge", "two-sided-short-edge"};
// PAPERCLASS_OTHER (6) has no word here; it runs past the end and gets "default" from
// paperclass_name.
const char* const paperclass_words[] = {"plain",        "inkjet",  "glossy",
                                        "transparency", "fineart", "cd"};
const char* const intent_words[] = {"none_0",
                                    "perception_0",
                                    "perception-wide_1",
                                    "perception-inksave_1",
                                    "saturation_1",
                                    "colorimetric-absolute_1",
                                    "colorimetric-relative_1"};
const char* const rgbspace_words[] = {"Apple RGB (Bright)", "[CIE RGB]", "[NTSC 1953]",
                                      "[PAL-SECAM]",        "[SMPTE-C]", "sRGB (Default)",
                                      "[Wide RGB]"};
const char* const cmykspace_words[] = {"Euro", "USA", "Japan"};
// lin_mode starts at 1, so entry 0 only fills the gap and keeps LINMODE_HVALUES (4) on "HValues".
const char* const linearization_words[] = {"Gamma", "Gamma", "LValues", "Density", "HValues"};
const char* const channel_words[] = {"r", "g",  "b",  "w",  "k",  "c", "m",
                                     "y", "c2", "m2", "y2", "k2", "k3"};

// Builds the keyword of one display name into out (room for max characters
// and a terminator): "US-" dropped, blanks and brackets dropped, a double
// quote spelled "in", characters PPD does not allow in keywords as "-".
void make_keyword(const char* name, char* out, int max) {
    if (!name)
        name = "";
    // Only a leading prefix goes, and only once: "US-Letter" becomes "Letter".
    if (support_class::strnicmp(name, "US-", 3) == 0)
        name += 3;
    int n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        unsigned char c = *p;
        if (c == ' ' || c == '(' || c == ')')
            continue;
        if (c == '"') {
            // Both letters must fit or the keyword ends here, so a quote is never left as a lone
            // "i".
            if (n + 2 > max)
                break;
            out[n++] = 'i';
            out[n++] = 'n';
            continue;
        }
        // Dropped characters were skipped before this test, so they use up none of the max
        // characters.
        if (n + 1 > max)
            break;
        // Bytes from 127 up are replaced one by one, so a two-byte UTF-8 character becomes "--".
        // As "_" is replaced too, no keyword built here contains one, which ppd_name_equal can
        // rely on when it cuts a "_" suffix.
        if (c < 32 || c == '#' || c == '/' || c == ':' || c == '_' || c >= 127)
            out[n++] = '-';
        else
            out[n++] = static_cast<char>(c);
    }
    out[n] = 0;
    // A name of nothing but dropped characters still needs a keyword.
    if (n == 0)
        support_class::strncpy(out, "Unnamed", max + 1);
}

} // namespace

const char* gjfile_class::colormode_name(int v) {
    return word_of(colormode_words, v, "");
}
const char* gjfile_class::dithering_name(int v) {
    return word_of(dithering_words, v, "");
}
const char* gjfile_class::preview_name(int v) {
    return word_of(preview_words, v, "");
}
const char* gjfile_class::duplexmode_name(int v) {
    return word_of(duplexmode_words, v, "");
}
const char* gjfile_class::duplex_name(int v) {
    return word_of(duplex_words, v, "");
}
const char* gjfile_class::sides_name(int v) {
    return word_of(sides_words, v, "");
}
const char* gjfile_class::paperclass_name(int v) {
    return word_of(paperclass_words, v, "default");
}
const char* gjfile_class::intent_name(int v) {
    return word_of(intent_words, v, "");
}
const char* gjfile_class::rgbspace_name(int v) {
    return word_of(rgbspace_words, v, "");
}
const char* gjfile_class::cmykspace_name(int v) {
    return word_of(cmykspace_words, v, "");
}
const char* gjfile_class::linearization_name(int v) {
    return word_of(linearization_words, v, "Gamma");
}
const char* gjfile_class::channel_name(int v) {
    // The fallback "x" is no channel letter, so channel_of reads it back as CHANNEL_W.
    return word_of(channel_words, v, "x");
}

// Null, "Gamma" and unknown words all end at LINMODE_GAMMA, so the table lists just the other
// three modes. Case is ignored, so the "HValues" that linearization_name gives still matches
// "Hvalues".
int gjfile_class::linearization_mode(const char* word) {
    static const struct {
        const char* word;
        int mode;
    } words[] = {
        {"Hvalues", LINMODE_HVALUES}, {"Density", LINMODE_DENSITY}, {"LValues", LINMODE_LVALUES}};
    if (word)
        for (const auto& w : words)
            if (support_class::stricmp(word, w.word) == 0)
                return w.mode;
    return LINMODE_GAMMA;
}

int gjfile_class::channel_of(const char* word) {
    if (!word || !word[0])
        return CHANNEL_W;
    int letter = support_class::ascii_tolower(static_cast<unsigned char>(word[0]));
    if (word[1] == 0) {
        // The "?" holds position 3 so that k lands on CHANNEL_K (4) and y on CHANNEL_Y (7).
        static const char singles[] = "rgb?kcmy"; // index = channel_id; w is the fallback
        const char* hit = letter != '?' ? strchr(singles, letter) : nullptr;
        return hit ? static_cast<int>(hit - singles) : CHANNEL_W;
    }
    // The second character is known to be non-zero here, so reading the third stays within the
    // string.
    if (word[2] != 0)
        return CHANNEL_W;
    if (word[1] == '2') {
        switch (letter) {
        case 'c':
            return CHANNEL_C2;
        case 'm':
            return CHANNEL_M2;
        case 'y':
            return CHANNEL_Y2;
        case 'k':
            return CHANNEL_K2;
        }
    }
    if (word[1] == '3' && letter == 'k')
        return CHANNEL_K3;
    return CHANNEL_W;
}

// The result lies in a static buffer that the next call overwrites, and ppd_name_equal makes such
// a call too. Copy the keyword if it must last.
const char* gjfile_class::ppd_name(const char* display_name) {
    static char buffer[256];
    make_keyword(display_name, buffer, PPD_KEYWORD_MAX);
    return buffer;
}

// Tries the plain keyword first, then the suffixes $2 to $9, and returns null when all nine are
// taken, so callers must check. The chosen keyword is not added to the used list; the caller has
// to do that before asking for the next one. The static buffer is separate from that of ppd_name,
// but each call here overwrites it.
const char* gjfile_class::ppd_name_unique(const char* display_name,
                                          const std::vector<std::string>& used) {
    static char buffer[256];
    auto taken = [&used](const char* keyword) {
        for (const std::string& u : used)
            if (support_class::stricmp(u.c_str(), keyword) == 0)
                return true;
        return false;
    };
    make_keyword(display_name, buffer, PPD_KEYWORD_MAX);
    if (!taken(buffer))
        return buffer;
    // Room for the two suffix characters within the keyword limit.
    make_keyword(display_name, buffer, PPD_KEYWORD_MAX - 2);
    // The length is taken once, so each try rewrites the same two characters: with "A4" and "A4$2"
    // used, the loop stops at "A4$3".
    size_t len = strlen(buffer);
    for (char digit = '2'; digit <= '9'; ++digit) {
        buffer[len] = '$';
        buffer[len + 1] = digit;
        buffer[len + 2] = 0;
        if (!taken(buffer))
            return buffer;
    }
    return nullptr;
}

// Returns 0 on a match, as a string comparison does. The number of a suffix is not compared, so
// "A4$2" and "A4$3" both match the display name "A4". A null choice counts as empty and matches
// nothing, since a built keyword is never empty.
int gjfile_class::ppd_name_equal(const char* choice, const char* display_name) {
    static char buffer[256];
    support_class::strncpy(buffer, choice ? choice : "", 256);
    size_t len = strlen(buffer);
    // A length above 2 guarantees that something remains once the suffix is cut.
    bool numbered = len > 2 && (buffer[len - 2] == '$' || buffer[len - 2] == '_') &&
                    buffer[len - 1] >= '0' && buffer[len - 1] <= '9';
    if (numbered)
        buffer[len - 2] = 0;
    int result = support_class::stricmp(buffer, ppd_name(display_name));
    if (result != 0 && numbered) {
        // ppd_name_unique shortens a long keyword to make room for its suffix.
        char shortened[256];
        // The choice may hold the keyword cut two characters shorter, which differs from the full
        // one that ppd_name builds, so the name is shortened the same way and compared again.
        make_keyword(display_name, shortened, PPD_KEYWORD_MAX - 2);
        if (support_class::stricmp(buffer, shortened) == 0)
            return 0;
    }
    return result;
}

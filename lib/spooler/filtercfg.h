// The filter configuration file (gjprinter.cfg): one KEY=value line per key
// that the package's LPR filter reads, possibly by sourcing it as shell
// text. Text values stand in single quotes, numbers in decimal.
#pragma once
#include <string>

// Where the value of a key comes from.
enum filtercfg_kind {
    FILTERCFG_CONNECTION,  // connection keyword, quoted (administrator only)
    FILTERCFG_ADMIN_TEXT,  // text item, quoted (administrator only)
    FILTERCFG_DRIVER,      // text of the selected model, quoted (administrator only)
    FILTERCFG_ID,          // id of the selected entry of a list item
    FILTERCFG_VALUE,       // value of a number item
    FILTERCFG_TEXT,        // text item, quoted
    FILTERCFG_GSBUFFER,    // megabytes written as bytes
    FILTERCFG_ONE,         // the constant 1
    FILTERCFG_A2PS_MEDIUM, // medium for text printing, quoted
};

struct filtercfg_key {
    const char* key;
    filtercfg_kind kind;
    int item; // prefs_item, -1 where the kind needs none
};

// The keys in file order.
extern const filtercfg_key filtercfg_keys[];
extern const int filtercfg_key_count;

// What the file is made of: the settings of the current configuration.
class filtercfg_source {
  public:
    virtual ~filtercfg_source() = default;
    virtual const char* connection() = 0;   // GJI_PORT keyword
    virtual const char* text(int item) = 0; // text item (null counts as empty)
    virtual const char* driver_text() = 0;  // GJI_DRIVER entry text
    virtual int id(int item) = 0;           // id of the selected list entry
    virtual int value(int item) = 0;        // number item
};

// Appends text in single quotes so that a shell reads it back unchanged:
// each quote inside becomes '\'' (close, escaped quote, reopen).
void filtercfg_append_quoted(std::string& out, const char* text);

// "Letter" for 8500 x 11000, else "A4"; followed by "dj" when the top or the
// bottom margin is above 330.
std::string filtercfg_a2ps_medium(int page_width, int page_height, int margin_top,
                                  int margin_bottom);

// The whole file; the administrator's keys only when admin is set.
std::string filtercfg_format(filtercfg_source& source, bool admin);

// The key of the first text value of the file that holds a line break, or
// null. Each line of the file is one key: a line break inside a value would
// let the rest of the value pass for keys of its own (for a reader that
// takes the file line by line).
const char* filtercfg_find_line_break(filtercfg_source& source, bool admin);

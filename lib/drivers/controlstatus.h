// The maintenance status record that a program's maintenance dialog, the
// maintenance control and a driver's driver_control exchange: 211 words of
// 32 bits, named CS_..., owned by the caller.
#pragma once
#include <cstdint>

enum controlstatus_word {
    CS_NUMBER = 1,
    CS_VALUES = 2, // 16 words
    CS_DONE = 18,
    CS_STATE = 19,
    CS_ANSWER = 20,
    CS_NUMROWS = 21,
    CS_ROWLABEL = 22, // 16 words
    CS_ROWMIN = 38,   // 16 words
    CS_ROWMAX = 54,   // 16 words
    CS_INK_BLACK = 70,
    CS_INK_CYAN,
    CS_INK_MAGENTA,
    CS_INK_YELLOW,
    CS_INK_BRIGHTCYAN,
    CS_INK_BRIGHTMAGENTA,
    CS_INK_BRIGHTYELLOW,
    CS_INK_BRIGHTBLACK,
    CS_INK_RED,
    CS_INK_GREEN,
    CS_INK_BLUE,
    CS_INK_WHITE, // 81: the extra cartridge
    CS_STEP = 82,
    CS_LOGPATH = 83,     // 64 words: a 256-character text
    CS_OUTPUTPATH = 147, // 64 words: a 256-character text
    CS_WORDS = 211,
};

enum controlstatus_state {
    CSSTATE_NEXTPAGE = 0,
    CSSTATE_ENTERVALUES = 1,
    CSSTATE_CLEANING = 2,
    CSSTATE_PRINTED = 3,
    CSSTATE_CHECKALIGNMENT = 4,
    CSSTATE_FAILED = 5,
    CSSTATE_READY = 6,
    CSSTATE_CHANGEHEAD = 7,
    CSSTATE_CHANGEINK = 8,
    CSSTATE_CHANGED = 9,
};

enum controlstatus_answer {
    CSANSWER_ABORT = 8,
    CSANSWER_CONTINUE = 9,
};

enum inklevel_code {
    INKLEVEL_EMPTY = 0,
    INKLEVEL_ABSENT = -1,
    INKLEVEL_OK = -2,
    INKLEVEL_HALF = -3,
    INKLEVEL_LOW = -4,
    INKLEVEL_VERYLOW = -5,
};

#define CS_TEXT_SIZE 256

struct controlstatus {
    int32_t word[CS_WORDS];

    int32_t& operator[](int i) { return word[i]; }
    const int32_t& operator[](int i) const { return word[i]; }
    // The 256-character texts CS_LOGPATH and CS_OUTPUTPATH.
    char* text(int first_word) { return reinterpret_cast<char*>(&word[first_word]); }
    const char* text(int first_word) const {
        return reinterpret_cast<const char*>(&word[first_word]);
    }
};
static_assert(sizeof(controlstatus) == 211 * 4, "controlstatus is 211 words of 32 bits");
static_assert(CS_OUTPUTPATH - CS_LOGPATH == CS_TEXT_SIZE / 4, "text words");
static_assert(CS_WORDS - CS_OUTPUTPATH == CS_TEXT_SIZE / 4, "text words");

// canon_class: head alignment. Each model has a table of pattern rows (an
// alignment page) and setting rows (one adjustment each); the dialog calls
// once per page and once per set of values, CS_STEP naming the next row.
#include <cstdio>
#include <cstring>

#include "drivers/canon.h"
#include "foundation/errors.h"
#include "foundation/os.h"
#include "foundation/support.h"

namespace {

// Two pages, each followed by two values. Setting rows that stand together go out as one BJL
// block, so ControlMode=Common is written once, ahead of the group's first command. With 3 and 0
// entered after the first page the block holds ControlMode=Common, SetRegistration=X0720B+03 and
// SetRegistration=X0720C000. The labels here are the numbers 1 and 2, not letters. CS_STEP runs 0,
// 1, 3, 4 and ends at 6.
const canon_align_row align_bjc3000[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Manual1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=X0720B", 1, -7, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X0720C", 2, -7, 7, 0},
    {CANON_ROW_PATTERN, "@TestPrint=Manual2\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=X1440B", 1, -1, 1, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1440C", 2, -1, 1, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// One page and no settings: the pattern row publishes nothing, so the control reports itself done
// right after the page. The end row is still needed, because the loops over a table stop on the
// row kind.
const canon_align_row align_bjc6000[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Auto\n", 0, 0, 0, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// No ControlMode line is sent with these settings. The second page takes D alone, and D is value 0
// of its group, since the numbering restarts after each pattern row.
const canon_align_row align_bjc7000[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Registration600\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "SetRegistration=Y06A", 'A', -3, 3, 0},
    {CANON_ROW_SETTING, "SetRegistration=X06A", 'B', -7, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=B06A", 'C', -7, 7, 0},
    {CANON_ROW_PATTERN, "@TestPrint=Registration1200\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "SetRegistration=X12A", 'D', -1, 1, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// Labels run on from D to E across the pages while value numbers start again at 0, so E is read
// from CS_VALUES + 0. A setting's text has no line end, unlike a pattern's, because the value and
// the newline are appended when it is sent.
const canon_align_row align_bjc7100[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Registration600\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=Y0600A", 'A', -3, 3, 0},
    {CANON_ROW_SETTING, "SetRegistration=X0600B", 'B', -7, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X0600C", 'C', -7, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X0600D", 'D', -7, 7, 0},
    {CANON_ROW_PATTERN, "@TestPrint=RegistrationHS\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=X0300E", 'E', -3, 3, 0},
    {CANON_ROW_SETTING, "SetRegistration=X0300F", 'F', -3, 3, 0},
    {CANON_ROW_SETTING, "SetRegistration=X0300G", 'G', -3, 3, 0},
    {CANON_ROW_SETTING, "SetRegistration=X0300H", 'H', -3, 3, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// The last setting row has min equal to max, so it is not published to the dialog: it repeats
// value 2, entered for X1200E under label C, to X1200G. Labels do not follow the command letters;
// X1200C is labelled B.
const canon_align_row align_bjc8200[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Manual\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=X1200A", 'A', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200C", 'B', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200E", 'C', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200I", 'D', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200K", 'E', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200L", 'F', -3, 3, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200G", 0, 2, 2, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// Three values follow the first page and one the second. X1200B belongs to the first group
// although that page is Registration600: position in the table decides the group, not the command
// text.
const canon_align_row align_bjc8500[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Registration600\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=Y0600A", 'A', -1, 1, 0},
    {CANON_ROW_SETTING, "SetRegistration=X0600A", 'B', -7, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200B", 'C', -7, 7, 0},
    {CANON_ROW_PATTERN, "@TestPrint=Registration1200\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=X1200A", 'D', -1, 1, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// X1200D repeats value 2, entered for X1200C under label C. The band page forms a second group,
// where G and H are values 0 and 1.
const canon_align_row align_s600[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=X1200A", 'A', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200B", 'B', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200C", 'C', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200F", 'D', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200G", 'E', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200E", 'F', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200D", 0, 2, 2, 0},
    {CANON_ROW_PATTERN, "@TestPrint=BandRegi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetBandRegi=A", 'G', -3, 3, 0},
    {CANON_ROW_SETTING, "SetBandRegi=B", 'H', -3, 3, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// Laid out like the BJC8200 table, with the same repeat of value 2 from X1200E to X1200G, but the
// sixth value goes to X2400L and ranges from -5 to 5.
const canon_align_row align_s800[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=X1200A", 'A', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200C", 'B', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200E", 'C', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200I", 'D', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200K", 'E', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X2400L", 'F', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200G", 0, 2, 2, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// Eight entered values feed twelve commands. X1200G repeats value 0 from X1200A; X2400O, X2400P
// and X2400Q repeat values 5, 6 and 7 from X2400L, X2400M and X2400N. The zeros in the X1200G row
// are therefore a real value number, not blanks.
const canon_align_row align_i950[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=X1200A", 'A', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200C", 'B', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200E", 'C', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200I", 'D', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200K", 'E', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X2400L", 'F', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X2400M", 'G', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X2400N", 'H', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200G", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "SetRegistration=X2400O", 0, 5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X2400P", 0, 6, 6, 0},
    {CANON_ROW_SETTING, "SetRegistration=X2400Q", 0, 7, 7, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// Labels C, E and H skip letters, yet the value numbers are 0, 1 and 2: X1200G repeats value 0
// from X1200E and X2400Q value 2 from X2400N. The automatic page at the end has no settings, so
// the values of the first page lead to the next-page state and the call after that finishes the
// control.
const canon_align_row align_i965[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=X1200E", 'C', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200K", 'E', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X2400N", 'H', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200G", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "SetRegistration=X2400Q", 0, 2, 2, 0},
    {CANON_ROW_PATTERN, "@TestPrint=Regi_Auto1\n", 0, 0, 0, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

const canon_align_row align_i990[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=X1200E", 'C', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200G", 'E', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200H", 'F', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X2400M", 'I', -5, 5, 0},
    {CANON_ROW_PATTERN, "@TestPrint=Regi_Auto1\n", 0, 0, 0, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// Six entered values and no repeats; J, the last of them, is value 5. Rows are sent in table
// order, which here is neither the order of the command letters nor a gapless run of labels.
const canon_align_row align_i9950[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=X1200G", 'A', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200H", 'B', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200I", 'D', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200F", 'E', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200E", 'G', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X2400P", 'J', -5, 5, 0},
    {CANON_ROW_PATTERN, "@TestPrint=Regi_Auto1\n", 0, 0, 0, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// After the first page A1200C repeats value 6 from A1200B. The second page has fourteen entered
// values and two repeats: A2400V takes value 6 from A2400U, and B2400V value 13 from B2400U.
// Fourteen fits the 16 words of CS_VALUES; a seventeenth entered row in a group would not be
// published and would read as 0.
const canon_align_row align_pro9000_manual[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=A1200H", 'A', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200G", 'B', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200F", 'C', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200D", 'D', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200E", 'E', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200A", 'F', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200B", 'G', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A24003", 'H', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200C", 0, 6, 6, 0},
    {CANON_ROW_PATTERN, "@TestPrint=Regi2\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=A24000", 'I', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A2400Z", 'J', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A2400Y", 'K', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A2400W", 'L', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A2400X", 'M', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A2400T", 'N', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A2400U", 'O', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B24000", 'P', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B2400Z", 'Q', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B2400Y", 'R', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B2400W", 'S', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B2400X", 'T', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B2400T", 'U', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B2400U", 'V', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A2400V", 0, 6, 6, 0},
    {CANON_ROW_SETTING, "SetRegistration=B2400V", 0, 13, 13, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// Labels start again at A on every page, so a label identifies a value only together with its
// page. A1200C repeats value 6 from A1200B. The second and third groups mirror each other with
// A2400 and B2400 commands; in both, the V command repeats value 6 from the U command.
const canon_align_row align_pro9500_manual[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=A1200F", 'A', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200D", 'B', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200I", 'C', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200J", 'D', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200E", 'E', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200A", 'F', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200B", 'G', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200H", 'H', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200G", 'I', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A24003", 'J', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A2400R", 'K', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200C", 0, 6, 6, 0},
    {CANON_ROW_PATTERN, "@TestPrint=Regi2\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=A2400Y", 'A', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A2400W", 'B', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A24001", 'C', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A24002", 'D', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A2400X", 'E', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A2400T", 'F', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A2400U", 'G', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A24000", 'H', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A2400Z", 'I', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A2400V", 0, 6, 6, 0},
    {CANON_ROW_PATTERN, "@TestPrint=Regi3\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=B2400Y", 'A', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B2400W", 'B', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B24001", 'C', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B24002", 'D', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B2400X", 'E', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B2400T", 'F', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B2400U", 'G', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B24000", 'H', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B2400Z", 'I', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B2400V", 0, 6, 6, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// Shared by the models with an AUTO_ON_1 or MANUAL_ON_1 choice. Nothing is entered, so one call
// completes it.
const canon_align_row align_automatic[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi_Auto1\n", 0, 0, 0, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// A1200D and A1200P repeat values 2 and 7, from A1200C and A1200O. In the second group the repeat,
// B1200P taking value 3 from B1200O, stands between entered rows. A repeat uses up no value
// number, so SetBandRegi=A is value 4 and SetBandRegi=B value 5.
const canon_align_row align_ip4200_manual[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=A1200A", 'A', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200B", 'B', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200C", 'C', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200E", 'D', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200F", 'E', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200G", 'F', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200N", 'G', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200O", 'H', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200K", 'I', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200L", 'J', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200D", 0, 2, 2, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200P", 0, 7, 7, 0},
    {CANON_ROW_PATTERN, "@TestPrint=Regi2\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=B1200J", 'K', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B1200M", 'L', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B1200N", 'M', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B1200O", 'N', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B1200P", 0, 3, 3, 0},
    {CANON_ROW_SETTING, "SetBandRegi=A", 'O', -3, 3, 0},
    {CANON_ROW_SETTING, "SetBandRegi=B", 'P', -3, 3, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// X1200D repeats value 2 from X1200C, and X1200P value 8 from X1200O. An entered row added or
// removed ahead of X1200O would shift its number, and the 8 would have to change with it.
const canon_align_row align_ip3300_manual[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=X1200A", 'A', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200B", 'B', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200C", 'C', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200E", 'D', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200F", 'E', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200M", 'F', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200N", 'G', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200J", 'H', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200O", 'I', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200K", 'J', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200L", 'K', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200D", 0, 2, 2, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200P", 0, 8, 8, 0},
    {CANON_ROW_PATTERN, "@TestPrint=BandRegi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetBandRegi=A", 'L', -3, 3, 0},
    {CANON_ROW_SETTING, "SetBandRegi=B", 'M', -3, 3, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// A1200B repeats value 0 from A1200C, and A1200L value 6 from A1200K. After the second page B1200L
// repeats value 1 from B1200K, and the band value that follows is number 2.
const canon_align_row align_ip6600_manual[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=A1200C", 'A', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200E", 'B', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200F", 'C', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200G", 'D', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200H", 'E', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200J", 'F', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200K", 'G', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200B", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "SetRegistration=A1200L", 0, 6, 6, 0},
    {CANON_ROW_PATTERN, "@TestPrint=Regi2\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=B1200J", 'H', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B1200K", 'I', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=B1200L", 0, 1, 1, 0},
    {CANON_ROW_SETTING, "SetBandRegi=B", 'J', -3, 3, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// The flag 1 is CANON_ROW_SIGNED, so values carry a sign and no leading zero: -3 gives
// SetRegi2=1A-3 and 0 gives SetRegi2=1A+0. The digit after the equals sign matches the page number
// and the letter matches the label. No row repeats a value.
const canon_align_row align_ip4300_manual[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegi2=1A", 'A', -3, 7, 1},
    {CANON_ROW_SETTING, "SetRegi2=1B", 'B', -3, 7, 1},
    {CANON_ROW_SETTING, "SetRegi2=1C", 'C', -3, 7, 1},
    {CANON_ROW_SETTING, "SetRegi2=1D", 'D', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=1E", 'E', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=1F", 'F', -5, 5, 1},
    {CANON_ROW_PATTERN, "@TestPrint=Regi2\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegi2=2G", 'G', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=2H", 'H', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=2I", 'I', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=2J", 'J', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=2K", 'K', -3, 3, 1},
    {CANON_ROW_SETTING, "SetRegi2=2L", 'L', -3, 3, 1},
    {CANON_ROW_PATTERN, "@TestPrint=Regi3\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegi2=3M", 'M', -2, 2, 1},
    {CANON_ROW_SETTING, "SetRegi2=3N", 'N', -2, 2, 1},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// Five pages with 9, 7, 5, 6 and 6 values, written signed. After U the labels go on with a
// lowercase a, and the command letter has the same case as the label, so a and A are different
// adjustments.
const canon_align_row align_ip5300_manual[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegi2=1A", 'A', -3, 7, 1},
    {CANON_ROW_SETTING, "SetRegi2=1B", 'B', -3, 7, 1},
    {CANON_ROW_SETTING, "SetRegi2=1C", 'C', -3, 7, 1},
    {CANON_ROW_SETTING, "SetRegi2=1D", 'D', -3, 7, 1},
    {CANON_ROW_SETTING, "SetRegi2=1E", 'E', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=1F", 'F', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=1G", 'G', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=1H", 'H', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=1I", 'I', -5, 5, 1},
    {CANON_ROW_PATTERN, "@TestPrint=Regi2\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegi2=2J", 'J', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=2K", 'K', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=2L", 'L', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=2M", 'M', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=2N", 'N', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=2O", 'O', -3, 3, 1},
    {CANON_ROW_SETTING, "SetRegi2=2P", 'P', -3, 3, 1},
    {CANON_ROW_PATTERN, "@TestPrint=Regi3\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegi2=3Q", 'Q', -2, 2, 1},
    {CANON_ROW_SETTING, "SetRegi2=3R", 'R', -2, 2, 1},
    {CANON_ROW_SETTING, "SetRegi2=3S", 'S', -2, 2, 1},
    {CANON_ROW_SETTING, "SetRegi2=3T", 'T', -2, 2, 1},
    {CANON_ROW_SETTING, "SetRegi2=3U", 'U', -2, 2, 1},
    {CANON_ROW_PATTERN, "@TestPrint=Regi4\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegi2=4a", 'a', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=4b", 'b', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=4c", 'c', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=4d", 'd', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=4e", 'e', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=4f", 'f', -5, 5, 1},
    {CANON_ROW_PATTERN, "@TestPrint=Regi5\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegi2=5g", 'g', -2, 2, 1},
    {CANON_ROW_SETTING, "SetRegi2=5h", 'h', -2, 2, 1},
    {CANON_ROW_SETTING, "SetRegi2=5i", 'i', -2, 2, 1},
    {CANON_ROW_SETTING, "SetRegi2=5j", 'j', -2, 2, 1},
    {CANON_ROW_SETTING, "SetRegi2=5k", 'k', -2, 2, 1},
    {CANON_ROW_SETTING, "SetRegi2=5l", 'l', -2, 2, 1},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// Four pages with 7, 8, 7 and 11 values, written signed. The fourth page accepts just -2 to 2, so
// a value that an earlier page took can be refused there.
const canon_align_row align_ip4500_manual[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegi2=1A", 'A', -3, 7, 1},
    {CANON_ROW_SETTING, "SetRegi2=1B", 'B', -3, 7, 1},
    {CANON_ROW_SETTING, "SetRegi2=1C", 'C', -3, 7, 1},
    {CANON_ROW_SETTING, "SetRegi2=1D", 'D', -3, 7, 1},
    {CANON_ROW_SETTING, "SetRegi2=1E", 'E', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=1F", 'F', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=1G", 'G', -5, 5, 1},
    {CANON_ROW_PATTERN, "@TestPrint=Regi2\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegi2=2H", 'H', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=2I", 'I', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=2J", 'J', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=2K", 'K', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=2L", 'L', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=2M", 'M', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=2N", 'N', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=2O", 'O', -5, 5, 1},
    {CANON_ROW_PATTERN, "@TestPrint=Regi3\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegi2=3P", 'P', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=3Q", 'Q', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=3R", 'R', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=3S", 'S', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=3T", 'T', -5, 5, 1},
    {CANON_ROW_SETTING, "SetRegi2=3U", 'U', -3, 3, 1},
    {CANON_ROW_SETTING, "SetRegi2=3V", 'V', -3, 3, 1},
    {CANON_ROW_PATTERN, "@TestPrint=Regi4\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegi2=4a", 'a', -2, 2, 1},
    {CANON_ROW_SETTING, "SetRegi2=4b", 'b', -2, 2, 1},
    {CANON_ROW_SETTING, "SetRegi2=4c", 'c', -2, 2, 1},
    {CANON_ROW_SETTING, "SetRegi2=4d", 'd', -2, 2, 1},
    {CANON_ROW_SETTING, "SetRegi2=4e", 'e', -2, 2, 1},
    {CANON_ROW_SETTING, "SetRegi2=4f", 'f', -2, 2, 1},
    {CANON_ROW_SETTING, "SetRegi2=4g", 'g', -2, 2, 1},
    {CANON_ROW_SETTING, "SetRegi2=4h", 'h', -2, 2, 1},
    {CANON_ROW_SETTING, "SetRegi2=4i", 'i', -2, 2, 1},
    {CANON_ROW_SETTING, "SetRegi2=4j", 'j', -2, 2, 1},
    {CANON_ROW_SETTING, "SetRegi2=4k", 'k', -2, 2, 1},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// X1200D repeats value 2 from X1200C, and X1200M value 9 from X1200L. The X1200N row at label F is
// what puts X1200L at 9 here, against 8 in the i850 table.
const canon_align_row align_i865_manual[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=X1200A", 'A', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200B", 'B', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200C", 'C', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200E", 'D', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200F", 'E', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200N", 'F', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200J", 'G', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200K", 'H', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200G", 'I', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200L", 'J', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200H", 'K', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200I", 'L', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200D", 0, 2, 2, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200M", 0, 9, 9, 0},
    {CANON_ROW_PATTERN, "@TestPrint=BandRegi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetBandRegi=A", 'M', -3, 3, 0},
    {CANON_ROW_SETTING, "SetBandRegi=B", 'N', -3, 3, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// The i865 table without its X1200N row: later labels move back one letter, and X1200M repeats
// value 8 instead of 9, still from X1200L. The two models also read the control's first parameter
// in opposite ways; 1 gives this one the automatic page.
const canon_align_row align_i850_manual[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=X1200A", 'A', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200B", 'B', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200C", 'C', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200E", 'D', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200F", 'E', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200J", 'F', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200K", 'G', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200G", 'H', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200L", 'I', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200H", 'J', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200I", 'K', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200D", 0, 2, 2, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200M", 0, 8, 8, 0},
    {CANON_ROW_PATTERN, "@TestPrint=BandRegi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetBandRegi=A", 'L', -3, 3, 0},
    {CANON_ROW_SETTING, "SetBandRegi=B", 'M', -3, 3, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// The entered rows are those of the i850, without a band page but with more repeats: X1200D takes
// value 2 from X1200C, X1200M and X1200P value 8 from X1200L, X1200N value 4 from X1200F, and
// X1200O value 10 from X1200I. On the ip1500 the page itself comes from a dump file, while the
// values still go out as BJL text.
const canon_align_row align_i450_ip2000_ip1500[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=X1200A", 'A', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200B", 'B', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200C", 'C', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200E", 'D', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200F", 'E', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200J", 'F', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200K", 'G', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200G", 'H', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200L", 'I', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200H", 'J', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200I", 'K', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200D", 0, 2, 2, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200M", 0, 8, 8, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200N", 0, 4, 4, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200O", 0, 10, 10, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200P", 0, 8, 8, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// X1200M, X1200N and X1200O repeat values 9, 10 and 11, from X1200E, X1200F and X1200G. The
// pattern text is not sent on an ip2200, since send_host_dump supplies the page, but the row is
// still what publishes the twelve values.
const canon_align_row align_ip2200[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=Z1200A", 'A', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200H", 'B', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=Z1200I", 'C', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200J", 'D', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X0600K", 'E', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=Y0600L", 'F', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200B", 'G', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200C", 'H', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200D", 'I', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200E", 'J', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200F", 'K', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200G", 'L', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200M", 0, 9, 9, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200N", 0, 10, 10, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200O", 0, 11, 11, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// Same shape as the ip2200 table with other command letters: X1200D, X1200H and X1200T repeat
// values 9, 10 and 11, from X1200C, X1200G and X1200S. This model is not host-based, so its Regi1
// text is sent.
const canon_align_row align_mp170[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=Z1200W", 'A', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200N", 'B', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=Z1200Y", 'C', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200M", 'D', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X0600O", 'E', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=Y0600P", 'F', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200B", 'G', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200F", 'H', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200R", 'I', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200C", 'J', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200G", 'K', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200S", 'L', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200D", 0, 9, 9, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200H", 0, 10, 10, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200T", 0, 11, 11, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// Chosen when the first parameter is 2. No setting follows, so one call ends the control.
const canon_align_row align_ip6220_check[] = {
    {CANON_ROW_PATTERN, "@TestPrint=RegiCheck\n", 0, 0, 0, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// Sends the same command as align_automatic but is a table of its own, so a change to one does not
// reach the other.
const canon_align_row align_ip6220_automatic[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi_Auto1\n", 0, 0, 0, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// Fourteen entered values on one page, close to the limit of 16. X1200D repeats value 7 from
// X1200C, and X1200H value 8 from X1200G. Label H belongs to X1200C, while the X1200H command has
// no label.
const canon_align_row align_ip6220_manual[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=Z1200X", 'A', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=Z1200W", 'B', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200A", 'C', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200E", 'D', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200B", 'E', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200F", 'F', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=Y0600P", 'G', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200C", 'H', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200G", 'I', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200I", 'J', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200K", 'K', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200J", 'L', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200L", 'M', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X0600O", 'N', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200D", 0, 7, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200H", 0, 8, 8, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// The first page of the S600 table without the band page; X1200D repeats value 2 from X1200C. On
// the i320 the page comes from a patched dump, so the Regi1 text serves the S500 and S300.
const canon_align_row align_s500_s300_i320[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=X1200A", 'A', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200B", 'B', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200C", 'C', -3, 7, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200F", 'D', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200G", 'E', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200E", 'F', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X1200D", 0, 2, 2, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// Five entered values and no repeats. E accepts just -1 to 1 while the others accept -5 to 5.
const canon_align_row align_s200[] = {
    {CANON_ROW_PATTERN, "@TestPrint=Regi1\n", 0, 0, 0, 0},
    {CANON_ROW_SETTING, "ControlMode=Common\nSetRegistration=X0720A", 'A', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X0720B", 'B', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X0960C", 'C', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X0960D", 'D', -5, 5, 0},
    {CANON_ROW_SETTING, "SetRegistration=X0720E", 'E', -1, 1, 0},
    {CANON_ROW_END, nullptr, 0, 0, 0, 0},
};

// Holds each table once, however many models share it. It takes no part in choosing a table, so a
// new one has to be entered here as well as in model_tables.
const canon_align_row* const all_tables[] = {
    align_bjc3000,        align_bjc6000,        align_bjc7000,       align_bjc7100,
    align_bjc8200,        align_bjc8500,        align_s600,          align_s800,
    align_i950,           align_i965,           align_i990,          align_i9950,
    align_pro9000_manual, align_pro9500_manual, align_automatic,     align_ip4200_manual,
    align_ip3300_manual,  align_ip6600_manual,  align_ip4300_manual, align_ip5300_manual,
    align_ip4500_manual,  align_i865_manual,    align_i850_manual,   align_i450_ip2000_ip1500,
    align_ip2200,         align_mp170,          align_ip6220_check,  align_ip6220_automatic,
    align_ip6220_manual,  align_s500_s300_i320, align_s200,
};

// How a model chooses its table from the first parameter of the control.
enum table_choice {
    FIXED,         // always table
    AUTO_ON_1,     // parameter 1 = 1: automatic, else table
    MANUAL_ON_1,   // parameter 1 = 1: table, else automatic
    IP6220_CHOICE, // 2: check, 1: manual, else automatic
};
// For IP6220_CHOICE the table field is not read, because canon_alignment_table names the three
// iP6220 tables itself.
struct model_table {
    const char* model;
    table_choice choice;
    const canon_align_row* table;
};
// Tested in this order.
const model_table model_tables[] = {
    {"BJC3000", FIXED, align_bjc3000},
    {"BJC6000", FIXED, align_bjc6000},
    {"BJC7000", FIXED, align_bjc7000},
    {"BJC7100", FIXED, align_bjc7100},
    {"BJC8200", FIXED, align_bjc8200},
    {"BJC8500", FIXED, align_bjc8500},
    {"S600", FIXED, align_s600},
    {"i850", AUTO_ON_1, align_i850_manual},
    {"i865", MANUAL_ON_1, align_i865_manual},
    {"iP4200", MANUAL_ON_1, align_ip4200_manual},
    {"iP3300", MANUAL_ON_1, align_ip3300_manual},
    {"iP4300", MANUAL_ON_1, align_ip4300_manual},
    {"iP5300", MANUAL_ON_1, align_ip5300_manual},
    {"iP4500", MANUAL_ON_1, align_ip4500_manual},
    {"iP6600", MANUAL_ON_1, align_ip6600_manual},
    {"Pro9000", MANUAL_ON_1, align_pro9000_manual},
    {"Pro9500", MANUAL_ON_1, align_pro9500_manual},
    {"iP6220", IP6220_CHOICE, align_ip6220_manual},
    {"i450", FIXED, align_i450_ip2000_ip1500},
    {"ip2000", FIXED, align_i450_ip2000_ip1500},
    {"ip1500", FIXED, align_i450_ip2000_ip1500},
    {"ip2200", FIXED, align_ip2200},
    {"MP170", FIXED, align_mp170},
    {"S500", FIXED, align_s500_s300_i320},
    {"S200", FIXED, align_s200},
    {"S300", FIXED, align_s500_s300_i320},
    {"i320", FIXED, align_s500_s300_i320},
    {"S800", FIXED, align_s800},
    {"i950", FIXED, align_i950},
    {"i965", FIXED, align_i965},
    {"i990", FIXED, align_i990},
    {"i9950", FIXED, align_i9950},
};

// Tells an entered row from a repeat row. A repeat uses min as a value number, so the pair must
// not be taken for a range: 2, 2 means value 2, while -1, 1 is a range.
bool is_adjustable(const canon_align_row& row) {
    return row.kind == CANON_ROW_SETTING && row.min < row.max;
}

// Rows in a table up to and including its end row.
int table_rows(const canon_align_row* table) {
    // The count relies on the end row; without one the loop would run past the table. For
    // align_bjc6000 it is 2, which lets step 1, the end row, pass the range check in
    // set_alignment.
    int n = 0;
    while (table[n].kind != CANON_ROW_END)
        n++;
    return n + 1;
}

// A value of CS_VALUES; indexes outside the 16 words read as 0.
int32_t value_at(const controlstatus& st, int index) {
    // The limit matches the number of rows that a pattern row can publish.
    return index >= 0 && index < 16 ? st[CS_VALUES + index] : 0;
}

} // namespace

// Compares whole names without regard to case and takes the first entry that matches. The same
// param1 has opposite effects on different models: 1 gives the i850 its automatic page and the
// iP4200 its manual table, and other values give the reverse. A FIXED model ignores it.
const canon_align_row* canon_alignment_table(const char* model, int param1) {
    for (const model_table& m : model_tables) {
        if (support_class::stricmp(model, m.model) != 0)
            continue;
        switch (m.choice) {
        case FIXED:
            return m.table;
        case AUTO_ON_1:
            return param1 == 1 ? align_automatic : m.table;
        case MANUAL_ON_1:
            return param1 == 1 ? m.table : align_automatic;
        case IP6220_CHOICE:
            return param1 == 2   ? align_ip6220_check
                   : param1 == 1 ? align_ip6220_manual
                                 : align_ip6220_automatic;
        }
    }
    return nullptr;
}

const canon_align_row* const* canon_all_alignment_tables(int* count) {
    *count = (int)(sizeof all_tables / sizeof all_tables[0]);
    return all_tables;
}

// Handles one page or one group of values per call, with CS_STEP carrying the position to the next
// call. A pattern row prints the page and publishes the labels and limits of the settings after
// it; a setting row checks the entered values and sends the rest of its group as one block. For
// align_s200 the first call goes from step 0 to 1 and asks for five values; the second sends them
// and goes to step 6, the end row, with CS_DONE at 1.
int canon_class::set_alignment() {
    controlstatus& st = *status_;
    // The setting branch appends straight to the command buffer, so leftovers of an earlier
    // command must go first.
    clear_buffer();
    char id[sizeof doc_.id + 1];
    memcpy(id, doc_.id, sizeof doc_.id);
    id[sizeof doc_.id] = 0;
    const canon_align_row* table = canon_alignment_table(id, control_.param[0]);
    if (!table) {
        os_object->printerror("canon::set_alignment: alignment not defined for this printer");
        return ERR_INVALID;
    }
    const int rows = table_rows(table);
    const int32_t step = st[CS_STEP];
    // The end row itself is a valid step, so a finished control that is called again gets 0 and
    // not an error. A step beyond it would index outside the table.
    if (step < 0 || step >= rows) {
        os_object->printerror("canon::set_alignment: step %d outside the table", (int)step);
        return ERR_INVALID;
    }
    const canon_align_row& row = table[step];

    if (row.kind == CANON_ROW_PATTERN) {
        int rc = 0;
        // On a host-based model the dump replaces the row's text. The step and the published rows
        // below are set whether or not the page went out; a failure shows in rc alone.
        if (!send_host_dump(true, &rc))
            rc = send_bjl(row.text);
        int next = step + 1;
        st[CS_STEP] = next;
        int published = 0;
        for (int r = next; table[r].kind == CANON_ROW_SETTING; r++) {
            // Repeat rows are skipped without using a slot, so slot numbers equal the value
            // numbers that a repeat's min refers to. In align_i950 twelve setting rows fill eight
            // slots.
            if (!is_adjustable(table[r]) || published >= 16)
                continue;
            st[CS_ROWLABEL + published] = (int32_t)(signed char)(table[r].label & 0xFF);
            st[CS_ROWMIN + published] = table[r].min;
            st[CS_ROWMAX + published] = table[r].max;
            published++;
        }
        // A page without settings ends the control at once, as the Regi_Auto1 page at the end of
        // the i965 table does.
        if (published > 0) {
            st[CS_NUMROWS] = published;
            st[CS_DONE] = 0;
            st[CS_STATE] = CSSTATE_ENTERVALUES;
        } else {
            st[CS_DONE] = 1;
            st[CS_STATE] = CSSTATE_READY;
        }
        return rc;
    }

    // On the end row nothing is sent, and the status stays as the last step left it.
    if (row.kind != CANON_ROW_SETTING)
        return 0;

    // The values of CS_VALUES are numbered from the first adjustable row of
    // the group, as the pattern row published them; a step in the middle of
    // a group starts at its own row's number.
    int group_start = step;
    // Walks back to the row after the nearest pattern row. In align_ip4200_manual, step 19
    // (SetBandRegi=A) leads back to row 14.
    while (group_start > 0 && table[group_start - 1].kind == CANON_ROW_SETTING)
        group_start--;
    // In that example rows 14 to 17 are entered and row 18 is a repeat, so step 19 begins at value
    // 4. A step right after a pattern row begins at 0.
    int first = 0;
    for (int g = group_start; g < step; g++)
        first += is_adjustable(table[g]) ? 1 : 0;
    // Every value is checked before anything is sent: one outside the
    // row's range would move the heads by an amount no pattern showed.
    int r = step;
    // Numbers the values exactly as the sending loop below does, moving on for entered rows alone.
    // A refusal leaves CS_STEP unchanged, so the same group can be tried again with other values.
    for (int a = first; table[r].kind == CANON_ROW_SETTING; r++) {
        const canon_align_row& s = table[r];
        if (!is_adjustable(s))
            continue;
        const int32_t value = value_at(st, a++);
        if (value < s.min || value > s.max) {
            os_object->printerror("canon::set_alignment: alignment value %d out of range %d to %d",
                                  (int)value, (int)s.min, (int)s.max);
            return ERR_INVALID;
        }
    }

    put_bjl_start();
    // Adds up what the block should measure, so that send_block can tell from the buffer's fill
    // whether a put was refused.
    size_t expected = CANON_BJL_START_SIZE;
    int adjustable = first;
    for (r = step; table[r].kind == CANON_ROW_SETTING; r++) {
        const canon_align_row& s = table[r];
        const bool own = is_adjustable(s);
        // An entered row takes the next value in turn; a repeat row looks up the number in its
        // min, counted from the start of the group and not from step.
        const int32_t value = value_at(st, own ? adjustable : s.min);
        // With the flag, 3 is written +3 and 0 is +0; without it, 3 is +03, -3 is -03 and 0 is
        // 000. Zero needs its own branch because the two-digit signed format would give +00.
        if (s.flags & CANON_ROW_SIGNED)
            snprintf(bjl_text, sizeof bjl_text, "%s%+d\n", s.text, (int)value);
        else if (value != 0)
            snprintf(bjl_text, sizeof bjl_text, "%s%+2.2d\n", s.text, (int)value);
        else
            snprintf(bjl_text, sizeof bjl_text, "%s000\n", s.text);
        put_bytes(bjl_text, (int)strlen(bjl_text));
        expected += strlen(bjl_text);
        if (own)
            adjustable++;
    }
    // r now stands on the row after the group: a pattern row there calls for another page, and
    // otherwise the table has ended and the control is done. This is stored before the block goes
    // out, so after a failed send the step has already moved on.
    st[CS_STEP] = r;
    if (table[r].kind == CANON_ROW_PATTERN) {
        st[CS_DONE] = 0;
        st[CS_STATE] = CSSTATE_NEXTPAGE;
    } else {
        st[CS_DONE] = 1;
        st[CS_STATE] = CSSTATE_READY;
    }
    put_bjl_end();
    return send_block(expected + CANON_BJL_END_SIZE);
}

/*
 * Turns a button code of the main window into one job on the printer. The code picks a row of a
 * table, the row's type selects one of the driver's controls, and the row's function then runs
 * that control by its index. Status words, answers and alignment values travel between the dialogs
 * and the driver in one global status record, so a job of several steps depends on what the
 * previous call left there. The control object must be open and a configuration selected before a
 * job runs, and main_page brackets the job with both. Outcomes are told to the user in boxes,
 * whose texts are fetched by number.
 */
#include "maintenance.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config_support.h"
#include "controller.h"
#include "drivers/utility.h"
#include "foundation/errors.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/valuenames.h"

// Shared by the jobs here and passed to each printer_control call. It has to stay the same record
// throughout a job, because the driver's state is read from it and the user's answer is written
// back into it for the next call.
controlstatus control_status;
// Filled by choose_control and read by glimmprefs::change for its question, so a choice has to be
// made before that question is built.
char chosen_control_name[ink_text_length + 1];
// The questions and forms go through this pointer without a null test. run_maintenance sets it,
// and main_page fills it in when it is still null.
gtkdialog_class* toolbox_dialog = nullptr;
// Holds the texts of the last ink query; show_ink_status sets rows back to 0 before it fills the
// table again.
ink_table_class ink_table;

namespace {

// Pairs the number of a label text with the status word that holds that ink's level.
struct ink_row {
    int text;
    int word;
};
// The order here is the order on the screen. A new ink needs a row here, and the table it is
// copied to takes ink_rows (16) rows at most.
const ink_row ink_rows_shown[] = {
    {33, CS_INK_BLACK},         {34, CS_INK_CYAN},         {35, CS_INK_MAGENTA},
    {36, CS_INK_YELLOW},        {37, CS_INK_BRIGHTBLACK},  {38, CS_INK_BRIGHTCYAN},
    {39, CS_INK_BRIGHTMAGENTA}, {40, CS_INK_BRIGHTYELLOW}, {41, CS_INK_RED},
    {42, CS_INK_GREEN},         {43, CS_INK_BLUE},         {44, CS_INK_WHITE},
};

// Links a button code to the type of control it needs and the function that runs it. run receives
// the index of the control, not the code.
struct action {
    int code;
    int type;
    int (*run)(int entry);
};
// Gives the cartridge change, a method of the settings object, the plain function signature that
// the table needs.
int change_cartridge(int entry) {
    return config_prefs ? config_prefs->change(entry) : ERR_INVALID;
}
// Code 9, for example, looks for a control of type CONTROL_NOZZLECHECK and hands its index to
// run_nozzle_check.
const action actions[] = {
    {5, CONTROL_CLEAN, run_head_cleaning},      {6, CONTROL_ALIGN, run_alignment},
    {7, CONTROL_TESTPAGE, run_test_page},       {8, CONTROL_INK, show_ink_status},
    {9, CONTROL_NOZZLECHECK, run_nozzle_check}, {10, CONTROL_CHANGEINK, change_cartridge},
};

// Offered in a list of choices at most.
const int max_listed_controls = 15;

std::string text_of(int index) {
    return gtk_text(config_text(index));
}

// Returns the number of the button pressed; callers take 1, the first button, as consent and
// anything else as refusal. A second_button of 0 gives a box with one button. The texts are held
// in local strings so that the pointers stay valid during the call.
int ask(int text, int first_button, int second_button) {
    std::string t = text_of(text), b1 = text_of(first_button);
    std::string b2 = second_button ? text_of(second_button) : std::string();
    return toolbox_dialog->question(t.c_str(), b1.c_str(), second_button ? b2.c_str() : nullptr);
}

// The text of a failed printer_control that names its cause (0: none).
int cause_text(int r) {
    // The result is a text number, and callers also use it as a yes or no, so 0 must stay reserved
    // for "no cause known".
    switch (r) {
    case ERR_TIMEOUT:
        return 27;
    case ERR_BUSY:
        return 28;
    case ERR_PORT_NOT_FOUND:
        return 29;
    case ERR_PORT_NO_ACCESS:
        return 30;
    case ERR_PORT_NOT_LOCAL:
        return 31;
    default:
        return 0;
    }
}

// Shows the text of a failure that names no cause of its own, with the
// log file that holds the details.
void show_failure_with_log(int text, int r) {
    // The result code goes to the error output only; the user sees the text and the name of the
    // log file.
    os_object->printerror("maintenance: the printer control returned %d", r);
    std::string message = std::string(config_text(text)) + "\n" + os_object->log_file();
    config_dialog.warning(gtk_text(message.c_str()).c_str());
}

// Shows why a maintenance job did not reach the printer. A printer that is
// not local is no fault: that is told as information.
void show_control_failure(int r) {
    // The choice of icon hangs on text number 31, which cause_text gives for ERR_PORT_NOT_LOCAL;
    // the two must change together.
    int text = cause_text(r);
    if (text == 31)
        config_dialog.message_icon(text_of(text).c_str(), 1, gtkdialog_class::icon_info);
    else if (text)
        config_dialog.warning(text_of(text).c_str());
    else
        show_failure_with_log(80, r);
}

// Question, printer_control, hint: the pattern of the nozzle check, the
// cleaning and the test page. The hint on what to do next is shown only
// when the job was taken; otherwise the box says what went wrong.
int run_simple(int entry, int first_text, int second_text) {
    // A refusal returns -1 before the printer is contacted. After that the result is
    // printer_control's own.
    if (ask(first_text, 19, 20) != 1)
        return -1;
    int r = control_object->printer_control(entry, &control_status);
    if (r == 0)
        config_dialog.message_icon(text_of(second_text).c_str(), 1, gtkdialog_class::icon_info);
    else
        show_control_failure(r);
    return r;
}

// Shows notice while the printer works on the current step.
int control_with_notice(int entry, int notice) {
    // The window is kept before the notice is shown and closed only after printer_control returns,
    // so that the text stands while the call blocks.
    toolbox_dialog->keep_window(true);
    toolbox_dialog->show_notice(text_of(notice).c_str(), 0, 0);
    int r = control_object->printer_control(entry, &control_status);
    toolbox_dialog->close_window();
    return r;
}

// Reads one alignment entry as a decimal integer into word; false when the
// text is no integer (the word keeps its value).
void read_alignment_value(const char* text, int32_t* word) {
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number. Text after the digits is ignored: "12x" gives 12, while an
    // empty entry changes nothing.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return;
    *word = static_cast<int32_t>(v);
}

// The value form of one alignment page; sets *cancelled on Cancel.
void ask_alignment_values(bool* cancelled) {
    // The row count comes from the driver. It is held between 0 and max_rows because it sizes the
    // vectors and indexes the status words below.
    int rows = control_status[CS_NUMROWS];
    if (rows < 0)
        rows = 0;
    if (rows > gtkdialog_class::max_rows)
        rows = gtkdialog_class::max_rows;
    std::vector<std::string> labels(static_cast<size_t>(rows));
    // Each value buffer holds the longest text an entry gives back.
    std::vector<std::vector<char>> values(static_cast<size_t>(rows),
                                          std::vector<char>(gtkdialog_class::value_length + 1, 0));
    for (int i = 0; i < rows; ++i) {
        int label = control_status[CS_ROWLABEL + i];
        int lo = control_status[CS_ROWMIN + i], hi = control_status[CS_ROWMAX + i];
        char text[128];
        // A letter label is printed as that letter, another nonzero label as a number, and 0 means
        // the row has no label, so its position is used: the third row with limits -7 and 7 ends
        // in "3 (C) [-7...7]".
        if ((label >= 'A' && label <= 'Z') || (label >= 'a' && label <= 'z'))
            std::snprintf(text, sizeof text, "%s %c [%d...%d]", config_text(57), label, lo, hi);
        else if (label != 0)
            std::snprintf(text, sizeof text, "%s %d [%d...%d]", config_text(57), label, lo, hi);
        else
            std::snprintf(text, sizeof text, "%s %d (%c) [%d...%d]", config_text(58), i + 1,
                          'A' + i, lo, hi);
        // Cuts the label to 54 characters at most.
        text[54] = '\0';
        labels[static_cast<size_t>(i)] = gtk_text(text);
    }
    // The pointers are collected after the strings and buffers have their final size, since they
    // point into them. The null at the end of each list marks its end.
    std::vector<const char*> label_ptrs;
    std::vector<char*> value_ptrs;
    for (int i = 0; i < rows; ++i) {
        label_ptrs.push_back(labels[static_cast<size_t>(i)].c_str());
        value_ptrs.push_back(values[static_cast<size_t>(i)].data());
    }
    label_ptrs.push_back(nullptr);
    value_ptrs.push_back(nullptr);
    int prompt = 59;
    bool valid = false;
    while (!valid && !*cancelled) {
        int b = toolbox_dialog->form(gtkdialog_class::mode_edit, text_of(prompt).c_str(),
                                     label_ptrs.data(), value_ptrs.data());
        valid = b == 1;
        if (b != 1)
            *cancelled = true;
        // Takes each entry over into its status word and then tests the word. With limits -3 and
        // 3, an entry of 7 is stored, found too large and blanked, and the form returns with
        // prompt 60. If the entry is then left empty, the word is still 7 and is refused again.
        for (int i = 0; i < rows; ++i) {
            char* v = values[static_cast<size_t>(i)].data();
            read_alignment_value(v, &control_status[CS_VALUES + i]);
            int got = control_status[CS_VALUES + i];
            if (got < control_status[CS_ROWMIN + i] || got > control_status[CS_ROWMAX + i]) {
                v[0] = '\0';
                valid = false;
            }
        }
        prompt = 60;
    }
}

} // namespace

void controller_class::run_maintenance(int code) {
    toolbox_dialog = &config_dialog;
    // The action reselects the configuration, which reloads the settings
    // object's record from the list: what was changed on the other pages is
    // stored there first, as a row switch does, so it is not lost.
    if (modified) {
        prefs->store_config(1);
        unwritten_ = true;
    }
    main_page(code, prefs->shown_config);
}

// The result tells only whether the control could be opened; what the action itself returned is
// dropped, since the job has already reported to the user. A missing control object counts as
// ERR_NO_MEMORY, and a failed open returns without a close.
int main_page(int code, int config) {
    if (!toolbox_dialog)
        toolbox_dialog = &config_dialog;
    int r = control_object ? control_object->open(config_prefs) : ERR_NO_MEMORY;
    if (r != 0) {
        config_dialog.warning(text_of(15).c_str());
        return r;
    }
    control_object->select_config(config);
    run_toolbox_action(code);
    control_object->close();
    return 0;
}

// An unknown code and a choice that was not made both give 0, so neither counts as an error.
int run_toolbox_action(int code) {
    for (const action& a : actions)
        if (a.code == code) {
            int e = choose_control(a.type);
            return e >= 0 ? a.run(e) : 0;
        }
    return 0;
}

// Returns the control's index in the driver's list, or -1 when nothing is to be run. A printer
// without controls gets a warning; one that merely lacks this type returns silently.
int choose_control(int type) {
    int n = control_object->get_num_controls();
    if (n < 1) {
        config_dialog.warning(text_of(16).c_str());
        return -1;
    }
    std::vector<int> indices;
    std::vector<std::string> names;
    for (int i = 0; i < n && i < max_listed_controls; ++i) {
        const control_entry* e = control_object->get_control(i);
        if (e && e->type == type) {
            indices.push_back(i);
            names.push_back(gtk_text(e->name ? e->name : ""));
        }
    }
    if (indices.empty())
        return -1;
    size_t chosen = 0;
    // A single match is taken without asking. Otherwise button numbers start at 1: with matches at
    // indices 2, 4 and 7, button 2 gives chosen 1 and the function returns 4.
    if (indices.size() > 1) {
        std::vector<const char*> labels;
        for (const std::string& s : names)
            labels.push_back(s.c_str());
        labels.push_back(nullptr);
        int b = toolbox_dialog->run(gtkdialog_class::mode_choices, text_of(17).c_str(),
                                    labels.data(), nullptr, 0, 0);
        if (b < 1 || b > static_cast<int>(indices.size()))
            return -1;
        chosen = static_cast<size_t>(b - 1);
    }
    const control_entry* e = control_object->get_control(indices[chosen]);
    support_class::strncpy(chosen_control_name, e && e->name ? e->name : "",
                           sizeof chosen_control_name);
    return indices[chosen];
}

void add_ink_row(ink_table_class* table, const char* label, int level) {
    // An absent ink takes up no row, so the table lists only inks the printer reports. A full
    // table ignores further rows.
    if (level == INKLEVEL_ABSENT || table->rows >= ink_rows)
        return;
    char* l = table->label[table->rows];
    char* v = table->level[table->rows];
    support_class::strncpy(l, label, ink_text_length + 1);
    // Stays 0 for a level that is not one of the named ones; such a level is a number in tenths of
    // a percent, so 755 is shown as 75%.
    int text = 0;
    switch (level) {
    case INKLEVEL_EMPTY:
        text = 46;
        break;
    case INKLEVEL_OK:
        text = 47;
        break;
    case INKLEVEL_HALF:
        text = 48;
        break;
    case INKLEVEL_LOW:
        text = 49;
        break;
    case INKLEVEL_VERYLOW:
        text = 50;
        break;
    default:
        break;
    }
    if (text)
        support_class::strncpy(v, config_text(text), ink_text_length + 1);
    else
        std::snprintf(v, ink_text_length + 1, "%d%%", level / 10);
    ++table->rows;
}

int show_ink_status(int entry) {
    int r = control_object->printer_control(entry, &control_status);
    if (r == 0) {
        ink_table.rows = 0;
        for (const ink_row& row : ink_rows_shown)
            add_ink_row(&ink_table, config_text(row.text), control_status[row.word]);
        std::vector<std::string> labels, levels;
        for (int i = 0; i < ink_table.rows; ++i) {
            labels.push_back(gtk_text(ink_table.label[i]));
            levels.push_back(gtk_text(ink_table.level[i]));
        }
        // The form's entries are buffers of value_length + 1 characters.
        std::vector<std::vector<char>> values;
        // The form takes writable buffers even when it only shows values, so the converted texts
        // are copied into buffers of the size it expects.
        for (const std::string& s : levels) {
            std::vector<char> v(gtkdialog_class::value_length + 1, 0);
            support_class::strncpy(v.data(), s.c_str(), static_cast<int>(v.size()));
            values.push_back(v);
        }
        std::vector<const char*> label_ptrs;
        std::vector<char*> value_ptrs;
        // Pointers are taken only now, because a growing vector may move its strings and leave
        // earlier pointers dangling.
        for (size_t i = 0; i < labels.size(); ++i) {
            label_ptrs.push_back(labels[i].c_str());
            value_ptrs.push_back(values[i].data());
        }
        label_ptrs.push_back(nullptr);
        value_ptrs.push_back(nullptr);
        toolbox_dialog->form(gtkdialog_class::mode_show, text_of(45).c_str(), label_ptrs.data(),
                             value_ptrs.data());
        return r;
    }
    // Known causes get their usual box; any other failure is shown with its number.
    if (cause_text(r)) {
        show_control_failure(r);
    } else {
        char message[300];
        std::snprintf(message, sizeof message, "%s %d", config_text(32), r);
        config_dialog.warning(gtk_text(message).c_str());
    }
    return r;
}

int run_nozzle_check(int entry) {
    return run_simple(entry, 51, 52);
}
int run_head_cleaning(int entry) {
    return run_simple(entry, 53, 54);
}
int run_test_page(int entry) {
    return run_simple(entry, 64, 65);
}

int glimmprefs::change(int entry) {
    // Starts the driver at its first step, whatever an earlier job left in the record.
    control_status[CS_STEP] = 0;
    char question[512];
    std::snprintf(question, sizeof question, "%s:\n%s", chosen_control_name, config_text(18));
    if (toolbox_dialog->question(gtk_text(question).c_str(), text_of(19).c_str(),
                                 text_of(20).c_str()) != 1)
        return -1;
    int r = control_with_notice(entry, 21);
    // The first call may stop and wait for the user to act. The answer goes into CS_ANSWER and a
    // second call carries it to the driver; a refusal needs that call too, because it is how the
    // driver learns of the abort.
    if (r == 0 && (control_status[CS_STATE] == CSSTATE_CHANGEHEAD ||
                   control_status[CS_STATE] == CSSTATE_CHANGEINK)) {
        int notice;
        if (ask(22, 19, 20) == 1) {
            control_status[CS_ANSWER] = CSANSWER_CONTINUE;
            notice = 23;
        } else {
            control_status[CS_ANSWER] = CSANSWER_ABORT;
            notice = 24;
        }
        r = control_with_notice(entry, notice);
        if (r == 0)
            ask(25, 26, 0);
    }
    if (r != 0) {
        ask(27, 26, 0);
        os_object->printerror("glimmprefs::change: printer control returned %d", r);
    }
    return r;
}

int run_alignment(int entry) {
    // Each pass makes one printer_control call and then reacts to the state it left, until the
    // driver sets CS_DONE to 1 or a call fails.
    control_status[CS_STEP] = 0;
    bool cancelled = false;
    if (ask(55, 19, 20) != 1)
        return -1;
    int r = 0;
    int steps = 0;
    do {
        // Counted before the call, so 32 calls are made and the 33rd pass ends the loop with
        // ERR_INVALID, which then leads to the failure text below.
        if (++steps > max_alignment_steps) {
            os_object->printerror("run_alignment: the driver did not finish after %d steps",
                                  max_alignment_steps);
            r = ERR_INVALID;
            break;
        }
        r = control_object->printer_control(entry, &control_status);
        if (control_status[CS_STATE] == CSSTATE_ENTERVALUES) {
            config_dialog.message(text_of(56).c_str());
            ask_alignment_values(&cancelled);
        }
        // Refusing the next page leaves at once with -1 and without a closing message.
        if (control_status[CS_STATE] == CSSTATE_NEXTPAGE && ask(61, 19, 20) != 1)
            return -1;
    } while (r == 0 && control_status[CS_DONE] != 1);
    // After Cancel in the value form, neither a success nor a failure box is shown.
    if (cancelled)
        return r;
    // "Finished" only after the driver finished: a failed step or the step
    // bound says so instead.
    if (r != 0 && cause_text(r))
        show_control_failure(r);
    else if (r != 0)
        show_failure_with_log(81, r);
    else
        config_dialog.message(
            text_of(control_status[CS_STATE] == CSSTATE_CHECKALIGNMENT ? 62 : 63).c_str());
    return r;
}

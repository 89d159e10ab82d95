// The Toolbox page's maintenance actions: each opens the maintenance control
// for the settings, selects the shown configuration, lets the user pick one
// of the printer's functions of the wanted kind and talks the user through
// it while utility_class::printer_control drives the printer.
#pragma once
#include "drivers/controlstatus.h"
#include "foundation/gtkdialog.h"

enum { ink_rows = 16, ink_text_length = 24 };

struct ink_table_class {
    char label[ink_rows][ink_text_length + 1];
    char level[ink_rows][ink_text_length + 1];
    int rows;
};

// Most printer_control calls one alignment makes: a driver that never says
// done cannot hold the program in the alignment for ever.
enum { max_alignment_steps = 32 };

extern controlstatus control_status;
extern char chosen_control_name[ink_text_length + 1];
extern gtkdialog_class* toolbox_dialog;
extern ink_table_class ink_table;

int main_page(int code, int config);
int run_toolbox_action(int code);
int choose_control(int type);
int show_ink_status(int entry);
int run_nozzle_check(int entry);
int run_head_cleaning(int entry);
int run_alignment(int entry);
int run_test_page(int entry);
void add_ink_row(ink_table_class* table, const char* label, int level);

// Start-up of the configuration program: the process-wide objects, the
// locale, GTK, the main window, the settings with the default configuration,
// the controller and the main loop, then the teardown in a fixed order.
#pragma once

// The program's main. system_file is the system settings file to read (null:
// the installed one). Returns -4 when the first objects cannot be
// allocated, 0 otherwise.
int xgjconfig_main(int argc, char** argv, const char* system_file);

// Called once the window is built and bound, before the main loop runs (null:
// nothing). Tests use it to drive the running program.
extern void (*xgjconfig_started_hook)();

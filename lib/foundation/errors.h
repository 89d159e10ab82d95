// Result codes and log levels shared by every subsystem.
//
// Operations return 0 on success or one of these codes; callers pass codes on
// unchanged and the programs turn some into message boxes.
#pragma once

enum gj_result {
    ERR_OK = 0,
    ERR_NOT_FOUND = 1, // not found, a required entry missing, a check failed
    ERR_TIMEOUT = -2,
    ERR_BUSY = -3,
    ERR_NO_MEMORY = -4,
    ERR_CANNOT_OPEN = -5,
    ERR_UNSUPPORTED = -8,
    ERR_SYSCALL = -9,
    ERR_EOF = -10,
    ERR_DEVICE_CHANGED = -11,
    ERR_NO_CUPS = -12,
    ERR_BAD_PROFILE = -13,
    ERR_WRONG_DRIVER = -14,
    ERR_ICC_PROFILE = -16,
    ERR_INCOMPLETE_PROFILE = -17,
    ERR_PORT_NOT_FOUND = -18,
    ERR_PORT_NO_ACCESS = -19,
    ERR_PORT_NOT_LOCAL = -20,
    ERR_INVALID = -999, // generic failure
    // A setting's text holds a byte that no file can keep (CR, FF).
    ERR_SETTING_TEXT = -31,
    // A connection setting does not fit its field.
    ERR_SETTING_TOO_LONG = -32,
    // A connection setting that the spooler would refuse (a device name
    // the printcap would run as a program, a line break, a device that is
    // no URI for CUPS).
    ERR_SETTING_REFUSED = -37,
    // Another program saved the file since this one read it, and this
    // program's changes cannot be laid over what it saved: nothing written.
    ERR_SAVED_MEANWHILE = -40,
    // A Local Printer's device node needs a CUPS backend the server does not
    // have.
    ERR_NO_BACKEND = -41,
};

// The three switchable log levels of the system object.
enum log_level {
    LOG_FATAL = 0,
    LOG_ERROR = 1,
    LOG_MESSAGE = 2,
};

// printf-style format checking for the library's logging and text builders.
#define GJ_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

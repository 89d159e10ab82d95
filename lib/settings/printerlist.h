// One printer model of printers.lst, as the settings object keeps it.
#pragma once
#include <cstdint>

#define PRINTERLIST_NAME_SIZE 60

struct printerlist_entry {
    char name[PRINTERLIST_NAME_SIZE]; // section name: the model (Driver of a configuration)
    char description_file[PRINTERLIST_NAME_SIZE]; // Driver item: description file when it differs
    int32_t number;                               // Number item; -1 when absent or not a number
};

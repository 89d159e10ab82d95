// One printer the spooler can see, as the device discovery fills it.
#pragma once

// Room of the settings object's device array.
#define DEVICE_MAX_ENTRIES 100
#define DEVICE_INFO_SIZE 128
#define DEVICE_URI_SIZE 256

struct device_entry {
    char info[DEVICE_INFO_SIZE];           // info text
    char make_and_model[DEVICE_INFO_SIZE]; // make and model (the CUPS scan adds " (backend)")
    char uri[DEVICE_URI_SIZE];             // device URI
};

// A port that keeps nothing but the FNV-1a hash of every byte it receives.
// The page benchmarks show it in their labels: a change that is meant to
// keep the output must keep this value.
#pragma once
#include <cstdint>

#include "drivers/port.h"

struct hashing_port {
    port_class port;
    uint64_t hash = 1469598103934665603ull;
    hashing_port() { port.open_callback(&hashing_port::take, this); }
    ~hashing_port() { port.close(); }
    static int take(const unsigned char* data, int length, void* argument) {
        hashing_port* self = (hashing_port*)argument;
        for (int i = 0; i < length; i++)
            self->hash = (self->hash ^ data[i]) * 1099511628211ull;
        return 0;
    }
};

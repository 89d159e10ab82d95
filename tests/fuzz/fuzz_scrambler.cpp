// Scrambled values: any text unscrambles without fault, and every text
// scrambled reads back as it was.
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/support.h"
#include "fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_env();
    std::string text(reinterpret_cast<const char*>(data),
                     strnlen(reinterpret_cast<const char*>(data), size));
    if (text.size() > 255)
        text.resize(255);
    std::string copy = text;
    support_object->uncryptstring(&copy[0]);

    const char* scrambled = support_object->cryptstring(text.c_str());
    if (!scrambled)
        return 0;
    std::string back = scrambled;
    if (support_object->uncryptstring(&back[0]) != 0)
        abort();
    if (strcmp(back.c_str(), text.c_str()) != 0)
        abort();
    return 0;
}

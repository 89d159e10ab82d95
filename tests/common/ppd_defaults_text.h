// The "Defaults" section the CUPS spooler builds from a queue's options or
// its PPD's "*Default" lines, for tests that feed ppdfile_class::read_defaults.
#pragma once
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ini.h"

using option_list = std::vector<std::pair<std::string, std::string>>;

// A set of options (name, value) as the "Defaults" section, the prefix
// "orva" dropped.
inline std::unique_ptr<ini_class> defaults_of_options(const option_list& options) {
    std::unique_ptr<ini_class> ini(new ini_class);
    ini->create();
    ini->add_section("Defaults");
    for (const auto& o : options) {
        std::string key = o.first.compare(0, 4, "orva") == 0 ? o.first.substr(4) : o.first;
        ini->add_item(key.c_str());
        ini->add_param_string(o.second.c_str());
    }
    return ini;
}

// The pairs of a PPD's "*Default" lines as the CUPS spooler reads them:
// the key up to a blank, '=', '(' or ':', the value up to a blank, ')' or
// '/'.
inline std::unique_ptr<ini_class> defaults_of_ppd(const std::string& text) {
    option_list pairs;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 8, "*Default") != 0)
            continue;
        size_t end = line.find_first_of(" =(:", 8);
        if (end == std::string::npos)
            continue;
        size_t start = line.find_first_not_of(" =(:", end);
        std::string value = start == std::string::npos
                                ? ""
                                : line.substr(start, line.find_first_of(" )/\r", start) - start);
        pairs.emplace_back(line.substr(8, end - 8), value);
    }
    return defaults_of_options(pairs);
}

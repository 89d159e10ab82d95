// Test helpers for the ini tests: a readable dump of a parsed tree and a
// parse of bytes written to a temporary file.
#pragma once
#include <string>

#include "common/test_env.h"
#include "foundation/inifile.h"

// One line per section ("[name]") and item ("name#ordinal: <p> q<p>"); q marks
// a quoted parameter, line feeds and tabs show as <LF> and <TAB>.
inline std::string dump_tree(const inifile& f, bool with_flags = true) {
    std::string out;
    for (inisection* s = f.get_first_section(); s; s = s->get_next()) {
        out += "[" + std::string(s->get_name()) + "]\n";
        for (iniitem* i = s->get_first_item(); i; i = i->get_next()) {
            out += std::string(i->get_name()) + "#" + std::to_string(i->get_ordinal()) + ":";
            for (iniparam* p = i->get_first_param(); p; p = p->get_next()) {
                out += " ";
                if (with_flags && p->is_quoted())
                    out += "q";
                out += "<";
                for (const char* t = p->get_text(); *t; ++t) {
                    if (*t == '\n')
                        out += "<LF>";
                    else if (*t == '\t')
                        out += "<TAB>";
                    else
                        out += *t;
                }
                out += ">";
            }
            out += "\n";
        }
    }
    return out;
}

// Writes bytes to a file in dir and parses it into f; the open result.
inline int parse_bytes(const temp_dir& dir, const std::string& bytes, inifile& f) {
    std::string p = dir.file("case.ini");
    write_text_file(p, bytes);
    return f.open(p.c_str());
}

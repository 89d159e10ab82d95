// The Resolution option: the print modes of the description grouped by
// application resolution, with the constraints that forbid a resolution for
// the papers and cartridges it has no mode for.
#include <cstring>
#include <string>

#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/gjfile.h"
#include "settings/prefs.h"
#include "spooler/ppdfile.h"

namespace {

// Cuts an escaped display text to fit size bytes without splitting an
// "<xx>" escape.
void copy_escaped(char* out, size_t size, const std::string& text) {
    std::string s = text;
    if (s.size() >= size) {
        s.resize(size - 1);
        size_t open = s.rfind('<');
        if (open != std::string::npos && s.find('>', open) == std::string::npos)
            s.resize(open);
    }
    support_class::strncpy(out, s.c_str(), static_cast<int>(size));
}

// Marks cartridge c (all of them for -1) and paper index P in an entry,
// with the cells of those cartridges.
void mark_mode(ppd_resolution& e, int c, int P) {
    for (int k = 0; k < PPD_MAX_CARTRIDGE_FLAGS; ++k) {
        if (c != -1 && k != c)
            continue;
        e.cartridges[k] = 1;
        e.cells[k][P] = 1;
    }
    e.papers[P] = 1;
}

// True when the entry has a mode of another quality that applies together
// with a mode for cartridge c, paper p: both for the same cartridge (or any)
// and the same paper (or any). A paper mode of the same quality replaces the
// generic one in the settings' list, so it may share the entry.
bool conflicts(const ppd_resolution& e, int c, int p, int q) {
    for (int i = 0; i < e.mode_count; ++i) {
        const ppd_entry_mode& m = e.modes[i];
        bool cartridges = c == -1 || m.cartridge == -1 || m.cartridge == c;
        bool papers = p == -1 || m.paper == -1 || m.paper == p;
        if (cartridges && papers && m.quality != q)
            return true;
    }
    return false;
}

void record_mode(ppd_resolution& e, int c, int p, int q) {
    if (e.mode_count < PPD_ENTRY_MODES)
        e.modes[e.mode_count++] = {static_cast<int16_t>(c), static_cast<int16_t>(p),
                                   static_cast<int16_t>(q)};
}

} // namespace

int ppdfile_class::count_ppd_resolutions() {
    resolution_count_ = 0;
    default_resolution_ = 0;
    if (!caps_ || !resolutions_)
        return 0;
    const int cur_c = current_cartridge();
    // An installed profile prints with the modes of its base paper, as the
    // settings' own mode list has them.
    int cur_p = current_paper();
    int index = find_paper(cur_p);
    if (index >= 0 && cur_p >= 1000)
        cur_p = caps_->papers[index].base_paper;
    const int cur_q = current_quality();
    bool reported_full = false, reported_range = false;

    for (int m = 0; m < caps_->num_modes && m < CAPS_MAX_MODES; ++m) {
        const mode_entry& mode = caps_->modes[m];
        const int c = mode.cartridge, p = mode.paper, q = mode.quality;
        const int x = mode.appdpi_x, y = mode.appdpi_y;
        // The flag tables hold cartridges 0-7 and papers 0-62.
        if (c < -1 || c >= PPD_MAX_CARTRIDGE_FLAGS || p < -1 || p >= PPD_ANY_PAPER) {
            if (!reported_range)
                os_object->printlogfile("ppdfile::count_ppd_resolutions: mode outside the tables "
                                        "left out");
            reported_range = true;
            continue;
        }
        const int fits = (c == cur_c || c == -1) && q == cur_q && (p == cur_p || p == -1);
        const int exact = fits && p == cur_p;
        const int P = p == -1 ? PPD_ANY_PAPER : p;

        int take = -1, insert = resolution_count_;
        for (int i = 0; i < resolution_count_; ++i) {
            const ppd_resolution& e = resolutions_[i];
            if (e.x == x && e.y == y) {
                // The modes of one entry never apply together: two modes
                // of the same cartridge and paper (or any) and different
                // qualities need choices of their own.
                if (!conflicts(e, c, p, q)) {
                    take = i;
                    break;
                }
            }
            if (e.x > x || e.y > y) {
                insert = i;
                break;
            }
        }

        if (take >= 0) {
            ppd_resolution& e = resolutions_[take];
            e.flags |= fits + 2 * exact;
            mark_mode(e, c, P);
            record_mode(e, c, p, q);
            if (c == 0 && p == 0)
                copy_escaped(e.description, sizeof e.description,
                             ppd_text(mode.description, 1, "mode_descr"));
            continue;
        }
        if (resolution_count_ >= PPD_MAX_RESOLUTIONS) {
            if (!reported_full)
                os_object->printlogfile("ppdfile::count_ppd_resolutions: more than %d resolutions, "
                                        "the rest left out",
                                        PPD_MAX_RESOLUTIONS);
            reported_full = true;
            continue;
        }
        for (int i = resolution_count_; i > insert; --i)
            resolutions_[i] = resolutions_[i - 1];
        ++resolution_count_;
        ppd_resolution& e = resolutions_[insert];
        std::memset(&e, 0, sizeof e);
        e.flags = fits + 2 * exact;
        e.x = x;
        e.y = y;
        copy_escaped(e.description, sizeof e.description,
                     ppd_text(mode.description, 1, "mode_descr"));
        mark_mode(e, c, P);
        record_mode(e, c, p, q);
    }

    int def = -1;
    for (int i = 0; i < resolution_count_; ++i)
        if (resolutions_[i].flags == 3)
            def = i;
    for (int i = 0; def < 0 && i < resolution_count_; ++i)
        if (resolutions_[i].flags == 1)
            def = i;
    if (def < 0) {
        os_object->printerror("ppdfile::count_ppd_resolutions: no default found");
        // At least no choice that the constraints forbid with the default
        // paper and cartridge: CUPS refuses conflicting defaults.
        const int P = cur_p >= 0 && cur_p < PPD_ANY_PAPER ? cur_p : PPD_ANY_PAPER;
        for (int i = 0; def < 0 && i < resolution_count_; ++i) {
            const ppd_resolution& e = resolutions_[i];
            bool cartridge = cur_c < 0 || cur_c >= PPD_MAX_CARTRIDGE_FLAGS || e.cartridges[cur_c];
            if (cartridge && (e.papers[P] || e.papers[PPD_ANY_PAPER]))
                def = i;
        }
        if (def < 0)
            def = 0;
    }
    default_resolution_ = def;

    int px = 0, py = 0, dup = 0;
    for (int i = 0; i < resolution_count_; ++i) {
        ppd_resolution& e = resolutions_[i];
        dup = (e.x == px && e.y == py) ? dup + 1 : 0;
        e.duplicate = dup;
        // Entries of one resolution share its one Resolution choice: CUPS
        // turns each choice into the resolution it names, so a second
        // choice of 720 dpi would be a second 720 dpi that IPP clients
        // cannot reach. The duplicate index is the choice of the print
        // mode option. (Earlier releases named further entries
        // "0720x720dpi" or "720x720dpi_1"; the defaults reader still knows
        // both.)
        snprintf(e.name, sizeof e.name, "%dx%ddpi", e.x, e.y);
        px = e.x;
        py = e.y;
    }
    return 0;
}

int ppdfile_class::print_mode_count() const {
    int most = 0;
    for (int i = 0; i < resolution_count_; ++i)
        if (resolutions_[i].duplicate + 1 > most)
            most = resolutions_[i].duplicate + 1;
    return most;
}

void ppdfile_class::write_resolutions() {
    count_ppd_resolutions();
    if (resolution_count_ == 0)
        return; // a description without print modes has nothing to offer
    line("%s", "");
    line("*OpenUI *Resolution/Print Quality: PickOne");
    line("*OrderDependency: 20 AnySetup *Resolution");
    line("*DefaultResolution: %s", resolutions_[default_resolution_].name);
    int number = 0;
    for (int i = 0; i < resolution_count_; ++i) {
        const ppd_resolution& e = resolutions_[i];
        if (e.duplicate != 0)
            continue; // its resolution's choice is written
        std::string label = std::to_string(++number) + " - " + e.description;
        std::string code = "<</orvaResolution(" + std::string(e.name) + ")>>pop";
        if (cups_extensions_)
            code += " <</HWResolution[" + std::to_string(e.x) + " " + std::to_string(e.y) +
                    "]>>setpagedevice";
        choice_line("Resolution", e.name, label.c_str(), code);
    }
    line("*CloseUI: *Resolution");
    line("%s", "");
    write_print_modes();
    write_constraints();
    line("%s", "");
}

// The option that tells apart the print modes of one resolution: choice n
// is the n-th entry (from 0) of the chosen resolution; the file has it only
// when some resolution has more than one. Its label names the modes it
// stands for, as far as a label holds them.
void ppdfile_class::write_print_modes() {
    const int count = print_mode_count();
    if (count < 2)
        return;
    line("*OpenUI *" PPD_PRINT_MODE_OPTION "/Print Mode: PickOne");
    line("*OrderDependency: 20 AnySetup *" PPD_PRINT_MODE_OPTION);
    line("*Default" PPD_PRINT_MODE_OPTION ": %d", resolutions_[default_resolution_].duplicate);
    for (int n = 0; n < count; ++n) {
        std::string label = std::to_string(n + 1) + " -";
        const char* separator = " ";
        for (int i = 0; i < resolution_count_; ++i) {
            const ppd_resolution& e = resolutions_[i];
            if (e.duplicate != n)
                continue;
            // A label holds 80 characters; descriptions are never cut (an
            // escape would be split), the ones that do not fit are left out.
            if (label.size() + std::strlen(separator) + std::strlen(e.description) > 80)
                break;
            (label += separator) += e.description;
            separator = ", ";
        }
        std::string code = "<</" PPD_PRINT_MODE_OPTION "(" + std::to_string(n) + ")>>pop";
        if (cups_extensions_)
            code += " <</cupsCompression " + std::to_string(n) + ">>setpagedevice";
        choice_line(PPD_PRINT_MODE_OPTION, std::to_string(n).c_str(), label.c_str(), code);
    }
    line("*CloseUI: *" PPD_PRINT_MODE_OPTION);
    line("%s", "");
}

// Constraints between Resolution and MediaType / InkType. Only options that
// the file has are named: with a single paper or cartridge that option is
// left out, and so are its constraints.
// A resolution choice is constrained against a paper or cartridge that none
// of its entries (the print modes of that resolution) can print with.
void ppdfile_class::write_constraints() {
    const bool media = caps_->num_papers > 1;
    const bool ink = caps_->num_cartridges > 1;
    // An entry that cannot print on paper i.
    auto paper_refused = [this](const ppd_resolution& e, int i) {
        const int B = caps_->papers[i].base_paper;
        const bool known = B >= 0 && B < PPD_ANY_PAPER;
        if (e.papers[PPD_ANY_PAPER]) {
            bool some_entry_has_it = false;
            for (int k = 0; known && k < resolution_count_; ++k)
                some_entry_has_it = some_entry_has_it || resolutions_[k].papers[B];
            if (!(caps_->num_cartridges == 1 && some_entry_has_it))
                return false;
        }
        return !(known && e.papers[B]);
    };
    for (int r = 0; r < resolution_count_; ++r) {
        const ppd_resolution& e = resolutions_[r];
        if (e.duplicate != 0)
            continue;
        int last = r; // the entries of this resolution are r..last
        while (last + 1 < resolution_count_ && resolutions_[last + 1].duplicate != 0)
            ++last;
        for (int i = 0; media && i < caps_->num_papers; ++i) {
            bool refused = true;
            for (int k = r; k <= last && refused; ++k)
                refused = paper_refused(resolutions_[k], i);
            if (!refused)
                continue;
            std::string choice = mediatype_choice(caps_->papers[i].number);
            line("*UIConstraints: *MediaType %s *Resolution %s", choice.c_str(), e.name);
            line("*UIConstraints: *Resolution %s *MediaType %s", e.name, choice.c_str());
        }
        for (int i = 0; ink && i < caps_->num_cartridges; ++i) {
            const int n = caps_->cartridges[i].number;
            bool refused = n >= 0 && n < PPD_MAX_CARTRIDGE_FLAGS;
            for (int k = r; k <= last && refused; ++k)
                refused = !resolutions_[k].cartridges[n];
            if (!refused)
                continue;
            std::string choice = inktype_choice(n);
            line("*UIConstraints: *InkType %s *Resolution %s", choice.c_str(), e.name);
            line("*UIConstraints: *Resolution %s *InkType %s", e.name, choice.c_str());
        }
    }
}

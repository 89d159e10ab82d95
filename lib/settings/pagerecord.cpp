// gjfile_class: completing the page record a driver receives before each
// page from the open description and the two lists.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/ini.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/gjfile.h"
#include "settings/gjfile_private.h"

using sc = support_class;
using namespace gjfile_detail;

// Fills a page record from the numbers it carries: each number names a section of the description
// or of the user size list, whose items are copied into the record. The size comes first, with a
// user size laid over its completed base. Feed and tray follow, then the cartridge, the quality,
// the mode and the paper, in that order because a profile or the automatic quality may change the
// numbers that later sections are found by. The item helpers read from whichever section was
// selected last, so a select must come before its reads.
#define GJ_CP "gjfile_class::complete_pageinfo: "

namespace {

// Reads an item of up to four integers into out (zeros for values not given).
// Absent: 0 when optional; else the message is logged and 1 returned.
int read_param4(ini_class* ini, const char* item, int32_t out[4], const char* missing_message) {
    int32_t values[4] = {0, 0, 0, 0};
    // Only a negative result counts as absent. An item with fewer than four values is accepted and
    // the rest become zero. When an optional item is absent, out is not touched, so the caller
    // sets its default beforehand.
    if (read_ints(ini, item, values, 4) < 0) {
        if (!missing_message)
            return 0;
        os_object->printerror("%s", missing_message);
        return ERR_NOT_FOUND;
    }
    memcpy(out, values, sizeof values);
    return 0;
}

// Reads an item of exactly `count` integers; absent leaves out unchanged
// (or fails with item_message when that is given); fewer values fail with
// value_message.
int read_exact(ini_class* ini, const char* item, int32_t* out, int count, const char* item_message,
               const char* value_message) {
    // Holds four values, so count must not exceed 4. Reading into this array first keeps out
    // unchanged when too few values are found.
    int32_t values[4];
    int got = read_ints(ini, item, values, count);
    if (got < 0) {
        if (!item_message)
            return 0;
        os_object->printerror("%s", item_message);
        return ERR_NOT_FOUND;
    }
    if (got < count) {
        os_object->printerror("%s", value_message);
        return ERR_NOT_FOUND;
    }
    memcpy(out, values, count * sizeof(int32_t));
    return 0;
}

// Name item into a fixed text field; 1 (logged by the cursor) when missing.
int read_name(ini_class* ini, const char* item, char* field, int size) {
    const char* text = ini->getitemstring(item);
    if (!text)
        return ERR_NOT_FOUND;
    copy_text(field, text, size);
    return 0;
}

// Joins prefix and number, so "Size" and 1001 select section "Size1001". Returns 0 when found; the
// reads that follow then work on that section.
int select_numbered(ini_class* ini, const char* prefix, int number) {
    char section[48];
    snprintf(section, sizeof section, "%s%d", prefix, number);
    return ini->select_section(section);
}

} // namespace

int gjfile_class::check_user_pagesize(const char* who, int number, int32_t width, int32_t height,
                                      const int32_t* margins) {
    const int32_t most = user_pagesize_max_length;
    // Width and height must be at least 1, while a margin may be 0. One value out of range refuses
    // the whole size.
    bool fits = width >= 1 && width <= most && height >= 1 && height <= most;
    for (int k = 0; k < 4; ++k)
        fits = fits && margins[k] >= 0 && margins[k] <= most;
    if (fits)
        return 0;
    os_object->printerror("%s: user pagesize %d is refused: its size %d x %d or a margin is beyond "
                          "1..%d thousandths of an inch",
                          who, number, width, height, most);
    return ERR_INVALID;
}

int gjfile_class::complete_pageinfo_size(pageinfo* page, int size) {
    if (!description_) {
        os_object->printerror(GJ_CP "no description open");
        return ERR_INVALID;
    }
    // Every request starts with an empty chain, so a loop is judged only within the bases of this
    // one size.
    std::vector<int> chain;
    bool loop = false;
    return complete_size_chain(page, size, chain, &loop);
}

// Completes one size of a chain of bases; chain holds the sizes being
// completed (a user size's base is completed first, into the same record).
int gjfile_class::complete_size_chain(pageinfo* page, int size, std::vector<int>& chain,
                                      bool* loop) {
    // A size met again while its own base is being completed would recurse without end. If 1001 is
    // based on 1002 and 1002 on 1001, the chain holds 1001 and 1002 when 1001 comes up again, and
    // the loop is reported.
    for (int s : chain)
        if (s == size) {
            os_object->printerror(GJ_CP "custom pagesize base id loop at %d", size);
            *loop = true;
            return ERR_INVALID;
        }
    chain.push_back(size);

    // Numbers from 1000 up are user sizes from the separate list; lower ones belong to the printer
    // description and have no base.
    bool user = size >= 1000;
    ini_class* file = user ? pagesize_list_ : description_;
    if (!file) {
        os_object->printerror(GJ_CP "no pagesizes.lst for user pagesize %d", size);
        return ERR_INVALID;
    }
    file->set_name("gjfile_class::complete_pageinfo");
    if (select_numbered(file, "Size", size) != 0) {
        os_object->printerror(GJ_CP "section 'size' not found");
        return ERR_NOT_FOUND;
    }
    int32_t type = 0;
    int32_t base_width = 0, base_height = 0;
    int64_t centre_x = 0, centre_y = 0;
    int32_t base_borderless = 0;
    if (user) {
        int32_t base_id = 0;
        if (read_int(file, "BaseID", &base_id) <= 0) {
            os_object->printerror(GJ_CP "custom pagesize base id not found");
            return ERR_NOT_FOUND;
        }
        // A failing base leaves its fields as they were; a loop is an error.
        complete_size_chain(page, base_id, chain, loop);
        if (*loop)
            return ERR_INVALID;
        file->set_name("gjfile_class::complete_pageinfo");
        // Completing a base that is itself a user size selects another section of the same file,
        // so this one is selected again before its items are read.
        select_numbered(file, "Size", size);
        read_int(file, "Type", &type);
        // Kept now because the size's own values overwrite these fields below, while the CD case
        // still needs the base page.
        base_width = page->width;
        base_height = page->height;
        base_borderless = page->borderless;
        if (type == PAGETYPE_CD) {
            // Middle of the base's printable area, measured from the left edge and rounded up.
            // With width 5000, left margin 300 and right margin 200 it is (300 + 5000 - 200 + 1) /
            // 2 = 2550. The 64-bit casts keep the unsigned margins from wrapping.
            centre_x = (static_cast<int64_t>(page->margin_left) + page->width -
                        static_cast<int64_t>(page->margin_right) + 1) /
                       2;
            centre_y = (static_cast<int64_t>(page->margin_top) + page->height -
                        static_cast<int64_t>(page->margin_bottom) + 1) /
                       2;
        }
    }
    if (read_name(file, "Name", page->size_name, sizeof page->size_name))
        return ERR_NOT_FOUND;
    int32_t wh[2];
    if (read_exact(file, "Size", wh, 2, GJ_CP "item 'size/size' not found",
                   GJ_CP "param'size/size' not found"))
        return ERR_NOT_FOUND;
    page->width = wh[0];
    page->height = wh[1];
    int32_t m[4];
    if (read_exact(file, "Margins", m, 4, GJ_CP "item 'size/margins' not found",
                   GJ_CP "param'size/margins' not found"))
        return ERR_NOT_FOUND;
    // Only user sizes are checked, and before their margins are stored.
    if (user && check_user_pagesize("gjfile_class::complete_pageinfo", size, wh[0], wh[1], m))
        return ERR_INVALID;
    page->margin_left = m[0];
    page->margin_right = m[1];
    page->margin_top = m[2];
    page->margin_bottom = m[3];
    // Without a CDMask item both ring values are 0, which also clears those taken over from a
    // base.
    int32_t cd[2] = {0, 0};
    if (read_exact(file, "CDMask", cd, 2, nullptr, GJ_CP "param 'cdmask' not found"))
        return ERR_NOT_FOUND;
    page->cd_inner = cd[0];
    page->cd_outer = cd[1];
    // Offset and scale are not inherited from a base: each size starts at no shift and at 10000,
    // which is full size.
    page->offset_x = page->offset_y = 0;
    page->scale_x = page->scale_y = 10000;

    if (!user) {
        // Without a Minmargins item the ordinary margins serve as the minimum.
        int32_t mm[4] = {m[0], m[1], m[2], m[3]};
        if (read_exact(file, "Minmargins", mm, 4, nullptr,
                       GJ_CP "param'size/minmargins' not found"))
            return ERR_NOT_FOUND;
        page->minmargin_left = mm[0];
        page->minmargin_right = mm[1];
        page->minmargin_top = mm[2];
        page->minmargin_bottom = mm[3];
        page->size_mixblack = 0;
        if (read_exact(file, "MixBlack", &page->size_mixblack, 1, nullptr,
                       GJ_CP "param 'mixblack' not found"))
            return ERR_NOT_FOUND;
        page->borderless = 0;
        if (read_exact(file, "Borderless", &page->borderless, 1, nullptr,
                       GJ_CP "param 'borderless' not found"))
            return ERR_NOT_FOUND;
        // A size of the description is complete here; the corrections below apply to user sizes.
        return read_param4(file, "Param", page->size_param, GJ_CP "item 'size/param' not found");
    }

    // User size: the base's minimum margins, mix-black and parameters stay.
    int32_t offset[2] = {0, 0};
    if (read_exact(file, "Offset", offset, 2, nullptr, GJ_CP "param'size/offset' not found"))
        return ERR_NOT_FOUND;
    page->offset_x = offset[0];
    page->offset_y = offset[1];
    int32_t scale[2] = {10000, 10000};
    if (read_exact(file, "Scale", scale, 2, nullptr, GJ_CP "param'size/scale' not found"))
        return ERR_NOT_FOUND;
    page->scale_x = page->scale_y = static_cast<uint32_t>(scale[0]);
    os_object->printlogfile("Custom user pagesize id=%d", size);
    os_object->printlogfile("width=%d height=%d", page->width, page->height);
    os_object->printlogfile("minmargins left=%u right=%u top=%u bottom=%u", page->minmargin_left,
                            page->minmargin_right, page->minmargin_top, page->minmargin_bottom);
    os_object->printlogfile("margins left=%u right=%u top=%u bottom=%u", page->margin_left,
                            page->margin_right, page->margin_top, page->margin_bottom);
    os_object->printlogfile("offset left=%d right=%d scale x=%u y=%u", page->offset_x,
                            page->offset_y, page->scale_x, page->scale_y);

    if (type == PAGETYPE_BORDERLESS) {
        int32_t maker[4];
        maker_margins(docinfo_copy_.module, maker);
        // Half of the space that scaling leaves free centres the picture, and the left extra
        // margin is added. With scale 9000 and width 8000 the first part is 1000 * 8000 / 20000 =
        // 400; a scale above 10000 makes it negative. This has to use the width before the extra
        // margins enlarge it below.
        page->offset_x += static_cast<int32_t>(
            (10000 - static_cast<int64_t>(page->scale_x)) * page->width / 20000 + maker[0]);
        page->offset_y += static_cast<int32_t>(
            (10000 - static_cast<int64_t>(page->scale_y)) * page->height / 20000 + maker[2]);
        page->width += maker[0] + maker[1];
        page->height += maker[2] + maker[3];
        // With margins and minimums all zero, the raising of margins further down has no effect on
        // a borderless page.
        page->margin_left = page->margin_right = page->margin_top = page->margin_bottom = 0;
        page->minmargin_left = page->minmargin_right = page->minmargin_top =
            page->minmargin_bottom = 0;
        page->cd_inner = page->cd_outer = 0;
        // The page is printed without borders, whatever its base was.
        page->borderless = 1;
        os_object->printlogfile("corrected for borderless: width=%d height=%d", page->width,
                                page->height);
        os_object->printlogfile("offset corrected to left=%d top=%d", page->offset_x,
                                page->offset_y);
        os_object->printlogfile("margins corrected to l,r,t,b=%u,%u,%u,%u", page->margin_left,
                                page->margin_right, page->margin_top, page->margin_bottom);
    } else if (type == PAGETYPE_CD) {
        // Width between the size's own side margins, taken before the page width is replaced by
        // that of the base.
        int64_t printable =
            static_cast<int64_t>(page->width) - page->margin_left - page->margin_right;
        int64_t outer = page->cd_outer;
        // Places the outer ring around the base's centre, moved by the size's offset. With centre
        // 2550, no offset and a ring of 4000, left is 550, and on a base 5000 wide right is 5000 -
        // 550 - 4000 = 450.
        int64_t left = centre_x + page->offset_x - outer / 2;
        int64_t top = centre_y + page->offset_y - outer / 2;
        int64_t right = base_width - left - outer;
        int64_t bottom = base_height - top - outer;
        // A ring that does not fit the base page is clipped at its edges
        // rather than given a negative (huge unsigned) margin.
        if (left < 0 || top < 0 || right < 0 || bottom < 0)
            os_object->printerror(GJ_CP "cd ring of %d does not fit pagesize %d", page->cd_outer,
                                  size);
        page->width = base_width;
        page->height = base_height;
        page->margin_left = static_cast<uint32_t>(left < 0 ? 0 : left);
        page->margin_right = static_cast<uint32_t>(right < 0 ? 0 : right);
        page->margin_top = static_cast<uint32_t>(top < 0 ? 0 : top);
        page->margin_bottom = static_cast<uint32_t>(bottom < 0 ? 0 : bottom);
        // From here on the offset means something else: how much wider the ring is than the
        // printable width, the same for both axes. A ring of 4000 over 3900 printable gives 100.
        // The positioning offset is already contained in the margins.
        page->offset_x = page->offset_y = static_cast<int32_t>(outer - printable);
        page->borderless = base_borderless;
        os_object->printlogfile("size corrected to %d %d", page->width, page->height);
        os_object->printlogfile("offset corrected for CD printing to left=%d top=%d",
                                page->offset_x, page->offset_y);
        os_object->printlogfile("margins corrected to l,r,t,b=%u,%u,%u,%u", page->margin_left,
                                page->margin_right, page->margin_top, page->margin_bottom);
        os_object->printlogfile("cdmask %u,%u", page->cd_inner, page->cd_outer);
    } else {
        // Other types have no ring, even when the section lists a CDMask.
        page->cd_inner = page->cd_outer = 0;
    }
    // Done before the margins are raised, since the right margin is held against this lowered
    // minimum. With minimums of 100 left and 200 right, a right margin of 0 becomes 100 and not
    // 200.
    if (page->minmargin_left < page->minmargin_right)
        page->minmargin_right = page->minmargin_left;
    if (page->margin_left < page->minmargin_left)
        page->margin_left = page->minmargin_left;
    if (page->margin_right < page->minmargin_right)
        page->margin_right = page->minmargin_right;
    if (page->margin_top < page->minmargin_top)
        page->margin_top = page->minmargin_top;
    if (page->margin_bottom < page->minmargin_bottom)
        page->margin_bottom = page->minmargin_bottom;
    // The test sees the margins after they were raised, so a base with a left minimum above 0
    // loses its flag here even if the user size lists only zeros.
    if (type == PAGETYPE_NORMAL)
        // A normal user size keeps a borderless base's flag only while it
        // has no margins itself.
        page->borderless = page->margin_left == 0 && page->margin_right == 0 &&
                                   page->margin_top == 0 && page->margin_bottom == 0
                               ? base_borderless
                               : 0;
    return 0;
}

int gjfile_class::complete_pageinfo(pageinfo* page) {
    // Also establishes that a description is open, which everything below relies on.
    int result = complete_pageinfo_size(page, page->size_id);
    if (result != 0)
        return result;
    ini_class* d = description_;
    d->set_name("gjfile_class::complete_pageinfo");

    if (select_numbered(d, "Feed", page->feed_id) != 0) {
        os_object->printerror(GJ_CP "section 'feed' not found");
        return ERR_NOT_FOUND;
    }
    if (read_name(d, "Name", page->feed_name, sizeof page->feed_name))
        return ERR_NOT_FOUND;
    if (read_param4(d, "Param", page->feed_param, GJ_CP "item 'feed/param' not found"))
        return ERR_NOT_FOUND;

    if (select_numbered(d, "Tray", page->tray_id) != 0) {
        os_object->printerror(GJ_CP "section 'tray%d' not found", page->tray_id);
        return ERR_NOT_FOUND;
    }
    if (read_name(d, "Name", page->tray_name, sizeof page->tray_name))
        return ERR_NOT_FOUND;
    // Param is optional for a tray and its absence leaves the array alone, so old contents are
    // cleared first.
    memset(page->tray_param, 0, sizeof page->tray_param);
    read_param4(d, "Param", page->tray_param, nullptr);

    // The value -1 stands for "the profile names none", in which case the page's own cartridge or
    // quality remains.
    int profile_cartridge = -1, profile_quality = -1, linearization = 0, nodata = 0;
    page->base_paper_id = profile2paper(page->paper_id, nullptr, &profile_cartridge,
                                        &profile_quality, &linearization, &nodata);
    // Must happen before the Cartridge section is selected and the modes are searched, as both go
    // by this number.
    if (profile_cartridge != -1) {
        os_object->printlogfile("gjfile::complete_pageinfo: overriding cartridge_id %d with %d",
                                page->cartridge_id, profile_cartridge);
        page->cartridge_id = profile_cartridge;
    }
    // A quality named by the profile counts only if one of the three conditions asks for it.
    // Clearing auto_quality then keeps the automatic choice below from replacing it.
    if ((linearization || page->use_profile_quality || nodata) && profile_quality != -1) {
        os_object->printlogfile("gjfile::complete_pageinfo: overriding quality_id %d with %d",
                                page->quality_id, profile_quality);
        page->quality_id = profile_quality;
        page->auto_quality = 0;
    }

    if (select_numbered(d, "Cartridge", page->cartridge_id) != 0) {
        os_object->printerror(GJ_CP "section 'cartridge' not found");
        return ERR_NOT_FOUND;
    }
    if (read_name(d, "Name", page->cartridge_name, sizeof page->cartridge_name))
        return ERR_NOT_FOUND;
    long color = 0;
    if (d->getitemint("Color", &color) != 0)
        return ERR_NOT_FOUND;
    if (read_name(d, "Matchtable", page->matchtable, sizeof page->matchtable))
        return ERR_NOT_FOUND;
    page->overlay = 0;
    if (read_exact(d, "Overlay", &page->overlay, 1, nullptr,
                   GJ_CP "param'cartridge/overlay' not found"))
        return ERR_NOT_FOUND;
    if (read_param4(d, "Param", page->cartridge_param, GJ_CP "item 'cartridge/param' not found"))
        return ERR_NOT_FOUND;

    // Automatic quality: quality_id comes in as a position among the modes of the requested
    // resolution and is turned into a real quality number. This must precede the mode section,
    // which overwrites the requested appdpi values.
    if (page->auto_quality) {
        std::unique_ptr<printer_caps> caps(new (std::nothrow) printer_caps);
        if (!caps) {
            os_object->printerror(GJ_CP "out of memory");
            return ERR_NO_MEMORY;
        }
        memset(caps.get(), 0, sizeof(printer_caps));
        // Each scan runs only if the one before it succeeded, and the first error ends the whole
        // completion.
        result = scan_printer(caps.get());
        if (result == 0)
            result = scan_papers(page->cartridge_id, caps.get(), 0, nullptr);
        if (result == 0)
            result = scan_modes(page->cartridge_id, page->paper_id, caps.get(), 0);
        if (result != 0)
            return result;
        if (caps->num_modes == 0) {
            if (caps->num_papers > 0) {
                // No mode for this paper: take the first paper that has one,
                // and the paper section that goes with it.
                page->paper_id = caps->papers[0].number;
                page->base_paper_id = profile2paper(page->paper_id);
                result = scan_modes(page->cartridge_id, page->paper_id, caps.get(), 0);
                if (result != 0)
                    return result;
            } else {
                // This is only logged; quality_id stays as it came and the search for a mode
                // section still takes place.
                os_object->printerror(GJ_CP "no paper for cartridge %d", page->cartridge_id);
            }
        }
        if (caps->num_modes > 0) {
            const mode_entry* chosen = &caps->modes[0];
            // k numbers the modes that match the resolution exactly, starting at 0. For 600 x 600
            // and quality_id 1, the list 300, 600, 600, 1200 yields the second 600. With
            // quality_id 5 the 1200 ends the loop and the last 600 stands.
            int k = -1;
            for (int i = 0; i < caps->num_modes; ++i) {
                const mode_entry& m = caps->modes[i];
                if (m.appdpi_x == page->appdpi_x && m.appdpi_y == page->appdpi_y) {
                    chosen = &m;
                    if (++k == page->quality_id)
                        break;
                } else if (static_cast<uint32_t>(m.appdpi_x) >=
                               static_cast<uint32_t>(page->appdpi_x) &&
                           static_cast<uint32_t>(m.appdpi_y) >=
                               static_cast<uint32_t>(page->appdpi_y)) {
                    // The first mode at or above the request in both directions ends the search,
                    // and is taken only if no exact match came before. This relies on the list
                    // rising in resolution: for 600, the list 300, 1200 yields 1200.
                    if (k == -1)
                        chosen = &m;
                    break;
                } else if (k == -1) {
                    // Remembers the latest mode that falls short, so a request beyond the whole
                    // list ends with its last mode.
                    chosen = &m;
                }
            }
            page->quality_id = chosen->quality;
        }
    }

    // The mode section: nearest quality for this cartridge and paper, paper
    // modes winning ties; a borderless page skips modes that cannot do it.
    int best = 999;
    const char* chosen = nullptr;
    int c = 0, p = 0, q = 0;
    // Walks all sections and takes cartridge, paper and quality from the section name. A cartridge
    // or paper of -1 fits any.
    for (const char* s = d->first_section(); s; s = d->next_section()) {
        if (sc::strnicmp(s, "Mode", 4) != 0 || scan_mode(s, &c, &p, &q) != 0)
            continue;
        int32_t borderless = 1;
        read_int(d, "Borderless", &borderless);
        if (page->borderless == 1 && borderless == 0) {
            os_object->printlogfile("gjfile::complete_pageinfo: skipping %s", s);
            // The skipped mode was the one asked for, so the wanted quality moves up by one: if 2
            // cannot print borderless, the sections after it are measured against 3. The record
            // keeps the raised number.
            if (p == page->base_paper_id && q == page->quality_id)
                ++page->quality_id;
            continue;
        }
        if ((c != -1 && c != page->cartridge_id) || (p != -1 && p != page->base_paper_id))
            continue;
        int distance = abs(q - page->quality_id);
        // On equal distance a mode for this very paper replaces an earlier one. If 3 is wanted, a
        // general mode 2 gives way to a later paper mode 4, both being one step away.
        if (distance < best || (distance == best && p != -1)) {
            best = distance;
            chosen = s;
            // Only an exact mode for this paper ends the search; after an exact general mode a
            // paper mode may still follow.
            if (p != -1 && distance == 0)
                break;
        }
    }
    // Tells whether the quality was met exactly or a neighbouring one had to serve.
    page->exact_mode = best == 0;
    if (!chosen) {
        os_object->printerror(GJ_CP "section 'mode' not found");
        return ERR_NOT_FOUND;
    }
    // The walk may have gone on past the chosen section, so it is selected again for the reads
    // below.
    d->select_section(chosen);
    if (read_name(d, "Name", page->mode_name, sizeof page->mode_name) ||
        read_name(d, "Description", page->mode_description, sizeof page->mode_description) ||
        read_name(d, "Curves", page->curves, sizeof page->curves))
        return ERR_NOT_FOUND;
    // Unlike the three names above, a missing Weave does not fail the page.
    copy_text(page->weave, item_text(d, "Weave"), sizeof page->weave);
    if (read_param4(d, "Param", page->mode_param, GJ_CP "item 'mode/param' not found"))
        return ERR_NOT_FOUND;
    int32_t xy[2];
    int got = read_ints(d, "ApplicationDPI", xy, 2);
    if (got < 2) {
        // The number of values read picks the message: below 0 the item is absent, 0 means x is
        // missing, 1 means y is missing.
        os_object->printerror("%s", got < 0    ? GJ_CP "item 'mode/applicationdpi' not found"
                                    : got == 0 ? GJ_CP "param 'mode/xapplicationdpi' not found"
                                               : GJ_CP "param 'mode/yapplicationdpi' not found");
        return ERR_NOT_FOUND;
    }
    // The mode's resolution replaces the one the caller asked for.
    page->appdpi_x = xy[0];
    page->appdpi_y = xy[1];
    got = read_ints(d, "PrinterDPI", xy, 2);
    if (got < 2) {
        os_object->printerror("%s", got < 0    ? GJ_CP "item 'mode/printerdpi' not found"
                                    : got == 0 ? GJ_CP "param 'mode/xprinterdpi' not found"
                                               : GJ_CP "param 'mode/yprinterdpi' not found");
        return ERR_NOT_FOUND;
    }
    // The printer resolution is the default for colour and dithering, so it has to be stored
    // before the two optional items are read.
    page->printerdpi_x = page->colordpi_x = page->ditherdpi_x = xy[0];
    page->printerdpi_y = page->colordpi_y = page->ditherdpi_y = xy[1];
    // Both reads write two integers starting at the x field, so in pageinfo the y field must
    // directly follow x.
    read_ints(d, "PrinterColorDPI", &page->colordpi_x, 2);
    read_ints(d, "DitherDPI", &page->ditherdpi_x, 2);

    // The section is found by the base paper and not by paper_id, which may be the number of a
    // profile.
    if (select_numbered(d, "Paper", page->base_paper_id) != 0) {
        os_object->printerror(GJ_CP "section 'paper' not found");
        return ERR_NOT_FOUND;
    }
    if (read_name(d, "Name", page->paper_name, sizeof page->paper_name) ||
        read_name(d, "Match", page->match, sizeof page->match))
        return ERR_NOT_FOUND;
    // The match name is the default colour file. It must be in place before profile2paper receives
    // this field as its buffer further down.
    copy_text(page->colorfile, page->match, sizeof page->colorfile);
    if (read_param4(d, "Param", page->paper_param, GJ_CP "item 'paper/param' not found"))
        return ERR_NOT_FOUND;
    long value = 0;
    // Gamma and Saturation are required, and a failure passes on the code of getitemint itself.
    if ((result = d->getitemint("Gamma", &value)) != 0)
        return result;
    page->gamma = static_cast<int32_t>(value);
    if ((result = d->getitemint("Saturation", &value)) != 0)
        return result;
    page->saturation = static_cast<int32_t>(value);
    page->mixblack = 0;
    if (read_exact(d, "MixBlack", &page->mixblack, 1, nullptr,
                   GJ_CP "param 'paper/mixblack' not found"))
        return ERR_NOT_FOUND;
    profile2paper(page->paper_id, page->colorfile);

    // The ten settings are the sections SettingA to SettingJ. Names and parameters are emptied
    // first, so a setting the description lacks does not keep values from an earlier page.
    for (int i = 0; i < 10; ++i) {
        page->setting_name[i][0] = 0;
        page->choice_name[i][0] = 0;
        memset(page->choice_param[i], 0, sizeof page->choice_param[i]);
        char section[16];
        snprintf(section, sizeof section, "Setting%c", 'A' + i);
        if (d->select_section(section) != 0) {
            // For this one module a missing first setting is replaced by a built-in print
            // direction. The caller's choice decides the label and is passed on as the second
            // parameter: choice 2 gives "Bidirectional" and the values 1, 2.
            if (i == 0 && sc::stricmp(docinfo_copy_.module, "EPSON") == 0) {
                int choice = page->setting_choice[0];
                copy_text(page->setting_name[0], "Print Direction", 32);
                copy_text(page->choice_name[0],
                          choice == 1   ? "Unidirectional"
                          : choice == 2 ? "Bidirectional"
                                        : "Default",
                          32);
                page->choice_param[0][0] = 1;
                page->choice_param[0][1] = choice;
            }
            continue;
        }
        const char* name = item_text(d, "Name");
        if (!name) {
            os_object->printerror(GJ_CP "item 'setting/name' not found");
            return ERR_NOT_FOUND;
        }
        copy_text(page->setting_name[i], name, 32);
        char item[32];
        // The caller's number selects the item, so a choice of 2 reads "Choice2"; a number without
        // an item fails the page.
        snprintf(item, sizeof item, "Choice%d", page->setting_choice[i]);
        if (d->select_item(item) != 0) {
            os_object->printerror(GJ_CP "item 'setting/choice' not found");
            return ERR_NOT_FOUND;
        }
        // Four integers (read as every integer of the file), then the label.
        long value = 0;
        int v = 0;
        // After the fourth integer nothing more is read, because another next_param_int would move
        // past the label that next_param fetches below.
        for (int r = d->first_param_int(&value); r == 0 && v < 4;
             r = v < 4 ? d->next_param_int(&value) : 0)
            page->choice_param[i][v++] = static_cast<int32_t>(value);
        // With fewer than four integers the label is not looked for, and the choice is reported
        // like one without a name.
        const char* param = v == 4 ? d->next_param() : nullptr;
        if (!param) {
            os_object->printerror(GJ_CP "param 'setting/choice/name' not found");
            return ERR_NOT_FOUND;
        }
        copy_text(page->choice_name[i], param, 32);
    }
    // The copy is taken only from a complete record. After an earlier return it still holds the
    // previous page, while the caller's record may be partly filled.
    pageinfo_copy_ = *page;
    return 0;
}

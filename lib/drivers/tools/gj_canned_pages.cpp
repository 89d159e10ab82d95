// Build tool: prints every canned page of the package into the dump
// directory of a data tree. Usage: gj_canned_pages SHARE_DIR OUTPUT_DIR
// (SHARE_DIR holds the printer descriptions the pages are printed from).
#include <cstdio>
#include <string>

#include "drivers/canned_pages.h"
#include "foundation/os.h"
#include "foundation/safe_file.h"
#include "foundation/support.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: gj_canned_pages SHARE_DIR OUTPUT_DIR\n");
        return 2;
    }
    support_object = new support_class;
    os_object = new os_class;
    os_object->init("/nonexistent/system.cfg");
    os_object->set_share_path(argv[1]);
    // The driver's page log is of no use here; failures are reported below.
    FILE* log = fopen("/dev/null", "w");
    if (log)
        os_object->set_logstream(log);
    int status = 0;
    for (int i = 0; i < canned_page_count; i++) {
        const canned_page& page = canned_pages[i];
        std::string path = std::string(argv[2]) + "/" + page.dump_name + ".prn";
        std::string bytes;
        int rc = print_canned_page(page, bytes);
        if (rc == 0)
            rc = safe_write_file(path.c_str(), 0644, bytes);
        if (rc != 0) {
            fprintf(stderr, "gj_canned_pages: %s could not be printed (%d)\n", page.dump_name, rc);
            status = 1;
        }
    }
    delete os_object;
    delete support_object;
    if (log)
        fclose(log);
    return status;
}

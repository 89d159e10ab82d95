/*
 * Gives tests a private directory tree, small file helpers and a temporary cap on file size. The
 * root fixture builds a tree under a temp_dir, writes a system.cfg that points the program's paths
 * into it, and then creates the global support and os objects from that state. TearDown deletes
 * the objects first and the tree last.
 */
#include "test_env.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {
// Uses lstat so that a symbolic link is itself removed and its target left alone. The chmod lets
// the owner list and empty a directory whose permissions a test took away; rmdir needs it empty,
// so the children go first.
void remove_tree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0700);
        if (DIR* d = opendir(path.c_str())) {
            while (struct dirent* e = readdir(d)) {
                if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
                    continue;
                remove_tree(path + "/" + e->d_name);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// Merges into an existing target: mkdir on a present directory fails without harm and files of the
// same name are overwritten. Links and special files are skipped, and source modes are not carried
// over.
void copy_tree(const std::string& from, const std::string& to) {
    struct stat st;
    if (lstat(from.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        mkdir(to.c_str(), 0755);
        if (DIR* d = opendir(from.c_str())) {
            while (struct dirent* e = readdir(d)) {
                if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
                    continue;
                copy_tree(from + "/" + e->d_name, to + "/" + e->d_name);
            }
            closedir(d);
        }
    } else if (S_ISREG(st.st_mode)) {
        write_text_file(to, read_file(from));
    }
}
} // namespace

temp_dir::temp_dir(const char* prefix) {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
    chmod(path_.c_str(), 0755);
}

temp_dir::~temp_dir() {
    remove_tree(path_);
}

std::string temp_dir::file(const std::string& name) const {
    return path_ + "/" + name;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Returns -1 when the path does not exist. The mask keeps the set-ID and sticky bits along with
// the permissions, and a link is not followed.
int file_mode(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the process.
// Just the soft limit is lowered, so the destructor can raise it again without privileges. The
// limit holds for the whole process.
file_size_limit::file_size_limit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_limit_);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old_action_);
    struct rlimit small = old_limit_;
    small.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0)
        throw std::runtime_error("setrlimit failed");
}

file_size_limit::~file_size_limit() {
    // The limit goes back first, so the old signal action is not in force while the small limit
    // still applies.
    setrlimit(RLIMIT_FSIZE, &old_limit_);
    sigaction(SIGXFSZ, &old_action_, nullptr);
}

void gj_root_fixture::SetUp() {
    dir_ = new temp_dir("gjroot");
    // Parents come before their children, as mkdir makes one level at a time.
    const char* dirs[] = {"etc",      "share",       "spool",        "log",  "tmp",
                          "doc",      "bin",         "filters",      "cups", "cups/model",
                          "cups/ppd", "cups/filter", "cups/backend", "home"};
    for (const char* d : dirs)
        mkdir(path(d).c_str(), 0755);
    if (with_sample_data()) {
        copy_tree(GJ_SHARE_DATA_DIR, path("share"));
        // The canned pages that the build printed into the package data.
        copy_tree(GJ_GENERATED_DATA_DIR, path("share"));
    }
    std::string cfg;
    cfg += "GJ_CUPS=0\n";
    cfg += "GJFILE_PRINTCAP=" + path("etc/printcap") + "\n";
    cfg += "GJBIN_BROWSER=true\n";
    cfg += "GJPATH_CONFIG=" + path("etc") + "\n";
    cfg += "GJPATH_SHARE=" + path("share") + "\n";
    cfg += "GJPATH_SPOOL=" + path("spool") + "\n";
    cfg += "GJPATH_DOC=" + path("doc") + "\n";
    cfg += "GJPATH_BIN=" + path("bin") + "\n";
    cfg += "GJPATH_FILTERS=" + path("filters") + "\n";
    cfg += "GJPATH_LOG=" + path("log") + "\n";
    cfg += "GJPATH_TEMP=" + path("tmp") + "\n";
    cfg += "GJPATH_CUPSDRIVER=" + path("cups/model") + "\n";
    cfg += "GJPATH_CUPSSETTINGS=" + path("cups/ppd") + "\n";
    cfg += "GJPATH_CUPSFILTER=" + path("cups/filter") + "\n";
    cfg += "GJPATH_CUPSFILTER64=" + path("cups/filter64") + "\n";
    cfg += extra_system_cfg();
    // Written before os_object is created, because init below is given this path.
    write_text_file(path("etc/system.cfg"), cfg);

    support_object = new support_class;
    os_object = new os_class;
    os_object->init(path("etc/system.cfg").c_str());
    // The user's home lies inside the root too, so nothing reaches the real
    // home directory.
    os_object->set_home_path(path("home").c_str());
}

void gj_root_fixture::TearDown() {
    // Reverse order of SetUp; deleting dir_ removes the whole tree from disk.
    delete os_object;
    os_object = nullptr;
    delete support_object;
    support_object = nullptr;
    delete dir_;
    dir_ = nullptr;
}

std::string gj_root_fixture::log_text() const {
    // Call it before TearDown removes the tree; without a log file the text is empty.
    return read_file(path("log/glimmerjet.log"));
}

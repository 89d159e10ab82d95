// Test support shared by every test program: temporary directories and a
// private installation root whose system.cfg points every GJPATH_* inside it,
// so no test touches the real /etc, /var or a spooler.
#pragma once
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <string>

#include "foundation/os.h"
#include "foundation/support.h"

// A fresh directory under $TMPDIR (or /tmp), removed with all its contents.
class temp_dir {
  public:
    explicit temp_dir(const char* prefix = "gjtest");
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

  private:
    std::string path_;
};

// Test helpers for small files.
std::string read_file(const std::string& path);
void write_text_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);
int file_mode(const std::string& path); // permission bits, -1 when missing

// Limits the size of files this process writes (RLIMIT_FSIZE) while it
// lives, so a write fails half-way with EFBIG; SIGXFSZ is ignored meanwhile.
class file_size_limit {
  public:
    explicit file_size_limit(rlim_t bytes);
    ~file_size_limit();
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;

  private:
    struct rlimit old_limit_;
    struct sigaction old_action_;
};

// A private installation: creates root/{etc,share,spool,log,tmp,doc,bin,
// filters,cups/model,cups/ppd,cups/filter,cups/backend,home}, writes
// root/etc/system.cfg pointing inside the root (plus the extra lines given;
// GJPATH_CUPSFILTER64 names root/cups/filter64, which is not created, as on a
// system without a 64-bit filter directory), and creates support_object and os_object initialised
// from it. The share directory holds a copy of the project's sample package data when
// with_sample_data is set. Both objects are deleted again on teardown.
class gj_root_fixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Extra system.cfg lines (for example "GJ_CUPS=1\n"); called by SetUp.
    virtual std::string extra_system_cfg() const { return ""; }
    virtual bool with_sample_data() const { return false; }

    std::string root() const { return dir_->path(); }
    std::string path(const std::string& rel) const { return dir_->file(rel); }
    std::string log_text() const; // contents of the log file so far

    temp_dir* dir_ = nullptr;
};

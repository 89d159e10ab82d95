// The system and support objects for one benchmark, reading the sample data
// in place and logging into a temporary directory.
#pragma once
#include "common/test_env.h"
#include "foundation/os.h"
#include "foundation/support.h"

class bench_root {
  public:
    bench_root() : dir_("gjbench") {
        support_object = new support_class;
        os_object = new os_class;
        os_object->init(dir_.file("none.cfg").c_str());
        os_object->set_share_path(GJ_SHARE_DATA_DIR);
        os_object->set_log_path(dir_.path().c_str());
    }
    ~bench_root() {
        delete os_object;
        os_object = nullptr;
        delete support_object;
        support_object = nullptr;
    }
    bench_root(const bench_root&) = delete;
    bench_root& operator=(const bench_root&) = delete;
    const temp_dir& dir() const { return dir_; }

  private:
    temp_dir dir_;
};

// xgjsetup: the administrator's printer setup and queue manager.
#include "setup_state.h"

int main(int argc, char** argv) {
    return setup_main(argc, argv);
}

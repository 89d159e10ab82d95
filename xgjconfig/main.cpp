// xgjconfig: any user's driver settings and printer maintenance.
#include "config_main.h"

int main(int argc, char** argv) {
    return xgjconfig_main(argc, argv, nullptr);
}

#include "lib/run.h"

#include <shell/app.h>

// The program's entry: start-up lives in run.
int main(int argc, char** argv) {
    shell::set_process_args(argc, argv);
    korvel::run();
}

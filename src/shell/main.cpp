// quorvel: the desktop application.
#include "shell/run.h"

int main(int argc, char** argv) {
    return quorvel::shell::run(argc, argv);
}

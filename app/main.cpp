#include "app/program.h"

// The installed program reads nothing from its environment: it always runs
// with the default options.
int main(int argc, char** argv) {
    moltrabeckMain(argc, argv, RunOptions{});
}

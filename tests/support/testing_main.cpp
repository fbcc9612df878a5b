// The tool's test build: see testing_options.h.
#include <cstdlib>

#include "app/program.h"
#include "tests/support/testing_options.h"

int main(int argc, char** argv) {
    moltrabeckMain(argc, argv, testingOptions([](const char* name) { return std::getenv(name); }));
}

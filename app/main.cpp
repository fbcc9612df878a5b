#include "app/own_calls.h"
#include "app/run_flow.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    platformOpenStandardHandles();
    platformFailWritesPastSizeLimit();
    platformTuneAllocator();
    // A call with one of the program's own words is answered without an
    // import; any other is an import's, handled as it always was.
    if (const std::optional<int> answered = runOwnCall(argc, argv)) platformExit(*answered);
    platformExit(runMoltrabeck(argc, argv));
}

#include "app/program.h"

#include <optional>

#include "app/own_calls.h"
#include "app/run_flow.h"
#include "platform/platform.h"

void moltrabeckMain(int argc, char** argv, const RunOptions& options) {
    platformOpenStandardHandles();
    platformFailWritesPastSizeLimit();
    platformTuneAllocator();
    // A call with one of the program's own words is answered without an
    // import; any other is an import's, handled as it always was.
    if (const std::optional<int> answered = runOwnCall(argc, argv, options)) platformExit(*answered);
    platformExit(runMoltrabeck(argc, argv, options));
}

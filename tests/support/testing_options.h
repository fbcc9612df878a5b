// The tool's test build (moltrabeck-testing, and the tool linked with the
// recording canteen sink): the installed program's run, with the options
// that switches in its environment ask for. The installed program reads
// none of them. A switch is on when its variable is set to a non-empty
// value.
#pragma once

#include <functional>

#include "run/run_options.h"

// Batches go as multi-row INSERTs even where the server offers bulk
// execution, so that tests cover the path of older servers.
constexpr const char* kNoBulkSwitch = "MOLTRABECK_TEST_NO_BULK";
// Every batch goes by bulk execution where the server offers it, the small
// ones before the statement is prepared too, so that tests of small files
// cover bulk execution as well. The one above wins over it.
constexpr const char* kAllBulkSwitch = "MOLTRABECK_TEST_ALL_BULK";
// The plain plan, the reference every faster way is held against.
constexpr const char* kOneByOneSwitch = "MOLTRABECK_TEST_ONE_BY_ONE";
// A number of seconds from 1 to 59 shortens the session's lock wait, so
// that tests of locks held elsewhere end in seconds; any other value leaves
// it whole.
constexpr const char* kLockWaitSwitch = "MOLTRABECK_TEST_LOCK_WAIT";

constexpr const char* kTestSwitches[] = {kNoBulkSwitch, kAllBulkSwitch, kOneByOneSwitch, kLockWaitSwitch};

// The options of a run whose environment gives these values (nullptr for a
// variable that is not set).
RunOptions testingOptions(const std::function<const char*(const char* name)>& variable);

// Switches that tests set in the environment of the tool, to take a path
// the test server would not take on its own. A switch is on when its
// variable is set to a non-empty value.
#pragma once

// Batches go as multi-row INSERTs even where the server offers bulk
// execution, so that tests cover the path of older servers.
constexpr const char* kNoBulkSwitch = "MOLTRABECK_TEST_NO_BULK";

// Every batch goes by bulk execution where the server offers it, the small
// ones before the statement is prepared too, so that tests of small files
// cover bulk execution as well.
constexpr const char* kAllBulkSwitch = "MOLTRABECK_TEST_ALL_BULK";

// The plain plan, the reference every faster way is held against: one text
// INSERT per booking, sent as soon as it is added, no batch, no search for
// existing bookings and no lookup memo, so that every answer is the
// server's own.
constexpr const char* kOneByOneSwitch = "MOLTRABECK_TEST_ONE_BY_ONE";

bool testSwitchSet(const char* name);

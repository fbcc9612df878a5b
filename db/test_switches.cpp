/*
 * A switch is on when its variable exists and is not empty; even "0" turns it on.
 */
#include "db/test_switches.h"

#include <cstdlib>

bool testSwitchSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

/*
 * Turns environment switches into the RunOptions of the test build. A switch counts as on when it
 * is set to a non-empty value. NO_BULK wins over ALL_BULK. A lock-wait value is used only when it
 * is a whole decimal number from 1 up to, but not including, kSessionLockWaitSeconds.
 */
#include "tests/support/testing_options.h"

#include <cstdlib>

namespace {

bool switchOn(const char* value) {
    return value != nullptr && value[0] != '\0';
}

}  // namespace

RunOptions testingOptions(const std::function<const char*(const char* name)>& variable) {
    RunOptions options;
    if (switchOn(variable(kOneByOneSwitch))) options.plan = ImportPlan::Reference;
    if (switchOn(variable(kNoBulkSwitch))) {
        options.bulk = BulkUse::Never;
    } else if (switchOn(variable(kAllBulkSwitch))) {
        options.bulk = BulkUse::Always;
    }
    if (const char* text = variable(kLockWaitSwitch); switchOn(text)) {
        char* end = nullptr;
        const long seconds = std::strtol(text, &end, 10);
        // Requiring *end == '\0' turns down trailing text such as "5s"; any value turned down
        // keeps the default.
        if (*end == '\0' && seconds >= 1 && seconds < static_cast<long>(kSessionLockWaitSeconds)) {
            options.lockWaitSeconds = static_cast<unsigned int>(seconds);
        }
    }
    return options;
}

/*
 * Table-driven check of testingOptions. Each case gives an environment map together with the plan,
 * bulk use and lock wait it should produce. The lookup lambda answers nullptr for names missing
 * from the map, as getenv does for unset variables. Each expectation prints the case's
 * environment, so a failure names its case.
 */
#include "tests/support/testing_options.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// One environment and the options it should produce; the empty environment expects Batched,
// AsServerOffers and 60 seconds.
struct Case {
    std::map<std::string, std::string> env;
    ImportPlan plan;
    BulkUse bulk;
    unsigned int lockWaitSeconds;
};

// A switch read wrongly would make a whole label of tests run the shipped
// path while claiming another.
TEST(TestingOptions, SwitchesBecomeTheRunsOptions) {
    // The lock-wait rows test both limits: "1" and "59" are taken, while "60", "0", "-5", "5s" and
    // "many" all leave 60.
    const Case cases[] = {
        {{}, ImportPlan::Batched, BulkUse::AsServerOffers, 60},
        {{{kOneByOneSwitch, "1"}}, ImportPlan::Reference, BulkUse::AsServerOffers, 60},
        {{{kOneByOneSwitch, ""}, {kNoBulkSwitch, ""}, {kAllBulkSwitch, ""}},
         ImportPlan::Batched,
         BulkUse::AsServerOffers,
         60},
        {{{kNoBulkSwitch, "1"}}, ImportPlan::Batched, BulkUse::Never, 60},
        {{{kAllBulkSwitch, "yes"}}, ImportPlan::Batched, BulkUse::Always, 60},
        {{{kNoBulkSwitch, "1"}, {kAllBulkSwitch, "1"}}, ImportPlan::Batched, BulkUse::Never, 60},
        {{{kLockWaitSwitch, "5"}}, ImportPlan::Batched, BulkUse::AsServerOffers, 5},
        {{{kLockWaitSwitch, "1"}}, ImportPlan::Batched, BulkUse::AsServerOffers, 1},
        {{{kLockWaitSwitch, "59"}}, ImportPlan::Batched, BulkUse::AsServerOffers, 59},
        {{{kLockWaitSwitch, "60"}}, ImportPlan::Batched, BulkUse::AsServerOffers, 60},
        {{{kLockWaitSwitch, "0"}}, ImportPlan::Batched, BulkUse::AsServerOffers, 60},
        {{{kLockWaitSwitch, "-5"}}, ImportPlan::Batched, BulkUse::AsServerOffers, 60},
        {{{kLockWaitSwitch, "5s"}}, ImportPlan::Batched, BulkUse::AsServerOffers, 60},
        {{{kLockWaitSwitch, "many"}}, ImportPlan::Batched, BulkUse::AsServerOffers, 60},
    };
    for (const Case& c : cases) {
        const RunOptions options = testingOptions([&](const char* name) -> const char* {
            const auto found = c.env.find(name);
            // The returned pointer points into the map entry, which outlives the call to
            // testingOptions.
            return found == c.env.end() ? nullptr : found->second.c_str();
        });
        std::string described;
        // std::map iterates in name order, so the label of a case is always the same.
        for (const auto& [name, value] : c.env) described += name + "=" + value + " ";
        EXPECT_EQ(options.plan, c.plan) << described;
        EXPECT_EQ(options.bulk, c.bulk) << described;
        EXPECT_EQ(options.lockWaitSeconds, c.lockWaitSeconds) << described;
    }
}

}  // namespace

#include "run/exit_class.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Case {
    RunEnd end;
    int code;
    const char* expected;
};

// One row per way a run can end; where one code has several causes, each
// cause has its row.
const Case kCases[] = {
    {RunEnd::Imported, 0, "done"},
    {RunEnd::OnlyWhiteSpace, 0, "done"},
    {RunEnd::UnknownType, 0, "not_imported"},  // a file with content
    {RunEnd::UnknownType, 1, "not_imported"},  // an empty file
    {RunEnd::FileTooShort, 0, "not_imported"},
    {RunEnd::WrongRecordLength, -1, "set_aside"},
    {RunEnd::StatementTooLong, 1, "set_aside"},
    {RunEnd::NoMemory, 1, "retry"},
    {RunEnd::ArgumentError, 98, "set_aside"},
    {RunEnd::SettingsFaulty, 97, "set_aside"},
    {RunEnd::SourceMissing, 90, "set_aside"},
    {RunEnd::CheckImpossible, 96, "set_aside"},
    // The connection: the server's state, or the site's settings.
    {RunEnd::ConnectFailed, 2002, "retry"},
    {RunEnd::ConnectFailed, 2003, "retry"},
    {RunEnd::ConnectFailed, 1040, "retry"},
    {RunEnd::ConnectFailed, 1203, "retry"},
    {RunEnd::ConnectFailed, 1045, "set_aside"},
    {RunEnd::ConnectFailed, 1049, "set_aside"},
    {RunEnd::ConnectFailed, 2026, "set_aside"},
    // The import: a refused value stays refused; the server's troubles pass.
    {RunEnd::Imported, 1406, "set_aside"},
    {RunEnd::Imported, 1366, "set_aside"},
    {RunEnd::Imported, 1452, "set_aside"},
    {RunEnd::Imported, 1280, "set_aside"},
    {RunEnd::Imported, 2006, "retry"},
    {RunEnd::Imported, 2013, "retry"},
    {RunEnd::Imported, 1205, "retry"},
    {RunEnd::Imported, 1213, "retry"},
    {RunEnd::Imported, 1290, "retry"},
    {RunEnd::Imported, 1792, "retry"},
    {RunEnd::Imported, -1, "retry"},
};

TEST(ExitClass, EveryWayARunEndsHasItsClass) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(exitClassName(classifyExit(c.end, c.code)), c.expected);
    }
}

TEST(ExitClass, NamesAreTheJournalsWords) {
    EXPECT_STREQ(exitClassName(ExitClass::Done), "done");
    EXPECT_STREQ(exitClassName(ExitClass::Retry), "retry");
    EXPECT_STREQ(exitClassName(ExitClass::SetAside), "set_aside");
    EXPECT_STREQ(exitClassName(ExitClass::NotImported), "not_imported");
}

}  // namespace

// Master-data lookups that complete a booking before it is inserted.
#include "db/lookups.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/decimal.h"
#include "booking/buchungssatz.h"
#include "db/db_session.h"
#include "db/lookup_memo.h"

namespace {

// A terminal name escaped for the statement. The longest name any caller
// passes is a record's BewTID; a longer one ends the run like an oversized
// statement (sqlEscape).
struct EscapedTerminal {
    char text[2 * (widths::kBewTID - 1) + 1];

    explicit EscapedTerminal(const char* terminal) { sqlEscape(terminal, text, sizeof text); }
};

// Each lookup's number in the memo's keys.
enum Lookup : int { kKidKst = 1, kTtaFcd, kTtaAps, kZlsKst };

// The first row of a lookup: remembered from an earlier lookup with the same
// key, where a memo is given, or asked now with the statement its caller
// builds into sqlBuffer. A result is released whatever happens, so the next
// statement can follow at once.
class FirstRow {
public:
    FirstRow(const LookupKey& key, LookupMemo* memo)
        : key_(key), memo_(memo), answered_(memo != nullptr && memo->find(key, answer_)) {}
    ~FirstRow() {
        if (query_.result != nullptr) dbFreeResult(query_);
    }
    FirstRow(const FirstRow&) = delete;
    FirstRow& operator=(const FirstRow&) = delete;

    // Whether the statement must still be built into sqlBuffer and asked.
    bool unanswered() const { return !answered_; }
    void ask() {
        query_.statement = sqlBuffer;
        answer_.status = dbExecute(query_);
        MYSQL_ROW row = nullptr;
        if (answer_.status == 0) answer_.status = dbFetchRow(query_, &row);
        if (answer_.status == 0) answer_.column = row[0];
        answered_ = true;
        if (memo_ == nullptr || (answer_.status != 0 && answer_.status != kNoRow)) return;
        memo_->remember(key_, answer_);
    }

    int status() const { return answer_.status; }
    // The first column of the row, or nullptr for SQL NULL. Only for status 0.
    const char* firstColumn() const { return answer_.column; }

private:
    const LookupKey key_;
    LookupMemo* const memo_;
    DbQuery query_;
    LookupAnswer answer_{};
    bool answered_;
};

// A cost centre longer than the caller's buffer is cut to what it holds.
void copyCostCentre(const char* value, char* costCentre) {
    std::size_t length = std::strlen(value);
    if (length > widths::kCostCentre - 1) length = widths::kCostCentre - 1;
    std::memcpy(costCentre, value, length);
    costCentre[length] = '\0';
}

}  // namespace

int getKidKst(std::int32_t number, char* costCentre, const char* terminal, LookupMemo* memo) {
    FirstRow row({kKidKst, terminal, number}, memo);
    if (row.unanswered()) {
        sqlFormat(
            "SELECT  KidKst   FROM  Korbanix.Kbx120Kid, Korbanix.Kbx1140Trm  WHERE  TrmNam = '%s'    "
            "AND  KidNum = %ld    AND  KidMnd = TrmMnd    AND  KidLiz = TrmLiz",
            EscapedTerminal(terminal).text, static_cast<long>(number));
        row.ask();
    }
    if (row.status() == 0 && row.firstColumn() != nullptr) copyCostCentre(row.firstColumn(), costCentre);
    return row.status();
}

int getTtaFcd(Buchungssatz& record, std::int32_t functionKey, LookupMemo* memo) {
    char terminal[widths::kBewTID];
    setField(terminal, record.BewTID);
    FirstRow row({kTtaFcd, terminal, functionKey}, memo);
    if (row.unanswered()) {
        sqlFormat(
            "SELECT  TtaFcd   FROM  Korbanix.Kbx112Tta, Korbanix.Kbx1140Trm  WHERE  TrmNam = '%s'    "
            "AND  ((TrmSta <> 4 AND TrmSta <> 8) OR TrmSta is null)    AND  TtaNum = TrmTas    "
            "AND  TtaMnd = TrmMnd    AND  TtaAps = %ld",
            EscapedTerminal(terminal).text, static_cast<long>(functionKey));
        row.ask();
    }
    if (row.status() == 0 && row.firstColumn() != nullptr) {
        // The booking type is at most three characters, a shorter one
        // padded with NUL bytes.
        std::strncpy(record.BewArt, row.firstColumn(), widths::kBewArt - 1);
        record.BewArt[widths::kBewArt - 1] = '\0';
    }
    return row.status();
}

int getTtaAps(const char* terminal, std::int32_t& functionKey, LookupMemo* memo) {
    FirstRow row({kTtaAps, terminal, 0}, memo);
    if (row.unanswered()) {
        sqlFormat(
            "SELECT  TtaAps   FROM  Korbanix.Kbx112Tta, Korbanix.Kbx1140Trm  WHERE  TrmNam = '%s'    "
            "AND  ((TrmSta <> 4 AND TrmSta <> 8) OR TrmSta is null)    AND  TtaNum = TrmTas    "
            "AND  TtaMnd = TrmMnd    AND  TtaDnc = 3",
            EscapedTerminal(terminal).text);
        row.ask();
    }
    if (row.status() == 0) {
        functionKey = kNoFunctionKey;
        if (row.firstColumn() != nullptr) functionKey = readDecimal(row.firstColumn());
    }
    return row.status();
}

int getZlsKst(const char* terminal, std::int32_t reader, char* costCentre, LookupMemo* memo) {
    FirstRow row({kZlsKst, terminal, reader}, memo);
    if (row.unanswered()) {
        sqlFormat("SELECT  ZlsKst   FROM  Korbanix.Kbx401Zls  WHERE  ZlsTrm = '%s'    AND  ZlsLes = %ld",
                  EscapedTerminal(terminal).text, static_cast<long>(reader));
        row.ask();
    }
    if (row.status() == 0 && row.firstColumn() != nullptr) copyCostCentre(row.firstColumn(), costCentre);
    return row.status();
}

int rememberZlsKstOfReaders(const char* terminal, std::int32_t lastReader, LookupMemo& memo) {
    // getZlsKst's SELECT for each reader, behind one another: each one is
    // planned on its own, as it would be alone, and UNION ALL hands on its
    // rows in order, so that a reader's first row here is the first row of
    // its own statement.
    constexpr const char* kBranch =
        "%sSELECT  %ld, ZlsKst   FROM  Korbanix.Kbx401Zls  WHERE  ZlsTrm = '%s'    AND  ZlsLes = %ld";
    constexpr std::int32_t kMostReaders = 64;
    constexpr std::size_t kBranchBytes = 128 + sizeof(EscapedTerminal::text);
    if (lastReader < 1 || lastReader > kMostReaders) return -1;
    const std::size_t size = kBranchBytes * static_cast<std::size_t>(lastReader);
    const std::unique_ptr<char[]> statement(new (std::nothrow) char[size]);
    if (!statement) return -1;
    const EscapedTerminal escaped(terminal);
    std::size_t used = 0;
    for (std::int32_t reader = 1; reader <= lastReader; ++reader) {
        const int length = std::snprintf(statement.get() + used, size - used, kBranch, reader == 1 ? "" : " UNION ALL ",
                                         static_cast<long>(reader), escaped.text, static_cast<long>(reader));
        if (length < 0 || static_cast<std::size_t>(length) >= size - used) return -1;
        used += static_cast<std::size_t>(length);
    }

    DbQuery query;
    query.statement = statement.get();
    const int status = dbExecute(query);
    if (status != 0) {
        if (query.result != nullptr) dbFreeResult(query);
        return query.error != 0 ? query.error : status;
    }
    bool answered[kMostReaders + 1] = {};
    MYSQL_ROW row = nullptr;
    while (dbFetchRow(query, &row) == 0) {
        const long reader = row[0] != nullptr ? std::strtol(row[0], nullptr, 10) : 0;
        if (reader < 1 || reader > lastReader || answered[reader]) continue;
        answered[reader] = true;
        memo.remember({kZlsKst, terminal, static_cast<std::int32_t>(reader)}, {0, row[1]});
    }
    dbFreeResult(query);
    for (std::int32_t reader = 1; reader <= lastReader; ++reader) {
        if (!answered[reader]) memo.remember({kZlsKst, terminal, reader}, {kNoRow, nullptr});
    }
    return 0;
}

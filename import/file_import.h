// One file's import the way the installed program runs it: bookings wait
// in a batch for the server while the importer reads on. The rule that
// keeps the output in file order follows from who writes: every line of an
// import goes through this object, which first sends the waiting bookings
// and writes their reports. Nothing below it calls back up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "booking/buchungssatz.h"
#include "db/booking_batch.h"
#include "db/lookup_memo.h"
#include "db/server_facts.h"
#include "db/server_statements.h"
#include "import/booking_import.h"
#include "import/master_data_gaps.h"
#include "run/run_metrics.h"
#include "run/run_options.h"

class FileImport final : public BookingImport {
public:
    // The options' bulk use decides how batches travel.
    explicit FileImport(ImportMode mode = ImportMode::Import, const RunOptions& options = RunOptions{});
    ~FileImport() override;
    bool ready() const override;

    // The booking may wait in the batch; its report comes when the batch is
    // sent.
    void insert(const Buchungssatz& record, const BookingTexts& texts, const char* consolePrefix) override;
    // After a connection lost in the last batch, says that the import
    // stopped.
    int finish() override;

    bool mustStop() override;
    // The bookings that waited behind the one that met it are counted with
    // those left in the file.
    void reportStopped(long bookingsLeft) override;
    bool stopped() const override { return stopReported_; }

    // nullptr where the server's answer could change within the transaction,
    // so that every lookup asks.
    LookupMemo* memo() override;
    // Asked on the first booking or lookup.
    const ServerFacts& server() override;

private:
    struct Report;
    struct ReportLines;

    void readFacts(FactsScope scope);

    void sendWaiting() override;
    void report(const Report& report, int status, ReportLines& lines);

    // The statements the batch is sent with, and the batch.
    ServerStatements statements_;
    BookingBatch batch_{statements_};
    // The report of each waiting booking, at its index in the batch, and
    // the log lines of a batch's reports on their way to the log.
    std::unique_ptr<Report[]> reports_;
    std::unique_ptr<ReportLines> lines_;
    LookupMemo memo_;
    ServerFacts facts_;
    bool factsRead_ = false;
    int firstFailure_ = 0;
    // Why the import must end early, and whether it said so. Once it must,
    // nothing is sent: bookings are only counted.
    ImportStop stop_ = ImportStop::None;
    bool stopReported_ = false;
    long waitingNotAttempted_ = 0;
    // Whether this run's lookups use the memo, decided at its first lookup.
    // Off where the server's answers could change within the transaction,
    // and from a lost transaction on, whose view the memo's answers were
    // read in.
    enum class MemoUse { Undecided, On, Off };
    MemoUse memoUse_ = MemoUse::Undecided;
};

// The one owner of one file's import. The run flow creates it once the
// connection stands and hands it to the importer of the file's type; the
// importer hands it every booking and every line it writes.
//
// Bookings wait in a batch for the server while the importer reads on. The
// rule that keeps the output in file order follows from who writes: every
// line of an import goes through this object, which first sends the waiting
// bookings and writes their reports. Nothing below it calls back up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "booking/buchungssatz.h"
#include "db/booking_batch.h"
#include "db/lookup_memo.h"
#include "db/server_facts.h"
#include "db/server_statements.h"
#include "import/master_data_gaps.h"
#include "run/exit_class.h"
#include "run/run_journal.h"
#include "run/run_metrics.h"

// The values a booking's report names; the dta importer passes its fields as
// split, the fixed-width importers the record's values.
struct BookingTexts {
    const char* id;
    const char* terminal;
    const char* date;
    const char* time;
    const char* art;
};

// The cost-centre number the master data assigns to each reader of the
// run's terminal: entry k-1 for reader k, empty when it assigns none.
struct ReaderTable {
    static constexpr int kReaders = 32;
    char entries[kReaders][widths::kCostCentre];
    // Whether the entries were built from answers of the memo's transaction
    // alone, so that building them again would give the same entries.
    bool kept = false;
    int lastStatus = 0;  // what the last load returned
};

// An import keeps what it inserts; a check of the file does the same
// inserts in a transaction the run rolls back, and says on the console what
// the import would keep.
enum class ImportMode { Import, Check };

class FileImport {
public:
    explicit FileImport(ImportMode mode = ImportMode::Import);
    ~FileImport();
    FileImport(const FileImport&) = delete;
    FileImport& operator=(const FileImport&) = delete;
    // False when its buffers could not be had; nothing may be imported then.
    bool ready() const;

    // --- Bookings -------------------------------------------------------
    // Inserts a booking and reports what became of it: a duplicate gives two
    // log lines and, in debug mode, a console line; any other failure two
    // log lines and a console line (led by consolePrefix) in every mode. The
    // booking may wait in the batch; its report comes before any later line
    // of the import, in the order of the bookings. A check also shows every
    // duplicate, and every inserted booking that went without master data
    // (noteMissing) with what it missed.
    void insert(const Buchungssatz& record, const BookingTexts& texts, const char* consolePrefix);
    // The same for a fixed-width booking, whose report names its values.
    void insertFixedWidth(const Buchungssatz& record, const char* consolePrefix);

    // Sends what waits and reports it; after a connection lost in the last
    // batch, says that the import stopped. Returns the status of the first
    // failed insert other than a duplicate (0 when there was none). The run
    // commits after it.
    int finish();

    // --- Every other line of the import ---------------------------------
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void logLine(const char* text);
    void console(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // --- The end of an import before the end of its file ----------------
    // Whether the import must stop: a statement found the connection gone,
    // or a booking waited a whole lock wait in vain. Nothing can succeed any
    // more (or it would wait as long again for each booking), and a failure
    // report per remaining booking would only push the one telling failure
    // out of the log. After a lock wait nothing of the run is kept, so that
    // a run after the lock's release imports the whole file.
    bool mustStop();
    // Says why, in the log and on the console, with the number of bookings
    // left in the file and those that waited behind the one that met it.
    void reportStopped(long bookingsLeft);
    // Whether the import ended early and said so.
    bool stopped() const { return stopReported_; }

    // --- A file refused as a whole ------------------------------------------
    // The importer found the file no booking file of its type (too short,
    // no whole number of records); the run's class follows from it.
    void refuseFile(RunEnd why);
    RunEnd fileRefused() const { return fileRefused_; }

    // The log's words for what ended the import's part of the run: its
    // first refused booking (both report lines joined), the file's refusal
    // (the line logged just before it) or the early stop; empty when none.
    const char* failureText() const { return failureText_; }

    // --- Master data ------------------------------------------------------
    // The booking being completed went without this master data. Counted
    // for the booking inserted next, once it is in; a booking handed to the
    // canteen instead leaves no row and is not counted.
    void noteMissing(MissingMasterData kind) { pendingMissing_ |= missingBit(kind); }
    // The memo the lookups of this import use; nullptr where the server's
    // answer could change within the transaction, so that every lookup asks.
    LookupMemo* memo();
    ReaderTable& readers() { return readers_; }

    // What the server does with the import's statements, asked once (on the
    // first booking or lookup); the master-data tables' part only by a run
    // that looks master data up.
    const ServerFacts& server();

    // --- Counts -----------------------------------------------------------
    void countFaulty() { ++counts_.faulty; }
    void countCanteen() {
        ++counts_.canteen;
        pendingMissing_ = 0;
    }
    const RunCounts& counts() const { return counts_; }

    // --- The kind of run ----------------------------------------------------
    // A check hands nothing to the canteen: the sink's refusal cannot be
    // known without handing a booking over, and a booking once handed over
    // is not taken back with the transaction.
    bool checkOnly() const { return mode_ == ImportMode::Check; }

private:
    struct Report;
    struct ReportLines;

    void readFacts(FactsScope scope);
    // The first note stands (failureText).
    void noteFailureText(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void sendWaiting();
    void report(const Report& report, int status, ReportLines& lines);

    const ImportMode mode_;
    // The statements the batch is sent with, and the batch.
    ServerStatements statements_;
    BookingBatch batch_{statements_};
    // The report of each waiting booking, at its index in the batch, and
    // the log lines of a batch's reports on their way to the log.
    std::unique_ptr<Report[]> reports_;
    std::unique_ptr<ReportLines> lines_;
    LookupMemo memo_;
    ReaderTable readers_;
    RunCounts counts_;
    // What the booking being completed went without (bits of
    // MissingMasterData); taken by its insert.
    unsigned pendingMissing_ = 0;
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
    // in the reference run, which asks every lookup, and from a lost
    // transaction on, whose view the memo's answers were read in.
    enum class MemoUse { Undecided, On, Off };
    MemoUse memoUse_ = MemoUse::Undecided;
    RunEnd fileRefused_ = RunEnd::Imported;
    char failureText_[widths::kFirstFailure] = {};
};

#include "import/file_import.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "db/db_session.h"
#include "run/console.h"
#include "run/run_log.h"
#include "run/run_state.h"

// What a waiting booking's report names: its console prefix and the texts
// of its values, each with its NUL.
struct FileImport::Report {
    // A dta line holds at most 498 characters for all its fields together,
    // a fixed-width record far fewer.
    static constexpr std::size_t kTextBytes = widths::kLineBuffer + 32;
    static constexpr int kTexts = 5;

    char prefix[4];
    unsigned missing;  // the master data it went without
    char texts[kTextBytes];
    std::uint16_t offset[kTexts];  // id, terminal, date, time, art

    const char* text(int index) const { return texts + offset[index]; }

    void fill(const BookingTexts& values, const char* consolePrefix, unsigned missingMasterData) {
        setField(prefix, consolePrefix);
        missing = missingMasterData;
        const char* const parts[kTexts] = {values.id, values.terminal, values.date, values.time, values.art};
        std::size_t used = 0;
        for (int i = 0; i < kTexts; ++i) {
            // Room for the NULs of the texts still to come; a text that would
            // not fit is cut (the importers' texts always fit).
            const std::size_t room = sizeof texts - used - static_cast<std::size_t>(kTexts - 1 - i);
            std::size_t length = std::strlen(parts[i]);
            if (length > room - 1) length = room - 1;
            std::memcpy(texts + used, parts[i], length);
            texts[used + length] = '\0';
            offset[i] = static_cast<std::uint16_t>(used);
            used += length + 1;
        }
    }
};

// The log lines of one batch's reports, so that they reach the log in one
// locked append (the log still rotates after the line that crosses its
// threshold), and their console lines, printed after it.
struct FileImport::ReportLines {
    // A line is at most its report's texts and its words. The lines of a
    // batch's reports are a few dozen bytes each, so most batches go to the
    // log in one append; a batch of long lines in two or more.
    static constexpr std::size_t kLineBytes = Report::kTextBytes + 128;
    static constexpr std::size_t kBytes = 128 * 1024;
    static constexpr int kLines = 2 * BookingBatch::kMaxRows;

    // The counts first: a run touches the pages of the arrays it fills and
    // no more.
    std::size_t used = 0;
    int count = 0;
    int consoleCount = 0;
    char text[kBytes];
    const char* line[kLines];
    struct Console {
        int report;  // index into the batch
        int status;
    } console[BookingBatch::kMaxRows];

    // Makes room for the lines of one report, which must go in one append:
    // what was gathered goes first when they might not fit.
    void makeRoom(int lines) {
        if (sizeof text - used < static_cast<std::size_t>(lines) * kLineBytes || count + lines > kLines) send();
    }

    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text + used, kLineBytes, format, args);
        va_end(args);
        line[count++] = text + used;
        used += std::strlen(text + used) + 1;
    }

    // The gathered lines in one locked append.
    void send() {
        writeLogLines(logFilePath, line, static_cast<std::size_t>(count));
        count = 0;
        used = 0;
    }
};

FileImport::FileImport(ImportMode mode, const RunOptions& options)
    : BookingImport(mode),
      statements_(options.bulk),
      reports_(new (std::nothrow) Report[BookingBatch::kMaxRows]),
      lines_(new (std::nothrow) ReportLines) {}

FileImport::~FileImport() = default;

bool FileImport::ready() const {
    return reports_ && lines_ && statements_.ready() && batch_.ready();
}

const ServerFacts& FileImport::server() {
    if (!factsRead_) readFacts(FactsScope::BookingsTable);
    return facts_;
}

void FileImport::readFacts(FactsScope scope) {
    factsRead_ = true;
    facts_ = readServerFacts(scope);
    batch_.configure(facts_);
}

LookupMemo* FileImport::memo() {
    // The first lookup asks for the master-data tables too; a run whose
    // first bookings needed none asks for them now.
    if (!factsRead_) readFacts(FactsScope::WithMasterData);
    if (memoUse_ == MemoUse::Undecided) {
        readMasterDataFacts(facts_);
        // Decided once: the memo is asked for on every lookup of the run.
        memoUse_ = facts_.allowLookupMemo() ? MemoUse::On : MemoUse::Off;
    }
    if (memoUse_ == MemoUse::Off) return nullptr;
    // A transaction rolled back by the server (a deadlock) ends the view its
    // answers were read in: from then on every lookup asks.
    if (dbTransactionLost()) {
        memoUse_ = MemoUse::Off;
        memo_.clear();
        readers_.kept = false;
        return nullptr;
    }
    return &memo_;
}

void FileImport::insert(const Buchungssatz& record, const BookingTexts& texts, const char* consolePrefix) {
    const unsigned missing = takeMissing();
    server();
    if (stop_ == ImportStop::None && !batch_.hasRoomFor(record)) sendWaiting();
    // Sending the ones before it may have ended the import: this booking is
    // then not sent either.
    if (stop_ != ImportStop::None) {
        ++waitingNotAttempted_;
        return;
    }
    const int index = batch_.add(record);
    reports_[index].fill(texts, consolePrefix, missing);
    if (batch_.due()) sendWaiting();
}

void FileImport::sendWaiting() {
    const int count = batch_.count();
    if (count == 0) return;
    const BatchOutcome outcome = batch_.send();
    const int told = outcome.told;
    ReportLines& lines = *lines_;
    lines.count = 0;
    lines.used = 0;
    lines.consoleCount = 0;
    for (int i = 0; i < told; ++i) {
        const int status = batch_.status(i);
        report(reports_[i], status, lines);
        const bool shownIncomplete = checkOnly() && status == 0 && reports_[i].missing != 0;
        if (status != 0 || shownIncomplete) lines.console[lines.consoleCount++] = {i, status};
    }
    lines.send();
    // The console follows once the log is free again, so that a caller that
    // does not read it never holds the log.
    for (int i = 0; i < lines.consoleCount; ++i) {
        const Report& report = reports_[lines.console[i].report];
        const int status = lines.console[i].status;
        if (status == 0) {
            char missing[128];
            formatMissingMasterData(report.missing, missing, sizeof missing);
            consolePrintf("%sID %s: Stammdaten unvollstaendig: %s\n", report.prefix, report.text(0), missing);
        } else if (status == kDuplicateRow) {
            if (debugMode || checkOnly()) consolePrintf("   ID %s: Buchungssatz existiert bereits\n", report.text(0));
        } else {
            consolePrintf("%sID %s: Insert-Fehler: %d\n", report.prefix, report.text(0), status);
        }
    }
    if (outcome.stop == ImportStop::None) return;
    stop_ = outcome.stop;
    // After a lock wait nothing of the run is kept, so that a run after the
    // lock's release imports the whole file.
    if (stop_ == ImportStop::LockWait) dbGiveUpTransaction(kLockWaitTimeout);
    // The bookings that waited behind the one that ended the import were
    // never sent.
    waitingNotAttempted_ += count - told;
}

void FileImport::report(const Report& report, int status, ReportLines& lines) {
    countBooking(status, report.missing);
    if (status == 0) return;
    lines.makeRoom(2);
    if (status == kDuplicateRow) {
        lines.add("ID %s: Buchungssatz existiert bereits", report.text(0));
    } else {
        if (firstFailure_ == 0) {
            firstFailure_ = status;
            noteFailureText("Insert-Fehler: %d, ID: %s, Terminal: %s, Datum: %s, Uhrzeit: %s, Art: %s", status,
                            report.text(0), report.text(1), report.text(2), report.text(3), report.text(4));
        }
        lines.add("\nInsert-Fehler: %d", status);
    }
    lines.add("ID: %s, Terminal: %s, Datum: %s, Uhrzeit: %s, Art: %s", report.text(0), report.text(1), report.text(2),
              report.text(3), report.text(4));
}

int FileImport::finish() {
    sendWaiting();
    // A connection lost in the last batch stops the import like any other.
    if (mustStop() && !stopReported_) reportStopped(0);
    return firstFailure_;
}

bool FileImport::mustStop() {
    // A lookup may have found the connection gone before any booking did.
    if (stop_ == ImportStop::None && dbConnectionLost()) stop_ = ImportStop::LostConnection;
    return stop_ != ImportStop::None;
}

void FileImport::reportStopped(long bookingsLeft) {
    // The booking that ended the import is told first.
    sendWaiting();
    if (stop_ == ImportStop::None) stop_ = ImportStop::LostConnection;
    bookingsLeft += waitingNotAttempted_;
    waitingNotAttempted_ = 0;
    counts_.notAttempted += bookingsLeft;
    stopReported_ = true;
    const char* why = stop_ == ImportStop::LockWait ? "Sperrwartezeit ueberschritten" : "Datenbankverbindung verloren";
    log("%s: %ld weitere Buchungssaetze nicht eingelesen", why, bookingsLeft);
    noteFailureText("%s", logMessage);
    console("%s: %ld weitere Buchungssaetze nicht eingelesen\n", why, bookingsLeft);
}

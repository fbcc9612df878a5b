#include "import/reference_import.h"

#include <cstdio>

#include "db/db_session.h"
#include "db/insert_bewegung.h"
#include "run/console.h"
#include "run/run_log.h"
#include "run/run_state.h"

namespace {

// A report line names at most its booking's texts, which a source line
// bounds, and its words.
constexpr std::size_t kReportLineBytes = 5 * widths::kLineBuffer + 128;

}  // namespace

void ReferenceImport::insert(const Buchungssatz& record, const BookingTexts& texts, const char* consolePrefix) {
    const unsigned missing = takeMissing();
    if (stop_ != Stop::None) {
        ++notAttempted_;
        return;
    }
    const int status = insertBewegung(record);
    countBooking(status, missing);
    if (status != 0 && status != kDuplicateRow && firstFailure_ == 0) {
        firstFailure_ = status;
        noteFailureText("Insert-Fehler: %d, ID: %s, Terminal: %s, Datum: %s, Uhrzeit: %s, Art: %s", status, texts.id,
                        texts.terminal, texts.date, texts.time, texts.art);
    }
    report(status, missing, texts, consolePrefix);
    if (dbMeansLostConnection(status)) {
        stop_ = Stop::LostConnection;
    } else if (status == kLockWaitTimeout) {
        // Nothing of the run is kept, so that a run after the lock's release
        // imports the whole file.
        stop_ = Stop::LockWait;
        dbGiveUpTransaction(kLockWaitTimeout);
    }
}

void ReferenceImport::report(int status, unsigned missing, const BookingTexts& texts, const char* consolePrefix) {
    if (status != 0) {
        // Both lines in one locked append: no other run's line falls between.
        char first[kReportLineBytes];
        char second[kReportLineBytes];
        if (status == kDuplicateRow) {
            std::snprintf(first, sizeof first, "ID %s: Buchungssatz existiert bereits", texts.id);
        } else {
            std::snprintf(first, sizeof first, "\nInsert-Fehler: %d", status);
        }
        std::snprintf(second, sizeof second, "ID: %s, Terminal: %s, Datum: %s, Uhrzeit: %s, Art: %s", texts.id,
                      texts.terminal, texts.date, texts.time, texts.art);
        const char* const lines[] = {first, second};
        writeLogLines(logFilePath, lines, 2);
    }
    if (status == 0) {
        if (!checkOnly() || missing == 0) return;
        char what[128];
        formatMissingMasterData(missing, what, sizeof what);
        consolePrintf("%sID %s: Stammdaten unvollstaendig: %s\n", consolePrefix, texts.id, what);
    } else if (status == kDuplicateRow) {
        if (debugMode || checkOnly()) consolePrintf("   ID %s: Buchungssatz existiert bereits\n", texts.id);
    } else {
        consolePrintf("%sID %s: Insert-Fehler: %d\n", consolePrefix, texts.id, status);
    }
}

int ReferenceImport::finish() {
    // A connection lost by the last booking, or by a lookup after it.
    if (mustStop() && !stopReported_) reportStopped(0);
    return firstFailure_;
}

bool ReferenceImport::mustStop() {
    // A lookup may have found the connection gone before any booking did.
    if (stop_ == Stop::None && dbConnectionLost()) stop_ = Stop::LostConnection;
    return stop_ != Stop::None;
}

void ReferenceImport::reportStopped(long bookingsLeft) {
    if (stop_ == Stop::None) stop_ = Stop::LostConnection;
    bookingsLeft += notAttempted_;
    notAttempted_ = 0;
    counts_.notAttempted += bookingsLeft;
    stopReported_ = true;
    const char* why = stop_ == Stop::LockWait ? "Sperrwartezeit ueberschritten" : "Datenbankverbindung verloren";
    log("%s: %ld weitere Buchungssaetze nicht eingelesen", why, bookingsLeft);
    noteFailureText("%s", logMessage);
    console("%s: %ld weitere Buchungssaetze nicht eingelesen\n", why, bookingsLeft);
}

const ServerFacts& ReferenceImport::server() {
    if (!factsRead_) {
        factsRead_ = true;
        facts_ = readServerFacts(FactsScope::BookingsTable);
    }
    return facts_;
}

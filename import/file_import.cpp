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
    char texts[kTextBytes];
    std::uint16_t offset[kTexts];  // id, terminal, date, time, art

    const char* text(int index) const { return texts + offset[index]; }

    void fill(const BookingTexts& values, const char* consolePrefix) {
        setField(prefix, consolePrefix);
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

FileImport::FileImport() : reports_(new (std::nothrow) Report[BookingBatch::kMaxRows]) {}

FileImport::~FileImport() = default;

bool FileImport::ready() const {
    return reports_ && batch_.ready() && memo_.ready();
}

void FileImport::insert(const Buchungssatz& record, const BookingTexts& texts, const char* consolePrefix) {
    if (lossMet_) {
        ++waitingNotAttempted_;
        return;
    }
    if (!batch_.hasRoomFor(record)) sendWaiting();
    const int index = batch_.add(record);
    reports_[index].fill(texts, consolePrefix);
    if (batch_.due()) sendWaiting();
}

void FileImport::insertFixedWidth(const Buchungssatz& record, const char* consolePrefix) {
    insert(record, {record.BewIDN, record.BewTID, record.BewDtm, record.BewUhr, record.BewArt}, consolePrefix);
}

void FileImport::sendWaiting() {
    const int count = batch_.count();
    if (count == 0) return;
    const int told = batch_.send();
    for (int i = 0; i < told; ++i) report(reports_[i], batch_.status(i));
    // The bookings that waited behind the one that met a lost connection
    // were never sent.
    if (dbConnectionLost()) {
        lossMet_ = true;
        waitingNotAttempted_ += count - told;
    }
}

void FileImport::report(const Report& report, int status) {
    if (status == 0) {
        ++counts_.inserted;
        return;
    }
    const bool exists = status == kDuplicateRow;
    char first[widths::kLogMessage];
    char second[widths::kLogMessage];
    if (exists) {
        ++counts_.existing;
        std::snprintf(first, sizeof first, "ID %s: Buchungssatz existiert bereits", report.text(0));
    } else {
        ++counts_.failed;
        if (firstFailure_ == 0) firstFailure_ = status;
        std::snprintf(first, sizeof first, "\nInsert-Fehler: %d", status);
    }
    std::snprintf(second, sizeof second, "ID: %s, Terminal: %s, Datum: %s, Uhrzeit: %s, Art: %s", report.text(0),
                  report.text(1), report.text(2), report.text(3), report.text(4));
    // Both lines in one locked append; the console follows once the log is
    // free again, so a caller that does not read it never holds the log.
    const char* const lines[] = {first, second};
    writeLogLines(logFilePath, lines, 2);
    if (exists) {
        if (debugMode) consolePrintf("   ID %s: Buchungssatz existiert bereits\n", report.text(0));
        return;
    }
    consolePrintf("%sID %s: Insert-Fehler: %d\n", report.prefix, report.text(0), status);
}

int FileImport::finish() {
    sendWaiting();
    // A connection lost in the last batch stops the import like any other.
    if (lossMet_ && !stopped_) reportStopped(0);
    return firstFailure_;
}

void FileImport::log(const char* format, ...) {
    sendWaiting();
    va_list args;
    va_start(args, format);
    std::vsnprintf(logMessage, sizeof logMessage, format, args);
    va_end(args);
    writeLog(logFilePath, logMessage);
}

void FileImport::logLine(const char* text) {
    sendWaiting();
    writeLog(logFilePath, text);
}

void FileImport::console(const char* format, ...) {
    sendWaiting();
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

bool FileImport::connectionLost() const {
    return dbConnectionLost();
}

void FileImport::reportStopped(long bookingsLeft) {
    // The booking that met the lost connection is told first.
    sendWaiting();
    bookingsLeft += waitingNotAttempted_;
    waitingNotAttempted_ = 0;
    counts_.notAttempted += bookingsLeft;
    stopped_ = true;
    log("Datenbankverbindung verloren: %ld weitere Buchungssaetze nicht eingelesen", bookingsLeft);
    console("Datenbankverbindung verloren: %ld weitere Buchungssaetze nicht eingelesen\n", bookingsLeft);
}

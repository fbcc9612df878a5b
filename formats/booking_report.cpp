#include "formats/booking_report.h"

#include <cstddef>
#include <cstring>

#include "base/widths.h"
#include "db/booking_batch.h"
#include "db/buchungssatz.h"
#include "db/insert_bewegung.h"
#include "run/output_order.h"
#include "run/run_log.h"
#include "run/run_state.h"

namespace {

int firstFailure = 0;
bool importStopped = false;

// A waiting booking's note: its console prefix, then (for a dta line) the
// texts its report names, each with its NUL. A fixed-width booking's report
// names its record's values.
constexpr char kFixedWidth = 'F';
constexpr char kTexts = 'T';

// Appends text and its NUL, keeping room for the NULs of the texts still to
// come; a text that would not fit is cut (the callers' texts come from one
// source line, which always fits).
void appendText(char* note, std::size_t& used, const char* text, std::size_t textsAfter) {
    const std::size_t room = widths::kBookingNote - used - textsAfter;
    std::size_t length = std::strlen(text);
    if (length > room - 1) length = room - 1;
    std::memcpy(note + used, text, length);
    note[used + length] = '\0';
    used += length + 1;
}

// The text after the given one in a note.
const char* nextText(const char* text) {
    return text + std::strlen(text) + 1;
}

void logBooking(const BookingTexts& texts) {
    logFormatted("ID: %s, Terminal: %s, Datum: %s, Uhrzeit: %s, Art: %s", texts.id, texts.terminal, texts.date,
                 texts.time, texts.art);
}

void reportInsertStatus(int status, const BookingTexts& texts, const char* consolePrefix) {
    if (status == 0) return;
    const bool exists = status == kDuplicateRow;
    {
        // Both lines with one open of the log, and no other run's line
        // between them; the console waits until the log is free again.
        LogHold hold;
        if (exists) {
            logFormatted("ID %s: Buchungssatz existiert bereits", texts.id);
        } else {
            logFormatted("\nInsert-Fehler: %d", status);
        }
        logBooking(texts);
    }
    if (exists) {
        if (debugMode) consolePrintf("   ID %s: Buchungssatz existiert bereits\n", texts.id);
        return;
    }
    consolePrintf("%sID %s: Insert-Fehler: %d\n", consolePrefix, texts.id, status);
}

void reportOutcome(const Buchungssatz& record, const char* note, int status) {
    if (status != 0 && status != kDuplicateRow && firstFailure == 0) firstFailure = status;
    if (status == 0) return;
    const char* prefix = note + 1;
    BookingTexts texts{record.BewIDN, record.BewTID, record.BewDtm, record.BewUhr, record.BewArt};
    if (note[0] == kTexts) {
        texts.id = nextText(prefix);
        texts.terminal = nextText(texts.id);
        texts.date = nextText(texts.terminal);
        texts.time = nextText(texts.date);
        texts.art = nextText(texts.time);
    }
    reportInsertStatus(status, texts, prefix);
}

void queue(const Buchungssatz& record, const char* note, std::size_t used) {
    setBookingOutcome(reportOutcome);
    setOutputBarrier(flushBookings);
    queueBooking(record, note, used);
}

}  // namespace

void insertAndReport(const Buchungssatz& record, const BookingTexts& texts, const char* consolePrefix) {
    char note[widths::kBookingNote];
    std::size_t used = 1;
    note[0] = kTexts;
    const char* const parts[] = {consolePrefix, texts.id, texts.terminal, texts.date, texts.time, texts.art};
    constexpr std::size_t kParts = sizeof parts / sizeof parts[0];
    for (std::size_t i = 0; i < kParts; ++i) appendText(note, used, parts[i], kParts - 1 - i);
    queue(record, note, used);
}

void insertFixedWidthBooking(const Buchungssatz& record, const char* consolePrefix) {
    char note[widths::kBookingNote];
    std::size_t used = 1;
    note[0] = kFixedWidth;
    appendText(note, used, consolePrefix, 0);
    queue(record, note, used);
}

int finishBookings() {
    flushBookings();
    // A connection lost in the last batch stops the import like any other.
    if (bookingsMetLostConnection() && !importStopped) reportImportStopped(0);
    const int status = firstFailure;
    firstFailure = 0;
    return status;
}

void reportImportStopped(long bookingsLeft) {
    // The booking that met the lost connection is told first; the bookings
    // that waited behind it were not attempted either.
    flushBookings();
    bookingsLeft += bookingsNotAttempted();
    importStopped = true;
    logFormatted("Datenbankverbindung verloren: %ld weitere Buchungssaetze nicht eingelesen", bookingsLeft);
    consolePrintf("Datenbankverbindung verloren: %ld weitere Buchungssaetze nicht eingelesen\n", bookingsLeft);
}

bool importStoppedAtLostConnection() {
    return importStopped;
}

// What the importers tell the run log and the console about a booking whose
// insert did not succeed.
#pragma once

struct Buchungssatz;

// The values a report names; the dta importer passes its fields as split,
// the fixed-width importers the record's values.
struct BookingTexts {
    const char* id;
    const char* terminal;
    const char* date;
    const char* time;
    const char* art;
};

// Inserts a booking and reports the outcome: a duplicate gives two log lines
// and, in debug mode, a console line; any other failure two log lines and a
// console line (led by consolePrefix) in every mode. The booking may wait in
// a batch: its report comes before any later output of the run, and in the
// order of the bookings.
void insertAndReport(const Buchungssatz& record, const BookingTexts& texts, const char* consolePrefix);

// The same for the fixed-width importers, whose reports name the record's
// values.
void insertFixedWidthBooking(const Buchungssatz& record, const char* consolePrefix);

// Ends an import: sends what waits and returns the first status other than
// 0 and a duplicate of the bookings inserted since the last call (0 when
// there was none).
int finishBookings();

// After a lost connection (dbConnectionLost) an importer stops: nothing can
// succeed any more, and a failure report per remaining booking would only
// push the one telling failure out of the log. The failure itself has been
// reported; this adds one line, in the log and on the console, with the
// number of bookings left in the file.
void reportImportStopped(long bookingsLeft);
// Whether an import stopped that way in this run.
bool importStoppedAtLostConnection();

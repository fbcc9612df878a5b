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

// The values a booking's report names; the dta importer passes its fields as
// split, the fixed-width importers the record's values.
struct BookingTexts {
    const char* id;
    const char* terminal;
    const char* date;
    const char* time;
    const char* art;
};

// What became of the bookings of one import.
struct ImportCounts {
    long inserted = 0;
    long existing = 0;      // "existiert bereits"
    long failed = 0;        // any other insert failure
    long faulty = 0;        // source lines that were no booking
    long canteen = 0;       // handed to the canteen sink
    long notAttempted = 0;  // left when the connection was lost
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

class FileImport {
public:
    FileImport();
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
    // of the import, in the order of the bookings.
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

    // --- A lost connection ------------------------------------------------
    // Whether a statement found the connection gone. An importer then stops:
    // nothing can succeed any more, and a failure report per remaining
    // booking would only push the one telling failure out of the log.
    bool connectionLost() const;
    // Says so, in the log and on the console, with the number of bookings
    // left in the file and those that waited behind the one that met it.
    void reportStopped(long bookingsLeft);
    bool stopped() const { return stopped_; }

    // --- Master data ------------------------------------------------------
    // The memo the lookups of this import use.
    LookupMemo* memo() { return &memo_; }
    ReaderTable& readers() { return readers_; }

    // --- Counts -----------------------------------------------------------
    void countFaulty() { ++counts_.faulty; }
    void countCanteen() { ++counts_.canteen; }
    const ImportCounts& counts() const { return counts_; }

private:
    struct Report;

    void sendWaiting();
    void report(const Report& report, int status);

    BookingBatch batch_;
    // The report of each waiting booking, at its index in the batch.
    std::unique_ptr<Report[]> reports_;
    LookupMemo memo_;
    ReaderTable readers_;
    ImportCounts counts_;
    int firstFailure_ = 0;
    // After a lost connection nothing is sent: bookings are only counted.
    bool lossMet_ = false;
    long waitingNotAttempted_ = 0;
    bool stopped_ = false;
};

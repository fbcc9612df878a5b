// One file's import as the importers see it. The run flow creates one once
// the connection stands and hands it to the importer of the file's type;
// the importer hands it every booking and every line it writes.
//
// Two plans stand behind it: FileImport sends the bookings in batches (the
// installed program's way), ReferenceImport sends one plain INSERT per
// booking, the reference the batches are held against. They share what is
// not sending: the counts, the reader table and the writing of other lines.
#pragma once

#include <cstdarg>

#include "booking/buchungssatz.h"
#include "db/lookup_memo.h"
#include "db/server_facts.h"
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

class BookingImport {
public:
    explicit BookingImport(ImportMode mode) : mode_(mode) {}
    virtual ~BookingImport() = default;
    BookingImport(const BookingImport&) = delete;
    BookingImport& operator=(const BookingImport&) = delete;
    // False when its buffers could not be had; nothing may be imported then.
    virtual bool ready() const = 0;

    // --- Bookings -------------------------------------------------------
    // Inserts a booking and reports what became of it: a duplicate gives two
    // log lines and, in debug mode, a console line; any other failure two
    // log lines and a console line (led by consolePrefix) in every mode. The
    // report comes before any later line of the import, in the order of the
    // bookings. A check also shows every duplicate, and every inserted
    // booking that went without master data (noteMissing) with what it
    // missed.
    virtual void insert(const Buchungssatz& record, const BookingTexts& texts, const char* consolePrefix) = 0;
    // The same for a fixed-width booking, whose report names its values.
    void insertFixedWidth(const Buchungssatz& record, const char* consolePrefix) {
        insert(record, {record.BewIDN, record.BewTID, record.BewDtm, record.BewUhr, record.BewArt}, consolePrefix);
    }

    // Sends what waits and reports it; after a connection lost by the last
    // booking, says that the import stopped. Returns the status of the first
    // failed insert other than a duplicate (0 when there was none). The run
    // commits after it.
    virtual int finish() = 0;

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
    virtual bool mustStop() = 0;
    // Says why, in the log and on the console, with the number of bookings
    // left in the file and those added after the one that met it.
    virtual void reportStopped(long bookingsLeft) = 0;
    // Whether the import ended early and said so.
    virtual bool stopped() const = 0;

    // --- Master data ------------------------------------------------------
    // The booking being completed went without this master data. Counted
    // for the booking inserted next, once it is in; a booking handed to the
    // canteen instead leaves no row and is not counted.
    void noteMissing(MissingMasterData kind) { pendingMissing_ |= missingBit(kind); }
    // The memo the lookups of this import use; nullptr where every lookup
    // must ask the server.
    virtual LookupMemo* memo() = 0;
    ReaderTable& readers() { return readers_; }

    // What the server does with the import's statements, asked once; the
    // master-data tables' part only by a run that looks master data up.
    virtual const ServerFacts& server() = 0;

    // --- Counts -----------------------------------------------------------
    void countFaulty() { ++counts_.faulty; }
    void countCanteen() {
        ++counts_.canteen;
        pendingMissing_ = 0;
    }
    const RunCounts& counts() const { return counts_; }

    // --- A file refused as a whole ------------------------------------------
    // The importer found the file no booking file of its type (too short,
    // no whole number of records); the run's class follows from it.
    void refuseFile(RunEnd why);
    RunEnd fileRefused() const { return fileRefused_; }

    // The log's words for what ended the import's part of the run: its
    // first refused booking (both report lines joined), the file's refusal
    // (the line logged just before it) or the early stop; empty when none.
    const char* failureText() const { return failureText_; }

    // --- The kind of run ----------------------------------------------------
    // A check hands nothing to the canteen: the sink's refusal cannot be
    // known without handing a booking over, and a booking once handed over
    // is not taken back with the transaction.
    bool checkOnly() const { return mode_ == ImportMode::Check; }

protected:
    // Sends and reports what waits, so that a line of the import comes after
    // the reports of the bookings before it.
    virtual void sendWaiting() = 0;
    // What the booking being inserted went without (bits of
    // MissingMasterData); taken by its insert.
    unsigned takeMissing() {
        const unsigned missing = pendingMissing_;
        pendingMissing_ = 0;
        return missing;
    }
    // Counts a booking whose status is known: inserted (and what it went
    // without), existing or refused.
    void countBooking(int status, unsigned missing);
    // The first note stands (failureText).
    void noteFailureText(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const ImportMode mode_;
    RunCounts counts_;
    ReaderTable readers_;

private:
    unsigned pendingMissing_ = 0;
    RunEnd fileRefused_ = RunEnd::Imported;
    char failureText_[widths::kFirstFailure] = {};
};

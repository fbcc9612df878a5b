// Bookings on their way into the bookings table, sent in batches.
//
// The owner of an import adds bookings; the batch goes to the server when
// the owner sends it. Each booking then has the status that one INSERT of
// it alone would have had: where a faster way cannot tell that answer for
// certain, the batch goes booking by booking. Which way a batch takes and
// what each failed statement means are decided in db/batch_policy; this
// class carries the decisions out with the statements it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "booking/buchungssatz.h"
#include "db/batch_policy.h"
#include "db/batch_statements.h"
#include "db/booking_values.h"
#include "db/server_facts.h"

// Why the import must end before the end of its file.
enum class ImportStop {
    None,
    LostConnection,  // nothing can succeed any more
    LockWait,        // a booking waited a whole lock wait in vain
};

// What a send told: the bookings 0 to told - 1 have their status; the ones
// after them were not sent because the booking before them ended the import.
struct BatchOutcome {
    int told = 0;
    ImportStop stop = ImportStop::None;
};

class BookingBatch {
public:
    // At most this many bookings wait, and at most this many bytes of
    // values counted as escaped text, far below the 1 MB packet limit of old
    // servers. A batch starts small and doubles after each batch that went
    // through.
    static constexpr int kMaxRows = 512;
    static constexpr std::size_t kMaxBytes = 256 * 1024;
    static constexpr int kFirstRows = 16;

    explicit BookingBatch(BatchStatements& statements);
    ~BookingBatch();
    BookingBatch(const BookingBatch&) = delete;
    BookingBatch& operator=(const BookingBatch&) = delete;

    // False when its buffers could not be had; it must not be used then.
    bool ready() const { return bookings_ != nullptr && rows_ != nullptr; }

    // Decides how bookings travel on this connection; before the first add.
    void configure(const ServerFacts& facts);

    // How many bookings wait.
    int count() const { return count_; }
    // Whether the booking still fits beside the waiting ones.
    bool hasRoomFor(const Buchungssatz& record) const;
    // Adds a copy of the booking (there must be room); returns its index.
    int add(const Buchungssatz& record);
    // Whether the waiting bookings should go now: the batch reached its
    // size, or bookings cannot wait on this connection at all.
    bool due() const;

    // Sends the waiting bookings and empties the batch.
    BatchOutcome send();
    int status(int index) const;

private:
    struct Rows;
    enum class Flow;

    BatchOutcome sendBatch(int count);
    WayInputs wayInputs(int count);
    bool findUsable();
    bool setWayOpen() const;
    Flow takeWay(BatchWay way, int count);
    Response respondTo(Step step, const StatementResult& result, int count, bool find);
    Flow flowOf(Response response, int count);
    Flow insertUndecided(int count, bool afterFind);
    Flow findFirst(int count);
    Flow undoLater(int count);
    Flow lockFound(int count);
    Flow takeIgnored(int count, int sent, const RowsAnswer& answer, bool attribute, bool& taken);
    Flow confirmIgnoring(int count);
    Flow insertIgnoring(int count);
    Flow undoIgnoring(int count, bool find);
    Flow giveUpTransaction(int count);
    BatchOutcome stopAt(int count, const StatementResult& result);
    BatchOutcome redoOneByOne(int count, bool all);
    void decide(int index, int status);
    int firstUndecided(int count) const;
    int firstCarried(Step step, int count) const;
    void noteDuplicates(int told);
    bool indexKeyTexts(int count);
    int rowOfKeyText(const char* text, std::size_t length) const;
    std::size_t batchBytesOf(int count) const;
    void grow(bool wentThrough);

    BatchStatements& statements_;
    ServerFacts facts_;
    // The waiting bookings, as the INSERT reads them, and what became of
    // each (kept apart: a bulk execution reads the bookings as one array).
    std::unique_ptr<BookingValues[]> bookings_;
    std::unique_ptr<Rows> rows_;
    int count_ = 0;
    std::size_t batchBytes_ = 0;
    int target_ = kFirstRows;
    // The bytes a batch may take: kMaxBytes, or less where the server's
    // packets are smaller or a batch was refused as too large.
    std::size_t byteLimit_ = kMaxBytes;
    bool configured_ = false;

    // What the last batch met, for the way of the next one.
    bool duplicatesMet_ = false;
    bool fewDuplicates_ = false;
    // Ways this run no longer takes.
    WaysGivenUp givenUp_;

    // The warnings of an INSERT IGNORE, kept from the first one on.
    std::unique_ptr<WarningList> warnings_;
    // The last failure of this send, for the stop or the redo it leads to.
    StatementResult batchFailure_ = StatementResult::done();
    // The first booking the statement that failed so carried.
    int failedAt_ = 0;
};

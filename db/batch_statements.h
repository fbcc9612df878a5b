// The statements the batch sender sends, and nothing else: the seam at which
// a test puts a scripted server in place of the real one, so that the
// sender's decisions are tested apart from what the statements mean.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/booking_values.h"
#include "db/statement_result.h"
#include "db/table_shape.h"

struct ServerFacts;

// What an INSERT of several bookings left behind.
struct RowsAnswer {
    std::uint64_t inserted = 0;  // rows the server stored
    unsigned int warnings = 0;   // warnings it counted
};

// The warnings of the last statement, as the server showed them. A message
// longer than kMessageBytes is cut (no duplicate warning is that long).
struct WarningList {
    static constexpr int kMost = 512;
    static constexpr std::size_t kMessageBytes = 256;
    struct Warning {
        int code;
        char message[kMessageBytes];
    };
    int shown = 0;
    Warning warnings[kMost];
};

class BatchStatements {
public:
    virtual ~BatchStatements() = default;

    // How bookings travel on this connection; before the first statement.
    virtual void configure(const ServerFacts& facts) = 0;
    // Whether several bookings can go in one INSERT.
    virtual bool batches() const = 0;
    // The largest batch in bytes the server takes (0: unknown).
    virtual std::size_t packetLimit() const = 0;

    // One booking, one INSERT.
    virtual StatementResult insertOne(const BookingValues& booking) = 0;
    // The bookings marked in `send` as one INSERT (with IGNORE where asked).
    virtual StatementResult insertRows(BookingValues* bookings, const bool* send, int count, bool ignoring,
                                       RowsAnswer& answer) = 0;
    // Which of the bookings marked in `ask` exist, compared on the table's
    // unique key: sets found[i]. A plain read of the transaction's view, or
    // (locking) a read of the current rows that locks each one found until
    // the end of the transaction.
    virtual StatementResult findExisting(const BookingValues* bookings, const bool* ask, int count, bool locking,
                                         bool* found) = 0;
    // The warnings of the last INSERT, as many as the list holds; its shown
    // is how many the server showed.
    virtual StatementResult readWarnings(WarningList& list) = 0;

    // Everything sent after setSavepoint can be undone with undoToSavepoint.
    virtual StatementResult setSavepoint() = 0;
    virtual StatementResult undoToSavepoint() = 0;
    // Ends the transaction without keeping anything. Whether a failure took
    // the transaction is told by each StatementResult, for that statement
    // alone.
    virtual StatementResult rollBack() = 0;
    // The run keeps nothing of its transaction: its COMMIT will refuse with
    // this status.
    virtual void giveUpTransaction(int status) = 0;

    // The bookings table, learned when first asked.
    virtual const TableShape& shape() = 0;
};

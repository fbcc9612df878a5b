// The batch sender's decisions, as pure functions: which way the next batch
// takes to the server, and what a failed statement of a batch means. The
// rule behind every entry: a faster way decides only where it gives the
// answer one INSERT per booking would give; anywhere else it steps aside,
// for the batch or for the run, to the plain way.
#pragma once

#include "db/statement_result.h"

enum class BatchWay {
    OneByOne,        // each booking its own INSERT
    Insert,          // the batch in one INSERT
    InsertIgnoring,  // the batch in one INSERT IGNORE after a savepoint, the skipped ones told by its warnings
    FindFirst,       // the existing ones found by a SELECT and confirmed first, the others in one INSERT
};

struct WayInputs {
    bool batches = false;        // several bookings can go in one INSERT on this connection
    int count = 0;               // bookings waiting
    bool duplicatesMet = false;  // the last batch met existing bookings
    bool fewDuplicates = false;  // a quarter of it or fewer
    bool findUsable = false;     // a SELECT may look for them: a key to look on, a read that locks nothing
    bool ignoreUsable = false;   // INSERT IGNORE has been answered with duplicates alone so far
    // Its warnings name each skipped booking by the booking's own key text.
    bool warningsNameBookings = false;
};

BatchWay chooseWay(const WayInputs& in);

// A failed statement, by what it means for the batch and the run.
enum class Failure {
    LostConnection,   // nothing can succeed any more
    LockWait,         // waited a whole lock wait in vain
    TransactionLost,  // this failure made the server roll the run's transaction back
    PacketTooLarge,   // larger than the server's max_allowed_packet
    Duplicate,        // an INSERT met an existing row
    NotAsked,         // never reached the server: this connection cannot take it
    Other,            // refused for any other reason
};

// By the statement's own failure: an earlier one that took the transaction
// does not make a later refusal a lost transaction.
Failure classify(const StatementResult& result);

// The statements of a batch, by the step they take.
enum class Step {
    Insert,           // the INSERT of the bookings not yet decided
    Find,             // the plain SELECT for existing bookings
    LockFound,        // the locking read of the ones found
    Savepoint,        // before an INSERT IGNORE
    InsertIgnoring,   // the INSERT IGNORE of the batch (or of the ones found)
    UndoToSavepoint,  // after an answer that was not duplicates alone
};

enum class Response {
    StopImport,         // the failure is the first undecided booking's; the import ends there
    RedoAll,            // the transaction is gone: every booking again, one at a time
    RedoOneByOne,       // the undecided bookings one at a time, each with its own answer
    FindInstead,        // the batch asks the SELECT first
    GiveUpFind,         // no SELECT for the rest of the run; the batch is inserted
    GiveUpLocking,      // no locking read for the rest of the run; the found ones are confirmed by the INSERT
    GiveUpIgnoring,     // no INSERT IGNORE for the rest of the run; the batch takes another way
    GiveUpTransaction,  // what the batch stored cannot be undone: the transaction is rolled back and given up
};

// findUsable: whether a SELECT may still be asked for this batch.
Response respond(Step step, Failure failure, bool findUsable);

// The ways the run no longer takes, since the server answered them
// otherwise than expected once: given up for the rest of the run.
struct WaysGivenUp {
    bool find = false;      // the plain SELECT for existing bookings
    bool locking = false;   // the locking read of the ones found
    bool ignoring = false;  // INSERT IGNORE after a savepoint
};

// The ways given up after a response (most responses give up none).
WaysGivenUp afterResponse(WaysGivenUp givenUp, Response response);

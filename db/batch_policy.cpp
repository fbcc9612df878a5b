#include "db/batch_policy.h"

BatchWay chooseWay(const WayInputs& in) {
    if (!in.batches || in.count <= 1) return BatchWay::OneByOne;
    // A fresh file meets no existing booking: nothing is asked before it.
    if (!in.duplicatesMet) return BatchWay::Insert;
    // Skipping a duplicate within an INSERT costs the server about twice an
    // insert, asking for a booking about one: the INSERT itself skips them
    // where few existed, the SELECT goes first where many did.
    if (in.fewDuplicates && in.ignoreUsable && in.warningsNameBookings) return BatchWay::InsertIgnoring;
    if (in.findUsable) return BatchWay::FindFirst;
    // Without a SELECT (say, where every read locks) the INSERT IGNORE still
    // answers a batch of nothing but existing bookings.
    if (in.ignoreUsable) return BatchWay::InsertIgnoring;
    return BatchWay::Insert;
}

Failure classify(const StatementResult& result) {
    if (!result.asked()) return Failure::NotAsked;
    if (result.lostConnection()) return Failure::LostConnection;
    if (result.lockWaitTimeout()) return Failure::LockWait;
    if (result.tookTransaction()) return Failure::TransactionLost;
    if (result.packetTooLarge()) return Failure::PacketTooLarge;
    if (result.duplicate()) return Failure::Duplicate;
    return Failure::Other;
}

namespace {

constexpr int kSteps = 6;
constexpr int kFailures = 7;
static_assert(static_cast<int>(Step::UndoToSavepoint) == kSteps - 1, "a step without its row");
static_assert(static_cast<int>(Failure::Other) == kFailures - 1, "a failure without its column");

using R = Response;
constexpr R kStop = R::StopImport;
constexpr R kAll = R::RedoAll;
constexpr R kOne = R::RedoOneByOne;

// What each failure of each step does, a row per Step and a column per
// Failure, both in their declaration order. Throughout: a lost connection
// or a lock wait ends the import (sending the bookings again would only
// fail or wait once more; a lock wait ends it even where the server rolled
// the transaction back with it); a failure that took the transaction sends
// every booking again; a batch too large, or any refusal the step cannot
// read, goes booking by booking, each with the answer it gets alone.
constexpr R kTable[kSteps][kFailures] = {
    // Columns: lost connection, lock wait, transaction taken, packet too
    // large, duplicate, not asked, other refusal.
    //
    // A duplicate in the plain INSERT: the batch is looked at again, the
    // SELECT first where it may be asked.
    {kStop, kStop, kAll, kOne, R::FindInstead, kOne, kOne},                  // Insert
    {kStop, kStop, kAll, kOne, kOne, R::GiveUpFind, R::GiveUpFind},          // Find
    {kStop, kStop, kAll, kOne, kOne, R::GiveUpLocking, R::GiveUpLocking},    // LockFound
    {kStop, kStop, kAll, kOne, kOne, R::GiveUpIgnoring, R::GiveUpIgnoring},  // Savepoint
    // A refused INSERT IGNORE undid itself: the batch takes another way,
    // and the run sends no more batches so.
    {kStop, kStop, kAll, kOne, kOne, R::GiveUpIgnoring, R::GiveUpIgnoring},  // InsertIgnoring
    // The batch's rows may be in the transaction: only the whole of it can
    // be undone then.
    {kStop, kStop, kAll, R::GiveUpTransaction, R::GiveUpTransaction, R::GiveUpTransaction,
     R::GiveUpTransaction},  // UndoToSavepoint
};

}  // namespace

Response respond(Step step, Failure failure, bool findUsable) {
    const Response response = kTable[static_cast<int>(step)][static_cast<int>(failure)];
    if (response == Response::FindInstead && !findUsable) return Response::RedoOneByOne;
    return response;
}

WaysGivenUp afterResponse(WaysGivenUp givenUp, Response response) {
    if (response == Response::GiveUpFind) givenUp.find = true;
    if (response == Response::GiveUpLocking) givenUp.locking = true;
    if (response == Response::GiveUpIgnoring) givenUp.ignoring = true;
    return givenUp;
}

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

Failure classify(const StatementResult& result, bool transactionLost) {
    if (!result.asked()) return Failure::NotAsked;
    if (result.lostConnection()) return Failure::LostConnection;
    if (result.lockWaitTimeout()) return Failure::LockWait;
    if (transactionLost) return Failure::TransactionLost;
    if (result.packetTooLarge()) return Failure::PacketTooLarge;
    if (result.duplicate()) return Failure::Duplicate;
    return Failure::Other;
}

namespace {

struct Rule {
    Step step;
    Failure failure;
    Response response;
};

// What each failure of each step does, where it is not the same for every
// step (below the table).
constexpr Rule kRules[] = {
    // A duplicate in the plain INSERT: the batch is looked at again, the
    // SELECT first where it may be asked.
    {Step::Insert, Failure::Duplicate, Response::FindInstead},
    {Step::Find, Failure::NotAsked, Response::GiveUpFind},
    {Step::Find, Failure::Other, Response::GiveUpFind},
    {Step::LockFound, Failure::NotAsked, Response::GiveUpLocking},
    {Step::LockFound, Failure::Other, Response::GiveUpLocking},
    {Step::Savepoint, Failure::NotAsked, Response::GiveUpIgnoring},
    {Step::Savepoint, Failure::Other, Response::GiveUpIgnoring},
    {Step::InsertIgnoring, Failure::NotAsked, Response::GiveUpIgnoring},
    // The batch's rows may be in the transaction: only the whole of it can
    // be undone then.
    {Step::UndoToSavepoint, Failure::NotAsked, Response::GiveUpTransaction},
    {Step::UndoToSavepoint, Failure::Other, Response::GiveUpTransaction},
    {Step::UndoToSavepoint, Failure::PacketTooLarge, Response::GiveUpTransaction},
    {Step::UndoToSavepoint, Failure::Duplicate, Response::GiveUpTransaction},
};

}  // namespace

Response respond(Step step, Failure failure, bool findUsable) {
    for (const Rule& rule : kRules) {
        if (rule.step != step || rule.failure != failure) continue;
        if (rule.response == Response::FindInstead && !findUsable) return Response::RedoOneByOne;
        return rule.response;
    }
    switch (failure) {
    case Failure::LostConnection:
    case Failure::LockWait:
        // Sending the bookings again would only fail or wait once more.
        return Response::StopImport;
    case Failure::TransactionLost:
        return Response::RedoAll;
    default:
        // Each booking alone gets the answer it gets alone.
        return Response::RedoOneByOne;
    }
}

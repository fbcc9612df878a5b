#include "db/booking_batch.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "db/db_session.h"
#include "db/duplicate_warning.h"
#include "db/table_shape.h"

namespace {

// The quotes, separators and NULL around one booking's values in a text
// INSERT, counted generously; escaping at most doubles the values.
constexpr std::size_t kValueListOverhead = 160;

// What a booking adds to the batch's byte count.
std::size_t valueBytes(const Buchungssatz& record) {
    std::size_t bytes = 0;
    for (int column = 0; column < kBookingColumnCount; ++column) bytes += columnLength(record, column);
    return 2 * bytes + kValueListOverhead;
}

std::uint64_t hashOf(const char* text, std::size_t length) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (std::size_t i = 0; i < length; ++i) {
        hash ^= static_cast<unsigned char>(text[i]);
        hash *= 1099511628211ULL;
    }
    return hash;
}

ImportStop stopOf(const StatementResult& result) {
    return result.lostConnection() ? ImportStop::LostConnection : ImportStop::LockWait;
}

bool endsImport(const StatementResult& result) {
    return result.lostConnection() || result.lockWaitTimeout();
}

}  // namespace

// What became of each waiting booking, and the sets of them that a
// statement carries or asks about.
struct BookingBatch::Rows {
    struct State {
        int status;
        bool decided;        // its status is known: it is not sent again
        bool candidate;      // found by the plain SELECT, not yet confirmed
        bool later;          // a candidate confirmed after the new bookings before it are in
        bool decidedBefore;  // decided before the INSERT of the new bookings
    };
    State state[kMaxRows];
    // The sets a statement carries or asks about, and what it found: arrays
    // of their own, as the statements take them.
    bool send[kMaxRows];
    bool ask[kMaxRows];
    bool found[kMaxRows];
    // The waiting bookings by the text of their key, as a duplicate-key
    // warning shows it: open addressing over hashes, -1 for a free slot.
    static constexpr int kKeySlots = 2 * kMaxRows;
    short keySlots[kKeySlots];
    std::uint64_t keyHash[kMaxRows];
};

// How a way of sending a batch ended.
enum class BookingBatch::Flow {
    Done,          // every booking has its status
    Failed,        // every booking has its status, some of them a failure of the batch's own
    RedoOneByOne,  // the undecided ones go one at a time
    RedoAll,       // the transaction is gone: all go one at a time
    Stop,          // the import ends at the first undecided booking
};

BookingBatch::BookingBatch(BatchStatements& statements)
    : statements_(statements), bookings_(new (std::nothrow) BookingValues[kMaxRows]), rows_(new (std::nothrow) Rows) {}

BookingBatch::~BookingBatch() = default;

void BookingBatch::configure(const ServerFacts& facts) {
    configured_ = true;
    facts_ = facts;
    statements_.configure(facts);
    // Room for the statement around the values and the protocol's headers.
    const std::size_t packet = statements_.packetLimit();
    if (packet > 0) {
        byteLimit_ = packet > widths::kSqlBuffer ? packet - widths::kSqlBuffer : 0;
        if (byteLimit_ > kMaxBytes) byteLimit_ = kMaxBytes;
    }
}

bool BookingBatch::hasRoomFor(const Buchungssatz& record) const {
    return count_ == 0 || (count_ < kMaxRows && batchBytes_ + valueBytes(record) <= byteLimit_);
}

int BookingBatch::add(const Buchungssatz& record) {
    if (!configured_) configure(ServerFacts{});
    bookings_[count_].setBooking(record);
    batchBytes_ += valueBytes(record);
    return count_++;
}

bool BookingBatch::due() const {
    return count_ > 0 && (!statements_.batches() || count_ >= target_);
}

int BookingBatch::status(int index) const {
    return rows_->state[index].status;
}

BatchOutcome BookingBatch::send() {
    const int count = count_;
    count_ = 0;
    batchBytes_ = 0;
    if (count == 0) return {};
    return sendBatch(count);
}

BatchOutcome BookingBatch::sendBatch(int count) {
    Rows& rows = *rows_;
    for (int i = 0; i < count; ++i) rows.state[i] = {0, false, false, false, false};
    failedAt_ = 0;
    // A connection found lost before sending (by a lookup) is met by the
    // first waiting booking, as it would have been one at a time.
    const BatchWay way = dbConnectionLost() ? BatchWay::OneByOne : chooseWay(wayInputs(count));
    const Flow flow = way == BatchWay::OneByOne ? Flow::RedoOneByOne : takeWay(way, count);
    BatchOutcome outcome;
    switch (flow) {
    case Flow::Done:
    case Flow::Failed:
        outcome.told = count;
        break;
    case Flow::Stop:
        outcome = stopAt(count, batchFailure_);
        break;
    case Flow::RedoOneByOne:
    case Flow::RedoAll:
        outcome = redoOneByOne(count, flow == Flow::RedoAll);
        break;
    }
    // A batch went through when no statement of it failed; one booking
    // alone when it was stored, or told existing where the next batch can
    // find such bookings as a set (a lone existing booking is what a
    // re-delivered file is made of, and it must not keep the batch at one).
    const bool alone = way == BatchWay::OneByOne;
    grow(alone ? rows.state[0].status == 0 || (rows.state[0].status == kDuplicateRow && setWayOpen())
               : flow == Flow::Done);
    noteDuplicates(outcome.told);
    return outcome;
}

WayInputs BookingBatch::wayInputs(int count) {
    WayInputs in;
    in.batches = statements_.batches();
    in.count = count;
    in.duplicatesMet = duplicatesMet_;
    in.fewDuplicates = fewDuplicates_;
    if (in.batches && in.duplicatesMet) {
        const TableShape& shape = statements_.shape();
        in.findUsable = findUsable();
        in.ignoreUsable = !givenUp_.ignoring && shape.hasKey();
        in.warningsNameBookings = facts_.connectionLatin1 && shape.keyComparedAsSent();
    }
    return in;
}

// A plain SELECT may look for existing bookings: the table has a key to
// look on, the server can join a table of values, and the read takes no
// locks (under SERIALIZABLE every read locks, gaps included, which one
// INSERT per booking would not).
bool BookingBatch::findUsable() {
    return !givenUp_.find && facts_.valuesTables && !facts_.serializable && statements_.shape().hasKey();
}

// A batch that meets existing bookings may still tell them without going
// booking by booking: the SELECT or INSERT IGNORE has not been given up.
// (Whether the table has a key to tell them by is learned with that batch.)
bool BookingBatch::setWayOpen() const {
    return (!givenUp_.find && facts_.valuesTables && !facts_.serializable) || !givenUp_.ignoring;
}

BookingBatch::Flow BookingBatch::takeWay(BatchWay way, int count) {
    switch (way) {
    case BatchWay::Insert:
        return insertUndecided(count, false);
    case BatchWay::InsertIgnoring:
        return insertIgnoring(count);
    case BatchWay::FindFirst:
        return findFirst(count);
    case BatchWay::OneByOne:
        break;
    }
    return Flow::RedoOneByOne;
}

// The response to a failed statement, after what every response does
// alike: the failure kept for the stop or the redo it leads to, and a
// smaller batch after one that was too large.
Response BookingBatch::respondTo(Step step, const StatementResult& result, int count, bool find) {
    const Failure failure = classify(result);
    if (failure == Failure::PacketTooLarge) byteLimit_ = batchBytesOf(count) / 2;
    batchFailure_ = result;
    failedAt_ = firstCarried(step, count);
    const Response response = respond(step, failure, find);
    givenUp_ = afterResponse(givenUp_, response);
    return response;
}

// What the responses that end a way lead to.
BookingBatch::Flow BookingBatch::flowOf(Response response, int count) {
    switch (response) {
    case Response::StopImport:
        return Flow::Stop;
    case Response::RedoAll:
        return Flow::RedoAll;
    case Response::FindInstead:
        return findFirst(count);
    case Response::GiveUpTransaction:
        return giveUpTransaction(count);
    default:
        return Flow::RedoOneByOne;
    }
}

// The bookings not yet decided in one INSERT.
BookingBatch::Flow BookingBatch::insertUndecided(int count, bool afterFind) {
    Rows& rows = *rows_;
    bool any = false;
    for (int i = 0; i < count; ++i) {
        rows.send[i] = !rows.state[i].decided && !rows.state[i].later;
        any = any || rows.send[i];
    }
    if (!any) return Flow::Done;
    RowsAnswer answer;
    const StatementResult result = statements_.insertRows(bookings_.get(), rows.send, count, false, answer);
    if (result.ok()) {
        for (int i = 0; i < count; ++i) {
            if (rows.send[i]) decide(i, 0);
        }
        return Flow::Done;
    }
    // A duplicate that the SELECT did not find (one that repeats an earlier
    // booking of the batch) is found one at a time.
    const bool find = !afterFind && findUsable();
    return flowOf(respondTo(Step::Insert, result, count, find), count);
}

// The existing bookings found by a plain SELECT, each confirmed as the
// INSERT would have met it, then the others in one INSERT.
BookingBatch::Flow BookingBatch::findFirst(int count) {
    Rows& rows = *rows_;
    for (int i = 0; i < count; ++i) {
        rows.ask[i] = !rows.state[i].decided;
        rows.found[i] = false;
    }
    const StatementResult result = statements_.findExisting(bookings_.get(), rows.ask, count, false, rows.found);
    if (!result.ok()) {
        const Response response = respondTo(Step::Find, result, count, false);
        if (response != Response::GiveUpFind) return flowOf(response, count);
        return insertUndecided(count, true);
    }
    for (int i = 0; i < count; ++i) rows.state[i].candidate = rows.ask[i] && rows.found[i];
    // One INSERT per booking takes the share lock on an existing booking
    // only when it reaches it, after the new bookings before it. A batch
    // that locked every found booking first held share locks ahead of its
    // new rows that one INSERT per booking takes only later, and a twin run
    // of the same file met them: the found bookings up to the first new one
    // are confirmed first, the new ones inserted, then the found ones after
    // it (those the locking read may ask).
    const TableShape& shape = statements_.shape();
    const bool lockable = !givenUp_.locking && !facts_.serializable && shape.keyComparedAsSent();
    bool later = false;
    bool newBefore = false;
    for (int i = 0; i < count; ++i) {
        Rows::State& state = rows.state[i];
        if (!state.decided && !state.candidate) newBefore = true;
        state.later =
            lockable && newBefore && state.candidate && valuesAccepted(shape, bookings_[i], facts_.connectionLatin1);
        later = later || state.later;
    }
    Flow flow = lockFound(count);
    if (flow == Flow::Done) flow = confirmIgnoring(count);
    if (flow != Flow::Done) return flow;
    if (later) {
        // A found booking gone by the time it is locked belongs before the
        // new ones after it: the INSERT of them is undone then.
        const StatementResult result = statements_.setSavepoint();
        if (!result.ok()) {
            const Response response = respondTo(Step::Savepoint, result, count, false);
            if (response != Response::GiveUpIgnoring) return flowOf(response, count);
            later = false;
            for (int i = 0; i < count; ++i) rows.state[i].later = false;
        }
        for (int i = 0; i < count; ++i) rows.state[i].decidedBefore = rows.state[i].decided;
    }
    flow = insertUndecided(count, true);
    if (flow != Flow::Done || !later) return flow;
    for (int i = 0; i < count; ++i) rows.state[i].later = false;
    flow = lockFound(count);
    if (flow != Flow::Done) return flow;
    for (int i = 0; i < count; ++i) {
        if (!rows.state[i].decided) return undoLater(count);
    }
    return Flow::Done;
}

// A found booking after the first new one was not confirmed by the locking
// read (gone since the view was taken, or the read given up): its row
// belongs before the new ones inserted after it. Their INSERT is undone,
// and the bookings not yet told before it go one at a time.
BookingBatch::Flow BookingBatch::undoLater(int count) {
    const StatementResult result = statements_.undoToSavepoint();
    if (!result.ok()) return flowOf(respondTo(Step::UndoToSavepoint, result, count, false), count);
    for (int i = 0; i < count; ++i) {
        Rows::State& state = rows_->state[i];
        if (state.decidedBefore) continue;
        state.decided = false;
        state.candidate = false;
    }
    return Flow::RedoOneByOne;
}

// The plain SELECT reads the transaction's view: a row found there may be
// gone by now, or not yet committed. A locking read of the current row
// gives the INSERT's own answer, and its lock keeps the row there until the
// COMMIT, as the INSERT's would: a shared lock on the found record, next-key
// under REPEATABLE READ (as a duplicate INSERT's check on the unique key
// takes at every level), the record alone under READ COMMITTED. Asked
// where the key compares the booking's own texts and the server would take
// every value of the booking; the others are confirmed by the INSERT
// itself.
BookingBatch::Flow BookingBatch::lockFound(int count) {
    Rows& rows = *rows_;
    const TableShape& shape = statements_.shape();
    const bool lockable = !givenUp_.locking && !facts_.serializable && shape.keyComparedAsSent();
    bool any = false;
    for (int i = 0; i < count; ++i) {
        rows.ask[i] = lockable && rows.state[i].candidate && !rows.state[i].later &&
                      valuesAccepted(shape, bookings_[i], facts_.connectionLatin1);
        rows.found[i] = false;
        any = any || rows.ask[i];
    }
    if (!any) return Flow::Done;
    const StatementResult result = statements_.findExisting(bookings_.get(), rows.ask, count, true, rows.found);
    if (!result.ok()) {
        const Response response = respondTo(Step::LockFound, result, count, false);
        if (response != Response::GiveUpLocking) return flowOf(response, count);
        return Flow::Done;
    }
    for (int i = 0; i < count; ++i) {
        if (!rows.ask[i]) continue;
        // One that is gone is inserted with the new ones.
        rows.state[i].candidate = false;
        if (rows.found[i]) decide(i, kDuplicateRow);
    }
    return Flow::Done;
}

// Takes the answer of an INSERT IGNORE of the bookings marked to send
// (sent of them) where it says nothing but which of them existed: each
// warning a duplicate of the key, every warning shown, and the skipped ones
// known, because all or none were skipped or (attribute) because each
// warning names its booking by the booking's own key text. Decides those
// bookings then.
BookingBatch::Flow BookingBatch::takeIgnored(int count, int sent, const RowsAnswer& answer, bool attribute,
                                             bool& taken) {
    Rows& rows = *rows_;
    for (int i = 0; i < count; ++i) rows.found[i] = false;
    taken = false;
    const std::uint64_t all = static_cast<std::uint64_t>(sent);
    if (answer.warnings == 0) {
        taken = answer.inserted == all;
    } else {
        if (!warnings_) warnings_.reset(new (std::nothrow) WarningList);
        if (!warnings_) return Flow::Done;
        const StatementResult result = statements_.readWarnings(*warnings_);
        if (endsImport(result)) {
            batchFailure_ = result;
            return Flow::Stop;
        }
        const WarningList& list = *warnings_;
        const char* const keyName = statements_.shape().keyName;
        bool plain = result.ok() && list.shown >= 0 && static_cast<unsigned int>(list.shown) == answer.warnings &&
                     list.shown <= WarningList::kMost;
        std::uint64_t duplicates = 0;
        for (int w = 0; plain && w < list.shown; ++w) {
            const char* text = nullptr;
            std::size_t length = 0;
            plain = skippedKeyText(list.warnings[w].code, list.warnings[w].message, keyName, text, length);
            if (!plain) break;
            ++duplicates;
            if (!attribute) continue;
            // A warning names one booking sent, and no booking twice.
            const int index = rowOfKeyText(text, length);
            plain = index >= 0 && rows.send[index] && !rows.found[index];
            if (plain) rows.found[index] = true;
        }
        const bool allSkipped = answer.inserted == 0 && duplicates == all;
        taken = plain && answer.inserted + duplicates == all && (attribute || allSkipped);
        if (taken && allSkipped) {
            for (int i = 0; i < count; ++i) rows.found[i] = rows.send[i];
        }
    }
    if (!taken) return Flow::Done;
    for (int i = 0; i < count; ++i) {
        if (rows.send[i]) decide(i, rows.found[i] ? kDuplicateRow : 0);
    }
    return Flow::Done;
}

// The found bookings that no locking read confirmed go as INSERT IGNORE
// after a savepoint: the server checks their values and their key as it
// would for each of them alone, and where it skipped every one of them
// (or none), that is their answer. Anything else is undone, and the batch
// goes one at a time.
BookingBatch::Flow BookingBatch::confirmIgnoring(int count) {
    Rows& rows = *rows_;
    int sent = 0;
    for (int i = 0; i < count; ++i) {
        rows.send[i] = rows.state[i].candidate && !rows.state[i].decided && !rows.state[i].later;
        if (rows.send[i]) ++sent;
    }
    if (sent == 0) return Flow::Done;
    // Without INSERT IGNORE the plain INSERT decides them.
    auto insertThem = [&]() {
        for (int i = 0; i < count; ++i) rows.state[i].candidate = rows.state[i].later;
        return Flow::Done;
    };
    if (givenUp_.ignoring) return insertThem();
    StatementResult result = statements_.setSavepoint();
    if (!result.ok()) {
        const Response response = respondTo(Step::Savepoint, result, count, false);
        return response == Response::GiveUpIgnoring ? insertThem() : flowOf(response, count);
    }
    RowsAnswer answer;
    result = statements_.insertRows(bookings_.get(), rows.send, count, true, answer);
    if (!result.ok()) {
        const Response response = respondTo(Step::InsertIgnoring, result, count, false);
        return response == Response::GiveUpIgnoring ? insertThem() : flowOf(response, count);
    }
    bool taken = false;
    const Flow flow = takeIgnored(count, sent, answer, false, taken);
    if (flow != Flow::Done || taken) return flow;
    return undoIgnoring(count, false);
}

// The whole batch as INSERT IGNORE after a savepoint, the skipped bookings
// read from the warnings. Where the answer is anything but that, the batch
// is undone and goes the exact way, and the run sends no more batches so.
BookingBatch::Flow BookingBatch::insertIgnoring(int count) {
    Rows& rows = *rows_;
    const bool attribute = facts_.connectionLatin1 && statements_.shape().keyComparedAsSent() && indexKeyTexts(count);
    // Key texts that no warning could tell apart: the SELECT tells them.
    if (!attribute && findUsable()) return findFirst(count);
    auto anotherWay = [&]() { return findUsable() ? findFirst(count) : insertUndecided(count, false); };
    StatementResult result = statements_.setSavepoint();
    if (!result.ok()) {
        const Response response = respondTo(Step::Savepoint, result, count, false);
        return response == Response::GiveUpIgnoring ? anotherWay() : flowOf(response, count);
    }
    int sent = 0;
    for (int i = 0; i < count; ++i) {
        rows.send[i] = !rows.state[i].decided;
        if (rows.send[i]) ++sent;
    }
    RowsAnswer answer;
    result = statements_.insertRows(bookings_.get(), rows.send, count, true, answer);
    if (!result.ok()) {
        const Response response = respondTo(Step::InsertIgnoring, result, count, false);
        return response == Response::GiveUpIgnoring ? anotherWay() : flowOf(response, count);
    }
    bool taken = false;
    const Flow flow = takeIgnored(count, sent, answer, attribute, taken);
    if (flow != Flow::Done || taken) return flow;
    givenUp_.ignoring = true;
    return undoIgnoring(count, findUsable());
}

// Undoes an INSERT IGNORE that was not answered with duplicates alone; the
// batch then asks the SELECT (find) or goes one at a time.
BookingBatch::Flow BookingBatch::undoIgnoring(int count, bool find) {
    const StatementResult result = statements_.undoToSavepoint();
    if (!result.ok()) return flowOf(respondTo(Step::UndoToSavepoint, result, count, false), count);
    for (int i = 0; i < count; ++i) rows_->state[i].candidate = false;
    return find ? findFirst(count) : Flow::RedoOneByOne;
}

// What a batch stored can no longer be undone alone: nothing of the run may
// be kept then. The transaction is rolled back now, so that the bookings
// that follow are told as they are, and the COMMIT will refuse. Where the
// ROLLBACK is refused too, what the transaction holds is unknown: the
// batch's rows may still be in it, and sent again they would meet
// themselves and be told existing. The bookings not yet told then get the
// ROLLBACK's failure, and the COMMIT refuses all the same.
BookingBatch::Flow BookingBatch::giveUpTransaction(int count) {
    const StatementResult failure = batchFailure_;
    const StatementResult result = statements_.rollBack();
    if (endsImport(result)) {
        batchFailure_ = result;
        return Flow::Stop;
    }
    statements_.giveUpTransaction(failure.error());
    if (!result.ok()) {
        batchFailure_ = result;
        for (int i = 0; i < count; ++i) {
            if (!rows_->state[i].decided) decide(i, result.error());
        }
        return Flow::Failed;
    }
    batchFailure_ = failure;
    return Flow::RedoAll;
}

// The failure that ends the import is the first undecided booking's, as it
// would have been one at a time; the bookings after it are not sent.
BatchOutcome BookingBatch::stopAt(int count, const StatementResult& result) {
    const int first = firstUndecided(count);
    decide(first, result.error());
    return {first + 1, stopOf(result)};
}

// The undecided bookings one at a time (all of them where the transaction
// is gone), each with the status it gets alone. Where the batch's failure
// took the transaction with it and no single booking meets it again, it is
// still told, on the first booking, so that the run reports the failure
// that undid it, unless that booking ended the import itself.
BatchOutcome BookingBatch::redoOneByOne(int count, bool all) {
    Rows& rows = *rows_;
    const int failure = batchFailure_.error();
    if (all) {
        for (int i = 0; i < count; ++i) rows.state[i].decided = false;
    }
    bool met = false;
    BatchOutcome outcome{count, ImportStop::None};
    for (int i = 0; i < count; ++i) {
        if (rows.state[i].decided) continue;
        const StatementResult result = statements_.insertOne(bookings_[i]);
        decide(i, result.ok() ? 0 : result.error());
        if (rows.state[i].status == failure) met = true;
        if (endsImport(result)) {
            outcome = {i + 1, stopOf(result)};
            break;
        }
    }
    // Told on the first booking the failed statement carried, which one
    // INSERT per booking would have sent where the batch's statement met
    // the failure (a deadlock: not a booking already found there before
    // it); on the first booking where the redo ended before that one, and
    // never over the failure that ended the import itself.
    const bool stopped = outcome.stop != ImportStop::None;
    int named = failedAt_;
    if (stopped && named >= outcome.told - 1) named = 0;
    const bool namedEndedImport = stopped && named == outcome.told - 1;
    if (all && !met && !namedEndedImport) rows.state[named].status = failure;
    return outcome;
}

// The first booking a statement of this step carried (the INSERT's rows, the
// SELECT's keys), or the first undecided one.
int BookingBatch::firstCarried(Step step, int count) const {
    const Rows& rows = *rows_;
    const bool* carried = nullptr;
    if (step == Step::Insert || step == Step::InsertIgnoring) carried = rows.send;
    if (step == Step::Find || step == Step::LockFound) carried = rows.ask;
    for (int i = 0; carried != nullptr && i < count; ++i) {
        if (carried[i]) return i;
    }
    return firstUndecided(count);
}

void BookingBatch::decide(int index, int status) {
    rows_->state[index].status = status;
    rows_->state[index].decided = true;
}

int BookingBatch::firstUndecided(int count) const {
    for (int i = 0; i < count; ++i) {
        if (!rows_->state[i].decided) return i;
    }
    return 0;
}

// What the next batch does about existing bookings, after this one told
// the statuses of `told` bookings.
void BookingBatch::noteDuplicates(int told) {
    int found = 0;
    for (int i = 0; i < told; ++i) {
        if (rows_->state[i].status == kDuplicateRow) ++found;
    }
    duplicatesMet_ = found > 0;
    fewDuplicates_ = found > 0 && 4 * found <= told;
}

// Files the undecided bookings by the hash of their key text. False where a
// key text cannot be told from the warning or two bookings' texts hash
// alike (one warning could then mean either).
bool BookingBatch::indexKeyTexts(int count) {
    Rows& rows = *rows_;
    const TableShape& shape = statements_.shape();
    for (short& slot : rows.keySlots) slot = -1;
    char text[kShownKeyText + 1];
    for (int i = 0; i < count; ++i) {
        if (rows.state[i].decided) continue;
        std::size_t length = 0;
        if (!duplicateKeyText(bookings_[i], shape.keyColumns, shape.keyCount, text, sizeof text, length)) return false;
        const std::uint64_t hash = hashOf(text, length);
        rows.keyHash[i] = hash;
        std::size_t slot = static_cast<std::size_t>(hash % Rows::kKeySlots);
        while (rows.keySlots[slot] >= 0) {
            if (rows.keyHash[rows.keySlots[slot]] == hash) return false;
            slot = (slot + 1) % Rows::kKeySlots;
        }
        rows.keySlots[slot] = static_cast<short>(i);
    }
    return true;
}

// The undecided booking whose key text this is, or -1.
int BookingBatch::rowOfKeyText(const char* text, std::size_t length) const {
    const Rows& rows = *rows_;
    const TableShape& shape = statements_.shape();
    const std::uint64_t hash = hashOf(text, length);
    std::size_t slot = static_cast<std::size_t>(hash % Rows::kKeySlots);
    while (rows.keySlots[slot] >= 0) {
        const int index = rows.keySlots[slot];
        if (rows.keyHash[index] == hash) {
            char own[kShownKeyText + 1];
            std::size_t ownLength = 0;
            if (!duplicateKeyText(bookings_[index], shape.keyColumns, shape.keyCount, own, sizeof own, ownLength)) {
                return -1;
            }
            return ownLength == length && std::memcmp(own, text, length) == 0 ? index : -1;
        }
        slot = (slot + 1) % Rows::kKeySlots;
    }
    return -1;
}

// A file of mostly existing bookings goes one at a time where they cannot
// be found as a set, which is cheaper than batches that fail; runs of new
// bookings grow the batch again.
void BookingBatch::grow(bool wentThrough) {
    if (wentThrough) {
        target_ = target_ * 2 > kMaxRows ? kMaxRows : target_ * 2;
    } else {
        target_ = 1;
    }
}

std::size_t BookingBatch::batchBytesOf(int count) const {
    std::size_t bytes = 0;
    for (int i = 0; i < count; ++i) bytes += valueBytes(bookings_[i].record);
    return bytes;
}

#include "db/booking_batch.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/widths.h"
#include "db/db_session.h"
#include "db/insert_bewegung.h"

namespace {

// The value columns of the INSERT, in its order: where each lives in the
// record and its width (the NUL counted); BewSta is the one number.
struct Column {
    std::size_t offset;
    std::size_t width;
};
constexpr std::size_t kNumber = 0;
constexpr Column kColumns[] = {
    {offsetof(Buchungssatz, BewSch), widths::kBewSch}, {offsetof(Buchungssatz, BewTID), widths::kBewTID},
    {offsetof(Buchungssatz, BewLID), widths::kBewLID}, {offsetof(Buchungssatz, BewIDN), widths::kBewIDN},
    {offsetof(Buchungssatz, BewSto), widths::kBewSto}, {offsetof(Buchungssatz, BewKst), widths::kBewKst},
    {offsetof(Buchungssatz, BewDtm), widths::kBewDtm}, {offsetof(Buchungssatz, BewUhr), widths::kBewUhr},
    {offsetof(Buchungssatz, BewLfn), widths::kBewLfn}, {offsetof(Buchungssatz, BewArt), widths::kBewArt},
    {offsetof(Buchungssatz, BewTas), widths::kBewTas}, {offsetof(Buchungssatz, BewEra), widths::kBewEra},
    {offsetof(Buchungssatz, BewKze), widths::kBewKze}, {offsetof(Buchungssatz, BewBer), widths::kBewBer},
    {offsetof(Buchungssatz, BewErq), widths::kBewErq}, {offsetof(Buchungssatz, BewSta), kNumber},
    {offsetof(Buchungssatz, BewQua), widths::kBewQua}, {offsetof(Buchungssatz, BewSrc), widths::kBewSrc},
    {offsetof(Buchungssatz, BewRes), widths::kBewRes},
};
constexpr int kColumnCount = sizeof kColumns / sizeof kColumns[0];
constexpr int kCostCentreColumn = 5;

constexpr const char* kPreparedInsert =
    "INSERT INTO Korbanix.Kbx321Bew  (BewSch, BewTID, BewLID,   BewIDN, BewSto, BewKst,   BewDtm, BewUhr,   "
    "BewLfn, BewArt, BewTas,   BewEra, BewKze, BewBer,   BewErq, BewSta,  BewQua, BewSrc, BewRes)  VALUES "
    "( ?, ?, ?,  ?, ?, ?,  ?, ?,  ?, ?, ?,  ?, ?, ?,  ?,  ?,  ?, ?, ? )";

// What an INSERT IGNORE gives back of each row it inserted: its values in
// the order of the INSERT's columns, to find which booking each row is.
constexpr const char* kReturningColumns =
    " RETURNING BewSch, BewTID, BewLID, BewIDN, BewSto, BewKst, BewDtm, BewUhr, BewLfn, BewArt, BewTas, BewEra, "
    "BewKze, BewBer, BewErq, BewSta, BewQua, BewSrc, BewRes";
// Every ignored row of a batch must be seen among the warnings.
constexpr const char* kRaiseErrorCount = "SET SESSION max_error_count = 1024";

// The quotes, separators and NULL around one booking's values in a text
// INSERT, counted generously; escaping at most doubles the values.
constexpr std::size_t kValueListOverhead = 160;
// The multi-row statement: the head and every booking's value list, which
// the byte count of the batch bounds.
constexpr std::size_t kMultiRowBytes = BookingBatch::kMaxBytes + widths::kSqlBuffer;

const char* columnText(const Buchungssatz& record, int column) {
    return reinterpret_cast<const char*>(&record) + kColumns[column].offset;
}

// A field without its NUL counts up to its width, as it is stored.
unsigned long columnLength(const Buchungssatz& record, int column) {
    const char* text = columnText(record, column);
    const void* end = std::memchr(text, '\0', kColumns[column].width - 1);
    return end != nullptr ? static_cast<unsigned long>(static_cast<const char*>(end) - text)
                          : static_cast<unsigned long>(kColumns[column].width - 1);
}

// What a booking adds to the batch's byte count.
std::size_t valueBytes(const Buchungssatz& record) {
    std::size_t bytes = 0;
    for (int column = 0; column < kColumnCount; ++column) {
        if (kColumns[column].width != kNumber) bytes += columnLength(record, column);
    }
    return 2 * bytes + kValueListOverhead;
}

int statementStatus(MYSQL_STMT* statement) {
    int status = static_cast<int>(mysql_stmt_errno(statement));
    if (status == 0) status = -1;
    return dbNoteFailure(status);
}

// The prepared INSERT, or nullptr with the server's refusal in status (0
// where it gave none).
MYSQL_STMT* prepareInsert(int& status) {
    status = 0;
    MYSQL_STMT* statement = mysql_stmt_init(dbConnection);
    if (statement == nullptr) return nullptr;
    if (mysql_stmt_prepare(statement, kPreparedInsert, std::strlen(kPreparedInsert)) != 0) {
        status = dbNoteFailure(static_cast<int>(mysql_stmt_errno(statement)));
        mysql_stmt_close(statement);
        return nullptr;
    }
    if (mysql_stmt_param_count(statement) != static_cast<unsigned long>(kColumnCount)) {
        mysql_stmt_close(statement);
        return nullptr;
    }
    return statement;
}

bool serverOffersBulk() {
    const char* noBulk = std::getenv(kNoBulkSwitch);
    if (noBulk != nullptr && noBulk[0] != '\0') return false;
    unsigned long capabilities = 0;
    unsigned long extended = 0;
    if (mariadb_get_infov(dbConnection, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities) != 0 ||
        mariadb_get_infov(dbConnection, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &extended) != 0) {
        return false;
    }
    return (capabilities & CLIENT_MYSQL) == 0 && (extended & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32)) != 0;
}

}  // namespace

// How bookings reach the server on this connection.
enum class BookingBatch::Mode {
    Unknown,   // not decided yet (no booking added)
    OneByOne,  // one text INSERT per booking, as insertBewegung() sends it
    Prepared,  // one prepared INSERT per booking, values bound
    MultiRow,  // batches as one multi-row text INSERT
    Bulk,      // batches as one bulk execution of the prepared INSERT
};

// One waiting booking. Bulk execution reads the rows as one array, a row's
// values where they lie (row-wise binding), so lengths and the NULL
// indicator live in the row too.
struct BookingBatch::Row {
    Buchungssatz record;
    unsigned long length[kColumnCount];
    char costCentreIndicator;
    int status;
};

namespace {

// Binds a prepared INSERT to the values of the row (and, for a bulk
// execution, of the rows after it in the array). The library only reads
// the buffers bound as input.
template <typename Row>
void bindRow(MYSQL_BIND (&bind)[kColumnCount], Row& row, bool bulk) {
    static my_bool isNull = 1;
    std::memset(bind, 0, sizeof bind);
    for (int column = 0; column < kColumnCount; ++column) {
        MYSQL_BIND& value = bind[column];
        value.buffer = const_cast<char*>(columnText(row.record, column));
        if (kColumns[column].width == kNumber) {
            value.buffer_type = MYSQL_TYPE_SHORT;
            continue;
        }
        value.buffer_type = MYSQL_TYPE_STRING;
        value.length = &row.length[column];
        if (column != kCostCentreColumn) continue;
        if (bulk) {
            value.u.indicator = &row.costCentreIndicator;
        } else if (row.costCentreIndicator == STMT_INDICATOR_NULL) {
            value.is_null = &isNull;
        }
    }
}

}  // namespace

BookingBatch::BookingBatch()
    : rows_(new (std::nothrow) Row[kMaxRows]),
      multiRowSql_(new (std::nothrow) char[kMultiRowBytes]),
      mode_(Mode::Unknown) {}

BookingBatch::~BookingBatch() {
    if (singleInsert_ != nullptr) mysql_stmt_close(singleInsert_);
    if (bulkInsert_ != nullptr) mysql_stmt_close(bulkInsert_);
}

void BookingBatch::configure(const ServerFacts& facts) {
    chooseMode(facts);
    configureDuplicateSets(facts);
}

void BookingBatch::chooseMode(const ServerFacts& facts) {
    mode_ = Mode::OneByOne;
    if (dbConnection == nullptr) return;
    // Room for the statement around the values and the protocol's headers.
    if (facts.maxPacket > 0) {
        byteLimit_ = facts.maxPacket > widths::kSqlBuffer ? facts.maxPacket - widths::kSqlBuffer : 0;
        if (byteLimit_ > kMaxBytes) byteLimit_ = kMaxBytes;
    }
    int status = 0;
    singleInsert_ = prepareInsert(status);
    // A table lock held elsewhere keeps even the preparation waiting a whole
    // lock wait: the first booking has met it then, and is not sent to wait
    // once more.
    if (status == kLockWaitTimeout) pendingStatus_ = status;
    if (singleInsert_ == nullptr) return;
    mode_ = Mode::Prepared;
    if (!facts.allowBatches()) return;
    if (serverOffersBulk()) {
        bulkInsert_ = prepareInsert(status);
        const std::size_t rowSize = sizeof(Row);
        if (bulkInsert_ != nullptr && mysql_stmt_attr_set(bulkInsert_, STMT_ATTR_ROW_SIZE, &rowSize) == 0) {
            mode_ = Mode::Bulk;
            return;
        }
        if (bulkInsert_ != nullptr) mysql_stmt_close(bulkInsert_);
        bulkInsert_ = nullptr;
    }
    // Bulk execution refuses row by row what one-row INSERTs refuse; a
    // multi-row INSERT does so only on a strict server.
    if (facts.allowMultiRow()) mode_ = Mode::MultiRow;
}

// Both batch modes can find a batch's existing bookings as a set.
void BookingBatch::configureDuplicateSets(const ServerFacts& facts) {
    duplicateSets_ = (mode_ == Mode::Bulk || mode_ == Mode::MultiRow) && facts.allowDuplicateSets();
}

bool BookingBatch::hasRoomFor(const Buchungssatz& record) const {
    return rowCount_ == 0 || (rowCount_ < kMaxRows && batchBytes_ + valueBytes(record) <= byteLimit_);
}

int BookingBatch::add(const Buchungssatz& record) {
    if (mode_ == Mode::Unknown) configure(ServerFacts{});
    Row& row = rows_[rowCount_];
    row.record = record;
    for (int column = 0; column < kColumnCount; ++column) {
        row.length[column] = kColumns[column].width == kNumber ? 0 : columnLength(record, column);
    }
    row.costCentreIndicator = row.length[kCostCentreColumn] == 0 ? STMT_INDICATOR_NULL : STMT_INDICATOR_NONE;
    row.status = 0;
    batchBytes_ += valueBytes(record);
    return rowCount_++;
}

bool BookingBatch::due() const {
    const bool batches = mode_ == Mode::MultiRow || mode_ == Mode::Bulk;
    return rowCount_ > 0 && (!batches || rowCount_ >= target_);
}

int BookingBatch::status(int index) const {
    return rows_[index].status;
}

int BookingBatch::insertOne(Row& row) {
    // After a lost connection the statements are gone with it; a booking
    // fails the way it always failed.
    if (mode_ == Mode::OneByOne || dbConnectionLost() || singleInsert_ == nullptr) return insertBewegung(row.record);
    MYSQL_BIND bind[kColumnCount];
    bindRow(bind, row, false);
    if (mysql_stmt_bind_param(singleInsert_, bind) != 0 || mysql_stmt_execute(singleInsert_) != 0) {
        return statementStatus(singleInsert_);
    }
    dbNoteSuccess();
    return 0;
}

int BookingBatch::insertBulk(int count) {
    unsigned int size = static_cast<unsigned int>(count);
    MYSQL_BIND bind[kColumnCount];
    bindRow(bind, rows_[0], true);
    if (mysql_stmt_attr_set(bulkInsert_, STMT_ATTR_ARRAY_SIZE, &size) != 0 ||
        mysql_stmt_bind_param(bulkInsert_, bind) != 0 || mysql_stmt_execute(bulkInsert_) != 0) {
        return statementStatus(bulkInsert_);
    }
    dbNoteSuccess();
    return 0;
}

std::size_t BookingBatch::formatMultiRow(int count, bool ignoreDuplicates) {
    char* const sql = multiRowSql_.get();
    constexpr std::size_t kInsert = 6;  // "INSERT", where IGNORE goes behind
    std::size_t length = 0;
    if (ignoreDuplicates) {
        std::memcpy(sql, "INSERT IGNORE", 13);
        length = 13;
    }
    const char* head = kInsertBewegungHead + (ignoreDuplicates ? kInsert : 0);
    const std::size_t headLength = std::strlen(head);
    std::memcpy(sql + length, head, headLength);
    length += headLength;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (length + 2 >= kMultiRowBytes) sqlTooLong();
            sql[length++] = ',';
            sql[length++] = ' ';
        }
        const int values = formatBookingValues(rows_[i].record, sql + length, kMultiRowBytes - length);
        if (values < 0) sqlTooLong();
        length += static_cast<std::size_t>(values);
    }
    sql[length] = '\0';
    return length;
}

int BookingBatch::insertMultiRow(int count) {
    formatMultiRow(count, false);
    DbQuery query;
    query.statement = multiRowSql_.get();
    return dbExecute(query);
}

// Walks the batch and the rows the server inserted side by side, both in
// the batch's order: a booking whose values the next inserted row holds was
// inserted, any other was ignored as existing. Exact because an ignored
// booking equal in every value to a later inserted one would make that one
// a duplicate too. False when the rows do not pair up (a column stored
// otherwise than sent, say): the caller then trusts none of it.
bool BookingBatch::matchReturnedRows(DbQuery& query, int count, unsigned warnings) {
    MYSQL_ROW returned = nullptr;
    bool haveRow = dbFetchRow(query, &returned) == 0;
    int inserted = 0;
    for (int i = 0; i < count; ++i) {
        Row& row = rows_[i];
        bool same = haveRow;
        const unsigned long* lengths = haveRow ? mysql_fetch_lengths(query.result) : nullptr;
        for (int column = 0; same && column < kColumnCount; ++column) {
            const char* value = returned[column];
            if (kColumns[column].width == kNumber) {
                char number[widths::kNumberText];
                std::snprintf(number, sizeof number, "%d", static_cast<int>(row.record.BewSta));
                same = value != nullptr && std::strcmp(value, number) == 0;
            } else if (column == kCostCentreColumn && row.costCentreIndicator == STMT_INDICATOR_NULL) {
                same = value == nullptr;
            } else {
                same = value != nullptr && lengths[column] == row.length[column] &&
                       std::memcmp(value, columnText(row.record, column), row.length[column]) == 0;
            }
        }
        row.status = same ? 0 : kDuplicateRow;
        if (same) {
            ++inserted;
            haveRow = dbFetchRow(query, &returned) == 0;
        }
    }
    return !haveRow && static_cast<unsigned>(count - inserted) == warnings;
}

// Whether every warning of the last statement is a duplicate key: IGNORE
// also turns a value too long, a NULL in a NOT NULL column and the like into
// warnings and stores a changed row, which one INSERT per booking would
// have refused.
bool BookingBatch::onlyDuplicatesIgnored(unsigned warnings) {
    if (warnings == 0) return true;
    DbQuery query;
    query.statement = "SHOW WARNINGS";
    if (dbExecute(query) != 0) return false;
    unsigned seen = 0;
    bool onlyDuplicates = true;
    MYSQL_ROW row = nullptr;
    while (dbFetchRow(query, &row) == 0) {
        ++seen;
        if (row[1] == nullptr || std::atoi(row[1]) != kDuplicateRow) onlyDuplicates = false;
    }
    dbFreeResult(query);
    return onlyDuplicates && seen == warnings;
}

// The batch as one INSERT IGNORE ... RETURNING behind a savepoint. found
// tells whether each booking's status (0 or kDuplicateRow) is set; where
// anything else was ignored, or the rows do not pair up, the statement is
// undone and found is false. Returns the status of a statement that failed
// (the batch is then refused as a whole, as any batch can be).
int BookingBatch::insertFindingDuplicates(int count, bool& found) {
    found = false;
    DbQuery query;
    if (!errorCountRaised_) {
        query.statement = kRaiseErrorCount;
        if (dbExecute(query) != 0) {
            // Without room for every warning no set can be checked.
            duplicateSets_ = false;
            return 0;
        }
        errorCountRaised_ = true;
    }
    query.statement = "SAVEPOINT moltrabeck_batch";
    if (const int status = dbExecute(query); status != 0) return status;
    std::size_t length = formatMultiRow(count, true);
    const std::size_t returningLength = std::strlen(kReturningColumns);
    if (length + returningLength >= kMultiRowBytes) sqlTooLong();
    std::memcpy(multiRowSql_.get() + length, kReturningColumns, returningLength + 1);
    query.statement = multiRowSql_.get();
    if (const int status = dbExecute(query); status != 0) return status;
    const unsigned warnings = mysql_warning_count(dbConnection);
    const bool paired = query.result != nullptr && matchReturnedRows(query, count, warnings);
    if (query.result != nullptr) dbFreeResult(query);
    if (paired && onlyDuplicatesIgnored(warnings)) {
        found = true;
        duplicatesMet_ = warnings > 0;
        return 0;
    }
    query.statement = "ROLLBACK TO SAVEPOINT moltrabeck_batch";
    if (const int status = dbExecute(query); status != 0) return status;
    // A server where the rows did not pair up is not asked that way again.
    if (!paired) duplicateSets_ = false;
    return 0;
}

// A refused batch, booking by booking: each gets the status it gets alone.
// Where the refusal took the transaction with it (a deadlock) and no single
// booking meets that failure again, the refusal is still told, on the first
// booking, so that the run reports the failure that will undo it. Stops at
// a booking that ends the import; returns how many bookings were tried.
int BookingBatch::redoOneByOne(int count, int batchStatus, bool batchEndedTransaction) {
    bool met = false;
    int tried = 0;
    while (tried < count) {
        Row& row = rows_[tried++];
        row.status = insertOne(row);
        if (row.status == batchStatus) met = true;
        if (dbConnectionLost() || row.status == kLockWaitTimeout) break;
    }
    if (batchEndedTransaction && !met) rows_[0].status = batchStatus;
    return tried;
}

int BookingBatch::send() {
    const int count = rowCount_;
    rowCount_ = 0;
    batchBytes_ = 0;
    if (count == 0) return 0;
    return sendAll(count);
}

int BookingBatch::sendAll(int count) {
    if (pendingStatus_ != 0) {
        rows_[0].status = pendingStatus_;
        pendingStatus_ = 0;
        return 1;
    }
    if (count == 1 || dbConnectionLost()) {
        // A connection found lost before sending (by a lookup) is met by the
        // first waiting booking, as it would have been one at a time.
        rows_[0].status = insertOne(rows_[0]);
        grow(rows_[0].status == 0);
        return 1;
    }
    const bool lostBefore = dbTransactionLost();
    bool found = false;
    int status;
    if (duplicateSets_ && duplicatesMet_) {
        // After a batch with existing bookings the next one is likely to hold
        // some too: it goes as a set at once.
        status = insertFindingDuplicates(count, found);
    } else {
        status = mode_ == Mode::Bulk ? insertBulk(count) : insertMultiRow(count);
        if (status == 0) {
            for (int i = 0; i < count; ++i) rows_[i].status = 0;
            grow(true);
            return count;
        }
        if (status == kDuplicateRow && duplicateSets_) status = insertFindingDuplicates(count, found);
    }
    if (status == 0) {
        // Found as a set, every booking has its status, and the batch counts
        // as one that went through. Otherwise the set was undone.
        if (found) {
            grow(true);
            return count;
        }
        grow(false);
        return redoOneByOne(count, 0, false);
    }
    grow(false);
    if (dbConnectionLost() || status == kLockWaitTimeout) {
        // The batch went with the connection, or waited a whole lock wait in
        // vain: its failure is the first booking's, as it would have been
        // one at a time, and the import ends there. Sending the bookings
        // again would only wait once more.
        rows_[0].status = status;
        return 1;
    }
    // Too large for the server after all: later batches are smaller, and
    // this one goes booking by booking, as it would have alone.
    if (status == kPacketTooLarge) byteLimit_ = batchBytesOf(count) / 2;
    return redoOneByOne(count, status, !lostBefore && dbTransactionLost());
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
    for (int i = 0; i < count; ++i) bytes += valueBytes(rows_[i].record);
    return bytes;
}

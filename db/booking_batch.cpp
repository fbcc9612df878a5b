#include "db/booking_batch.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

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

MYSQL_STMT* prepareInsert() {
    MYSQL_STMT* statement = mysql_stmt_init(dbConnection);
    if (statement == nullptr) return nullptr;
    if (mysql_stmt_prepare(statement, kPreparedInsert, std::strlen(kPreparedInsert)) != 0 ||
        mysql_stmt_param_count(statement) != static_cast<unsigned long>(kColumnCount)) {
        mysql_stmt_close(statement);
        return nullptr;
    }
    return statement;
}

// A failed statement in a batch undoes itself alone only where the table is
// transactional; elsewhere the rows before the failure would stay and then
// be reported as existing. Such a table gets its bookings one at a time.
bool bookingsTableIsTransactional() {
    DbQuery query;
    query.statement =
        "SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'KORBANIX' AND TABLE_NAME = 'Kbx321Bew'";
    if (dbExecute(query) != 0) return false;
    MYSQL_ROW row = nullptr;
    const bool transactional = dbFetchRow(query, &row) == 0 && row[0] != nullptr && std::strcmp(row[0], "InnoDB") == 0;
    dbFreeResult(query);
    return transactional;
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

void BookingBatch::decideMode() {
    if (mode_ != Mode::Unknown) return;
    mode_ = Mode::OneByOne;
    if (dbConnection == nullptr) return;
    singleInsert_ = prepareInsert();
    if (singleInsert_ == nullptr) return;
    mode_ = Mode::Prepared;
    if (!bookingsTableIsTransactional()) return;
    mode_ = Mode::MultiRow;
    if (!serverOffersBulk()) return;
    bulkInsert_ = prepareInsert();
    if (bulkInsert_ == nullptr) return;
    const std::size_t rowSize = sizeof(Row);
    if (mysql_stmt_attr_set(bulkInsert_, STMT_ATTR_ROW_SIZE, &rowSize) != 0) {
        mysql_stmt_close(bulkInsert_);
        bulkInsert_ = nullptr;
        return;
    }
    mode_ = Mode::Bulk;
}

bool BookingBatch::hasRoomFor(const Buchungssatz& record) const {
    return rowCount_ == 0 || (rowCount_ < kMaxRows && batchBytes_ + valueBytes(record) <= kMaxBytes);
}

int BookingBatch::add(const Buchungssatz& record) {
    decideMode();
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

int BookingBatch::insertMultiRow(int count) {
    char* const sql = multiRowSql_.get();
    std::size_t length = std::strlen(kInsertBewegungHead);
    std::memcpy(sql, kInsertBewegungHead, length);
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
    DbQuery query;
    query.statement = sql;
    return dbExecute(query);
}

// A refused batch, booking by booking: each gets the status it gets alone.
// Where the refusal took the transaction with it (a deadlock) and no single
// booking meets that failure again, the refusal is still told, on the first
// booking, so that the run reports the failure that will undo it. Stops at
// a lost connection; returns how many bookings were tried.
int BookingBatch::redoOneByOne(int count, int batchStatus, bool batchEndedTransaction) {
    bool met = false;
    int tried = 0;
    while (tried < count) {
        Row& row = rows_[tried++];
        row.status = insertOne(row);
        if (row.status == batchStatus) met = true;
        if (dbConnectionLost()) break;
    }
    if (batchEndedTransaction && !met) rows_[0].status = batchStatus;
    return tried;
}

int BookingBatch::send() {
    const int count = rowCount_;
    rowCount_ = 0;
    batchBytes_ = 0;
    if (count == 0) return 0;
    int status;
    int told = count;
    if (count == 1 || dbConnectionLost()) {
        // A connection found lost before sending (by a lookup) is met by the
        // first waiting booking, as it would have been one at a time.
        status = insertOne(rows_[0]);
        rows_[0].status = status;
        told = 1;
    } else {
        const bool lostBefore = dbTransactionLost();
        status = mode_ == Mode::Bulk ? insertBulk(count) : insertMultiRow(count);
        if (status == 0) {
            for (int i = 0; i < count; ++i) rows_[i].status = 0;
        } else if (dbConnectionLost()) {
            // The batch went with the connection: its failure is the first
            // booking's, as it would have been one at a time.
            rows_[0].status = status;
            told = 1;
        } else {
            told = redoOneByOne(count, status, !lostBefore && dbTransactionLost());
        }
    }
    // A file of mostly existing bookings goes one at a time, which is
    // cheaper than batches that fail; runs of new bookings grow it again.
    if (status == 0) {
        target_ = target_ * 2 > kMaxRows ? kMaxRows : target_ * 2;
    } else {
        target_ = 1;
    }
    return told;
}

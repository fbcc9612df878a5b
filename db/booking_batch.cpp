#include "db/booking_batch.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <strings.h>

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

// The names of the INSERT's columns, in its order.
constexpr const char* kColumnNames[] = {"BewSch", "BewTID", "BewLID", "BewIDN", "BewSto", "BewKst", "BewDtm",
                                        "BewUhr", "BewLfn", "BewArt", "BewTas", "BewEra", "BewKze", "BewBer",
                                        "BewErq", "BewSta", "BewQua", "BewSrc", "BewRes"};

// The unique keys of the bookings table, column by column in key order,
// with whether a column fills itself (an auto-increment number, which no
// booking can meet again).
constexpr const char* kUniqueKeys =
    "SELECT s.INDEX_NAME, s.COLUMN_NAME, c.EXTRA FROM information_schema.STATISTICS s "
    "JOIN information_schema.COLUMNS c ON c.TABLE_SCHEMA = s.TABLE_SCHEMA AND c.TABLE_NAME = s.TABLE_NAME "
    "AND c.COLUMN_NAME = s.COLUMN_NAME WHERE s.TABLE_SCHEMA = DATABASE() AND LOWER(s.TABLE_NAME) = 'kbx321bew' "
    "AND s.NON_UNIQUE = 0 ORDER BY s.INDEX_NAME, s.SEQ_IN_INDEX";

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

// The prepared INSERT (text), or nullptr with the server's refusal in status
// (0 where it gave none).
MYSQL_STMT* prepareInsert(const char* text, int& status) {
    status = 0;
    MYSQL_STMT* statement = mysql_stmt_init(dbConnection);
    if (statement == nullptr) return nullptr;
    if (mysql_stmt_prepare(statement, text, std::strlen(text)) != 0) {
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

// The INSERT of text with IGNORE after its first word, into out.
void withIgnore(const char* insert, char* out, std::size_t size) {
    constexpr std::size_t kInsertWord = sizeof "INSERT " - 1;
    std::snprintf(out, size, "INSERT IGNORE %s", insert + kInsertWord);
}

// Savepoint of a batch sent with duplicates skipped, for undoing it where
// the server skipped anything else.
constexpr const char* kBatchSavepoint = "SAVEPOINT moltrabeck_batch";
constexpr const char* kUndoBatch = "ROLLBACK TO SAVEPOINT moltrabeck_batch";
// Every warning of a batch must be readable: room for one per booking.
constexpr const char* kWarningsPerBatch = "SET SESSION max_error_count = GREATEST(@@session.max_error_count, 1024)";

// How a skipped duplicate is told (the server's messages in English):
// Duplicate entry '<the key's values joined by ->' for key '<key name>'. Key
// texts longer than the message keeps are not looked for.
constexpr const char* kDuplicateEntry = "Duplicate entry '";
constexpr const char* kForKey = "' for key '";
constexpr std::size_t kShownKeyText = 192;

std::uint64_t hashOf(const char* text, std::size_t length) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (std::size_t i = 0; i < length; ++i) {
        hash ^= static_cast<unsigned char>(text[i]);
        hash *= 1099511628211ULL;
    }
    return hash;
}

int runStatement(const char* text) {
    DbQuery query;
    query.statement = text;
    const int status = dbExecute(query);
    if (query.result != nullptr) dbFreeResult(query);
    return status;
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
    bool known;             // found existing before the batch was sent: not sent again
    std::uint64_t keyHash;  // of its key text, while a batch ignores duplicates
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
    if (bulkIgnore_ != nullptr) mysql_stmt_close(bulkIgnore_);
}

bool oneByOneSwitchSet() {
    const char* value = std::getenv(kOneByOneSwitch);
    return value != nullptr && value[0] != '\0';
}

void BookingBatch::configure(const ServerFacts& facts) {
    if (oneByOneSwitchSet()) {
        mode_ = Mode::OneByOne;
        return;
    }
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
    singleInsert_ = prepareInsert(kPreparedInsert, status);
    // A table lock held elsewhere keeps even the preparation waiting a whole
    // lock wait: the first booking has met it then, and is not sent to wait
    // once more.
    if (status == kLockWaitTimeout) pendingStatus_ = status;
    if (singleInsert_ == nullptr) return;
    mode_ = Mode::Prepared;
    if (!facts.allowBatches()) return;
    if (serverOffersBulk()) {
        bulkInsert_ = prepareInsert(kPreparedInsert, status);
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
    row.known = false;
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

int BookingBatch::insertBulk(int count, bool ignoring, std::uint64_t& inserted) {
    MYSQL_STMT* const statement = ignoring ? bulkIgnore_ : bulkInsert_;
    unsigned int size = static_cast<unsigned int>(count);
    MYSQL_BIND bind[kColumnCount];
    bindRow(bind, rows_[0], true);
    if (mysql_stmt_attr_set(statement, STMT_ATTR_ARRAY_SIZE, &size) != 0 ||
        mysql_stmt_bind_param(statement, bind) != 0 || mysql_stmt_execute(statement) != 0) {
        return statementStatus(statement);
    }
    dbNoteSuccess();
    inserted = mysql_stmt_affected_rows(statement);
    return 0;
}

int BookingBatch::insertMultiRow(int count, bool ignoring, std::uint64_t& inserted) {
    char* const sql = multiRowSql_.get();
    if (ignoring) {
        withIgnore(kInsertBewegungHead, sql, kMultiRowBytes);
    } else {
        std::snprintf(sql, kMultiRowBytes, "%s", kInsertBewegungHead);
    }
    std::size_t length = std::strlen(sql);
    bool first = true;
    for (int i = 0; i < count; ++i) {
        if (rows_[i].known) continue;
        if (!first) {
            if (length + 2 >= kMultiRowBytes) sqlTooLong();
            sql[length++] = ',';
            sql[length++] = ' ';
        }
        first = false;
        const int values = formatBookingValues(rows_[i].record, sql + length, kMultiRowBytes - length);
        if (values < 0) sqlTooLong();
        length += static_cast<std::size_t>(values);
    }
    sql[length] = '\0';
    DbQuery query;
    query.statement = sql;
    const int status = dbExecute(query);
    if (status == 0) inserted = mysql_affected_rows(dbConnection);
    return status;
}

int BookingBatch::insertWaiting(int count) {
    std::uint64_t inserted = 0;
    return mode_ == Mode::Bulk ? insertBulk(count, false, inserted) : insertMultiRow(count, false, inserted);
}

// The first unique key of the bookings table that the INSERT fills
// completely; keys with an auto-increment column never meet a booking again
// and are passed over. False where there is none.
bool BookingBatch::haveUniqueKey() {
    if (keyCount_ == 0 && (keyUnknown_ || !learnUniqueKey())) keyUnknown_ = true;
    return keyCount_ > 0;
}

bool BookingBatch::learnUniqueKey() {
    keyCount_ = 0;
    DbQuery query;
    query.statement = kUniqueKeys;
    if (dbExecute(query) != 0) return false;
    char index[65] = "";
    int columns[kColumnCount];
    int count = 0;
    bool usable = false;
    auto take = [&]() {
        if (keyCount_ == 0 && usable && count > 0) {
            std::memcpy(keyColumns_, columns, sizeof(int) * static_cast<std::size_t>(count));
            keyCount_ = count;
            setField(keyName_, index);
        }
    };
    MYSQL_ROW row = nullptr;
    while (dbFetchRow(query, &row) == 0) {
        if (row[0] == nullptr || row[1] == nullptr) continue;
        if (std::strcmp(row[0], index) != 0) {
            take();
            setField(index, row[0]);
            count = 0;
            usable = true;
        }
        int column = -1;
        for (int c = 0; c < kColumnCount; ++c) {
            if (strcasecmp(kColumnNames[c], row[1]) == 0) column = c;
        }
        const bool autoNumber = row[2] != nullptr && std::strstr(row[2], "auto_increment") != nullptr;
        if (column < 0 || autoNumber || count >= kColumnCount) {
            usable = false;
        } else {
            columns[count++] = column;
        }
    }
    take();
    dbFreeResult(query);
    return keyCount_ > 0;
}

// Appends text to the probe, escaped between quotes; false when it does not
// fit (the probe is then not asked).
bool BookingBatch::appendProbeValue(std::size_t& length, const Row& row, int column) const {
    char* const sql = multiRowSql_.get();
    const std::size_t room = kMultiRowBytes - length;
    if (kColumns[column].width == kNumber) {
        const int written = std::snprintf(sql + length, room, ", %d", static_cast<int>(row.record.BewSta));
        if (written < 0 || static_cast<std::size_t>(written) >= room) return false;
        length += static_cast<std::size_t>(written);
        return true;
    }
    if (column == kCostCentreColumn && row.costCentreIndicator == STMT_INDICATOR_NULL) {
        if (room <= 6) return false;
        std::memcpy(sql + length, ", NULL", 6);
        length += 6;
        return true;
    }
    char plain[widths::kBewTID];
    const std::size_t size = row.length[column];
    if (size + 1 > sizeof plain || 2 * size + 8 > room) return false;
    std::memcpy(plain, columnText(row.record, column), size);
    plain[size] = '\0';
    std::memcpy(sql + length, ", '", 3);
    length += 3;
    sqlEscape(plain, sql + length, room - 3);
    length += std::strlen(sql + length);
    sql[length++] = '\'';
    return true;
}

// Asks in one SELECT which of the waiting bookings exist already, compared
// by the server on the table's unique key, and marks them known with the
// status their INSERT would have had. Reads the transaction's snapshot: a
// booking another session stores meanwhile is not seen here and meets its
// duplicate key when it is inserted, as before.
int BookingBatch::findExisting(int count, int& found) {
    found = 0;
    if (!haveUniqueKey()) return -1;
    char* const sql = multiRowSql_.get();
    std::size_t length = 0;
    auto text = [&](const char* part) {
        const std::size_t size = std::strlen(part);
        if (length + size >= kMultiRowBytes) return false;
        std::memcpy(sql + length, part, size);
        length += size;
        return true;
    };
    bool fits = text("WITH t(n");
    for (int k = 0; fits && k < keyCount_; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, ", c%d", k);
        fits = text(name);
    }
    fits = fits && text(") AS (VALUES ");
    for (int i = 0; fits && i < count; ++i) {
        char number[widths::kNumberText + 4];
        std::snprintf(number, sizeof number, "%s(%d", i > 0 ? ", " : "", i);
        fits = text(number);
        for (int k = 0; fits && k < keyCount_; ++k) fits = appendProbeValue(length, rows_[i], keyColumns_[k]);
        fits = fits && text(")");
    }
    // The values first, each looked up on the key: a plan that stays the
    // same whatever the table's size.
    fits = fits && text(") SELECT STRAIGHT_JOIN t.n FROM t JOIN Korbanix.Kbx321Bew b ON ");
    for (int k = 0; fits && k < keyCount_; ++k) {
        char condition[64];
        std::snprintf(condition, sizeof condition, "%sb.%s = t.c%d", k > 0 ? " AND " : "", kColumnNames[keyColumns_[k]],
                      k);
        fits = text(condition);
    }
    if (!fits) return -1;
    sql[length] = '\0';
    DbQuery query;
    query.statement = sql;
    const int status = dbExecute(query);
    if (status != 0) return status;
    MYSQL_ROW row = nullptr;
    int fetched;
    while ((fetched = dbFetchRow(query, &row)) == 0) {
        const int index = row[0] != nullptr ? std::atoi(row[0]) : -1;
        if (index < 0 || index >= count || rows_[index].known) continue;
        rows_[index].known = true;
        rows_[index].status = kDuplicateRow;
        ++found;
    }
    dbFreeResult(query);
    if (fetched != kNoRow) {
        // An answer not read whole is no answer.
        for (int i = 0; i < count; ++i) rows_[i].known = false;
        found = 0;
        return -1;
    }
    return 0;
}

// The waiting bookings, those found existing first, then the others sent
// together. A probe that could not be asked sends them all.
int BookingBatch::insertAfterProbe(int count) {
    int found = 0;
    const int status = findExisting(count, found);
    if (status != 0) {
        for (int i = 0; i < count; ++i) rows_[i].known = false;
        if (dbConnectionLost() || status == kLockWaitTimeout) return status;
        // Not to be asked that way on this connection.
        duplicateSets_ = false;
        return insertWaiting(count);
    }
    noteDuplicates(found, count);
    if (found == count) return 0;
    if (mode_ == Mode::Bulk) {
        for (int i = 0; i < count; ++i) {
            if (rows_[i].known) rows_[i].costCentreIndicator = STMT_INDICATOR_IGNORE_ROW;
        }
    }
    return insertWaiting(count);
}

// What the next batch does about existing bookings, after this one found
// found of its count. Skipping a duplicate in an INSERT costs the server
// more than asking for a booking in the SELECT, so the SELECT goes first
// where more than a quarter existed.
void BookingBatch::noteDuplicates(int found, int count) {
    duplicatesMet_ = found > 0;
    fewDuplicates_ = found > 0 && 4 * found <= count;
}

// The INSERT with IGNORE and room for every warning of a batch, once per
// connection; false where the server refuses either.
bool BookingBatch::readyToIgnore() {
    if (ignoring_ == Ignoring::Refused || !haveUniqueKey()) return false;
    if (ignoring_ == Ignoring::Ready) return true;
    bool ready = runStatement(kWarningsPerBatch) == 0;
    if (ready && mode_ == Mode::Bulk) {
        char text[widths::kSqlBuffer];
        withIgnore(kPreparedInsert, text, sizeof text);
        int status = 0;
        bulkIgnore_ = prepareInsert(text, status);
        const std::size_t rowSize = sizeof(Row);
        ready = bulkIgnore_ != nullptr && mysql_stmt_attr_set(bulkIgnore_, STMT_ATTR_ROW_SIZE, &rowSize) == 0;
    }
    ignoring_ = ready ? Ignoring::Ready : Ignoring::Refused;
    return ready;
}

// The booking's key as a duplicate-key warning shows it: the values joined
// by '-'. False where the warning might show it otherwise: a byte outside
// printable ASCII, or longer than the warning keeps.
bool BookingBatch::keyText(const Row& row, char* text, std::size_t size, std::size_t& length) const {
    length = 0;
    for (int k = 0; k < keyCount_; ++k) {
        const int column = keyColumns_[k];
        char number[widths::kNumberText];
        const char* value = columnText(row.record, column);
        std::size_t valueLength = row.length[column];
        if (kColumns[column].width == kNumber) {
            std::snprintf(number, sizeof number, "%d", static_cast<int>(row.record.BewSta));
            value = number;
            valueLength = std::strlen(number);
        } else if (column == kCostCentreColumn && row.costCentreIndicator == STMT_INDICATOR_NULL) {
            value = "NULL";
            valueLength = 4;
        }
        if (length + (k > 0 ? 1 : 0) + valueLength >= size) return false;
        if (k > 0) text[length++] = '-';
        for (std::size_t i = 0; i < valueLength; ++i) {
            const unsigned char byte = static_cast<unsigned char>(value[i]);
            if (byte < 0x20 || byte > 0x7e) return false;
            text[length++] = value[i];
        }
    }
    return length < kShownKeyText;
}

// Files the waiting bookings by the hash of their key text. False where a
// key text cannot be told from the warning or two bookings' texts hash
// alike (one warning could then mean either).
bool BookingBatch::indexKeyTexts(int count) {
    for (short& slot : keySlots_) slot = -1;
    char text[kShownKeyText + 1];
    for (int i = 0; i < count; ++i) {
        std::size_t length = 0;
        if (!keyText(rows_[i], text, sizeof text, length)) return false;
        const std::uint64_t hash = hashOf(text, length);
        rows_[i].keyHash = hash;
        std::size_t slot = static_cast<std::size_t>(hash % kKeySlots);
        while (keySlots_[slot] >= 0) {
            if (rows_[keySlots_[slot]].keyHash == hash) return false;
            slot = (slot + 1) % kKeySlots;
        }
        keySlots_[slot] = static_cast<short>(i);
    }
    return true;
}

// The waiting booking whose key text this is, or -1.
int BookingBatch::rowOfKeyText(const char* text, std::size_t length) const {
    const std::uint64_t hash = hashOf(text, length);
    std::size_t slot = static_cast<std::size_t>(hash % kKeySlots);
    while (keySlots_[slot] >= 0) {
        const int index = keySlots_[slot];
        if (rows_[index].keyHash == hash) {
            char own[kShownKeyText + 1];
            std::size_t ownLength = 0;
            if (!keyText(rows_[index], own, sizeof own, ownLength)) return -1;
            return ownLength == length && std::memcmp(own, text, length) == 0 ? index : -1;
        }
        slot = (slot + 1) % kKeySlots;
    }
    return -1;
}

// The waiting booking a warning names as a skipped duplicate of the
// table's key, or -1 for any other warning.
int BookingBatch::rowOfWarning(const char* code, const char* message) const {
    if (code == nullptr || std::strcmp(code, "1062") != 0 || message == nullptr) return -1;
    const std::size_t length = std::strlen(message);
    const std::size_t headLength = std::strlen(kDuplicateEntry);
    const std::size_t forKeyLength = std::strlen(kForKey);
    const std::size_t nameLength = std::strlen(keyName_);
    const std::size_t tailLength = forKeyLength + nameLength + 1;
    if (length < headLength + tailLength || std::strncmp(message, kDuplicateEntry, headLength) != 0) return -1;
    const char* tail = message + (length - tailLength);
    if (std::strncmp(tail, kForKey, forKeyLength) != 0 ||
        std::strncmp(tail + forKeyLength, keyName_, nameLength) != 0 || message[length - 1] != '\'') {
        return -1;
    }
    return rowOfKeyText(message + headLength, length - headLength - tailLength);
}

// Reads the warnings of a batch sent with duplicates skipped and marks the
// bookings they name as existing. Returns how many, or -1 where the
// warnings say anything else: another warning, a booking named twice or not
// at all, or fewer skipped than the server did not insert.
int BookingBatch::findIgnored(int count, std::uint64_t inserted) {
    const unsigned int warnings = mysql_warning_count(dbConnection);
    if (warnings == 0) return inserted == static_cast<std::uint64_t>(count) ? 0 : -1;
    DbQuery query;
    query.statement = "SHOW WARNINGS";
    if (dbExecute(query) != 0) return -1;
    int found = 0;
    bool plain = true;
    MYSQL_ROW row = nullptr;
    int fetched = kNoRow;
    while (plain && (fetched = dbFetchRow(query, &row)) == 0) {
        const int index = rowOfWarning(row[1], row[2]);
        plain = index >= 0 && !rows_[index].known;
        if (plain) {
            rows_[index].known = true;
            rows_[index].status = kDuplicateRow;
            ++found;
        }
    }
    const std::uint64_t shown = query.rowsFetched;
    dbFreeResult(query);
    if (plain && fetched == kNoRow && shown == warnings &&
        inserted + static_cast<std::uint64_t>(found) == static_cast<std::uint64_t>(count)) {
        return found;
    }
    for (int i = 0; i < count; ++i) {
        rows_[i].known = false;
        rows_[i].status = 0;
    }
    return -1;
}

// The waiting bookings sent at once with duplicates skipped, then the
// skipped ones read from the warnings: one INSERT for a batch with a few
// existing bookings, which costs the server less than asking for all of
// them first. IGNORE would store a changed booking instead of refusing it,
// so any answer but duplicates alone undoes the batch to its savepoint and
// asks for the existing ones the exact way instead, as on a server whose
// warnings read otherwise.
int BookingBatch::insertIgnoringDuplicates(int count) {
    if (!readyToIgnore() || !indexKeyTexts(count)) return insertAfterProbe(count);
    int status = runStatement(kBatchSavepoint);
    if (status != 0) {
        if (dbConnectionLost() || status == kLockWaitTimeout) return status;
        ignoring_ = Ignoring::Refused;
        return insertAfterProbe(count);
    }
    std::uint64_t inserted = 0;
    status = mode_ == Mode::Bulk ? insertBulk(count, true, inserted) : insertMultiRow(count, true, inserted);
    // Refused as a whole, the batch is undone by the server, as any batch.
    if (status != 0) return status;
    const int found = findIgnored(count, inserted);
    if (found >= 0) {
        noteDuplicates(found, count);
        return 0;
    }
    ignoring_ = Ignoring::Refused;
    status = runStatement(kUndoBatch);
    if (status != 0) {
        // What the batch stored cannot be taken back: nothing of the run may
        // be kept then.
        dbGiveUpTransaction(status);
        return status;
    }
    return insertAfterProbe(count);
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
        if (row.known) continue;
        row.status = insertOne(row);
        if (row.status == batchStatus) met = true;
        if (dbConnectionLost() || row.status == kLockWaitTimeout) break;
    }
    if (batchEndedTransaction && !met) rows_[firstUnknown(count)].status = batchStatus;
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
    int status;
    if (duplicateSets_ && duplicatesMet_) {
        // After a batch with existing bookings the next one is likely to hold
        // some too: they are looked for from the start.
        status = fewDuplicates_ ? insertIgnoringDuplicates(count) : insertAfterProbe(count);
    } else {
        status = insertWaiting(count);
        if (status == kDuplicateRow && duplicateSets_) status = insertAfterProbe(count);
    }
    if (status == 0) {
        // Every booking has its status: those found existing theirs, the
        // others went in.
        grow(true);
        return count;
    }
    grow(false);
    if (dbConnectionLost() || status == kLockWaitTimeout) {
        // The batch went with the connection, or waited a whole lock wait in
        // vain: its failure is the first booking's it was sent for, as it
        // would have been one at a time, and the import ends there. Sending
        // the bookings again would only wait once more.
        const int first = firstUnknown(count);
        rows_[first].status = status;
        return first + 1;
    }
    // Too large for the server after all: later batches are smaller, and
    // this one goes booking by booking, as it would have alone.
    if (status == kPacketTooLarge) byteLimit_ = batchBytesOf(count) / 2;
    return redoOneByOne(count, status, !lostBefore && dbTransactionLost());
}

// The first booking of the batch not found existing before it was sent.
int BookingBatch::firstUnknown(int count) const {
    for (int i = 0; i < count; ++i) {
        if (!rows_[i].known) return i;
    }
    return 0;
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

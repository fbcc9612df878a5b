// Bookings on their way into the bookings table, sent in batches.
//
// The owner of an import adds bookings; the batch goes to the server in one
// statement when the owner sends it. Each booking then has the status that
// insertBewegung() would have returned for it alone: a batch the server
// refuses is sent again one booking at a time, so that every duplicate and
// every failure belongs to its own booking. Where the server's facts do not
// allow that (a bookings table that is not transactional or has triggers,
// a server that is not strict for a multi-row INSERT), every booking goes
// alone, as soon as it is added.
#pragma once

#include <mysql.h>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "booking/buchungssatz.h"
#include "db/db_session.h"
#include "db/server_facts.h"

class BookingBatch {
public:
    // At most this many bookings wait, and at most this many bytes of
    // values counted as escaped text, far below the 1 MB packet limit of old
    // servers. A batch starts small and doubles after each batch that went
    // through.
    static constexpr int kMaxRows = 512;
    static constexpr std::size_t kMaxBytes = 256 * 1024;
    static constexpr int kFirstRows = 16;

    BookingBatch();
    ~BookingBatch();
    BookingBatch(const BookingBatch&) = delete;
    BookingBatch& operator=(const BookingBatch&) = delete;

    // False when its buffers could not be had; it must not be used then.
    bool ready() const { return rows_ && multiRowSql_; }

    // Decides how bookings travel on this connection; before the first add.
    void configure(const ServerFacts& facts);

    // How many bookings wait.
    int count() const { return rowCount_; }
    // Whether the booking still fits beside the waiting ones.
    bool hasRoomFor(const Buchungssatz& record) const;
    // Adds a copy of the booking (there must be room); returns its index.
    // The first booking decides, by asking the server, how bookings travel.
    int add(const Buchungssatz& record);
    // Whether the waiting bookings should go now: the batch reached its
    // size, or bookings cannot wait on this connection at all.
    bool due() const;

    // Sends the waiting bookings and empties the batch. Returns how many of
    // them have a status (status(i) for i below it); the ones after them
    // were not sent because the booking before them ended the import (the
    // connection was lost, or a lock wait timed out).
    int send();
    int status(int index) const;

private:
    enum class Mode;
    struct Row;

    int sendAll(int count);
    void chooseMode(const ServerFacts& facts);
    void configureDuplicateSets(const ServerFacts& facts);
    std::size_t batchBytesOf(int count) const;
    void grow(bool wentThrough);
    int insertOne(Row& row);
    int insertBulk(int count, bool ignoring, std::uint64_t& inserted);
    int insertMultiRow(int count, bool ignoring, std::uint64_t& inserted);
    int insertWaiting(int count);
    bool haveUniqueKey();
    bool learnUniqueKey();
    bool appendProbeValue(std::size_t& length, const Row& row, int column) const;
    int findExisting(int count, int& found);
    int insertAfterProbe(int count);
    void noteDuplicates(int found, int count);
    bool readyToIgnore();
    bool keyText(const Row& row, char* text, std::size_t size, std::size_t& length) const;
    bool indexKeyTexts(int count);
    int rowOfKeyText(const char* text, std::size_t length) const;
    int rowOfWarning(const char* code, const char* message) const;
    int findIgnored(int count, std::uint64_t inserted);
    int insertIgnoringDuplicates(int count);
    int firstUnknown(int count) const;
    int redoOneByOne(int count, int batchStatus, bool batchEndedTransaction);

    std::unique_ptr<Row[]> rows_;
    std::unique_ptr<char[]> multiRowSql_;
    int rowCount_ = 0;
    std::size_t batchBytes_ = 0;
    int target_ = kFirstRows;
    // The bytes a batch may take: kMaxBytes, or less where the server's
    // packets are smaller.
    std::size_t byteLimit_ = kMaxBytes;
    Mode mode_;
    // Whether the existing bookings of a batch that meets some are found as
    // a set; and whether the last batch met some, so that the next one looks
    // for them from the start: where few of its bookings existed, by sending
    // the batch with duplicates skipped and reading which were (while the
    // server keeps answering that way, ignoring_), otherwise by asking
    // for them in one SELECT first and sending only the others.
    bool duplicateSets_ = false;
    bool duplicatesMet_ = false;
    bool fewDuplicates_ = false;
    // Whether batches may go with duplicates skipped: not tried yet, set up
    // (the IGNORE statement prepared, room for the warnings), or refused by
    // the server or given up after an answer that was not duplicates alone.
    enum class Ignoring { Untried, Ready, Refused };
    Ignoring ignoring_ = Ignoring::Untried;
    // The unique key they are found by (positions in the INSERT's column
    // list, and its name), read when first needed; keyUnknown_ once it
    // turned out that there is none to find them by.
    int keyColumns_[19] = {};
    int keyCount_ = 0;
    char keyName_[65] = "";
    bool keyUnknown_ = false;
    // The waiting bookings by the text of their key, as a duplicate-key
    // warning shows it: open addressing over hashes, -1 for a free slot.
    static constexpr int kKeySlots = 2 * kMaxRows;
    short keySlots_[kKeySlots] = {};
    // A failure the first booking has met before it was sent.
    int pendingStatus_ = 0;
    MYSQL_STMT* singleInsert_ = nullptr;
    MYSQL_STMT* bulkInsert_ = nullptr;
    // The same bulk INSERT with IGNORE, prepared when first needed.
    MYSQL_STMT* bulkIgnore_ = nullptr;
};

// Test switch: with MOLTRABECK_TEST_NO_BULK set to a non-empty value the
// tool sends its batches as multi-row INSERTs even where the server offers
// bulk execution, so that tests cover the path older servers take.
constexpr const char* kNoBulkSwitch = "MOLTRABECK_TEST_NO_BULK";

// Test switch: with MOLTRABECK_TEST_ONE_BY_ONE set to a non-empty value the
// tool takes the plain plan, the reference every faster way is held
// against: one text INSERT per booking, sent as soon as it is added, no
// batch, no search for existing bookings and no lookup memo, so that every
// answer is the server's own.
constexpr const char* kOneByOneSwitch = "MOLTRABECK_TEST_ONE_BY_ONE";
bool oneByOneSwitchSet();

// The batch sender's statements on the run's connection: prepared INSERTs
// for one booking and for a bulk execution, the multi-row INSERT of servers
// without bulk execution, the SELECT that finds existing bookings, the
// savepoint and the warnings. Each is prepared or set up when first needed.
#pragma once

#include <cstddef>
#include <memory>

#include "db/batch_statements.h"
#include "db/prepared_insert.h"
#include "db/server_facts.h"
#include "run/run_options.h"

class ServerStatements final : public BatchStatements {
public:
    explicit ServerStatements(BulkUse bulkUse = BulkUse::AsServerOffers);
    ~ServerStatements() override;
    ServerStatements(const ServerStatements&) = delete;
    ServerStatements& operator=(const ServerStatements&) = delete;

    // False when its buffer could not be had.
    bool ready() const { return sql_ != nullptr; }

    void configure(const ServerFacts& facts) override;
    bool batches() const override;
    std::size_t packetLimit() const override { return facts_.maxPacket; }

    StatementResult insertOne(const BookingValues& booking) override;
    StatementResult insertRows(BookingValues* bookings, const bool* send, int count, bool ignoring,
                               RowsAnswer& answer) override;
    StatementResult findExisting(const BookingValues* bookings, const bool* ask, int count, bool locking,
                                 bool* found) override;
    StatementResult readWarnings(WarningList& list) override;
    StatementResult setSavepoint() override;
    StatementResult undoToSavepoint() override;
    StatementResult rollBack() override;
    void giveUpTransaction(int status) override;
    const TableShape& shape() override;

    // The multi-row statement and the SELECT: the head and every booking's
    // values, which the batch's byte limit bounds.
    static constexpr std::size_t kStatementBytes = 256 * 1024 + 1500;

private:
    enum class Transport;
    StatementResult insertMultiRow(const BookingValues* bookings, const bool* send, int count, bool ignoring,
                                   RowsAnswer& answer);
    StatementResult insertBulk(BookingValues* bookings, const bool* send, int count, RowsAnswer& answer);
    bool roomForWarnings();

    const BulkUse bulkUse_;
    ServerFacts facts_;
    Transport transport_;
    // Bulk transport: a small batch goes as one multi-row INSERT until the
    // bulk statement is prepared.
    bool smallAsMultiRow_ = false;
    std::unique_ptr<char[]> sql_;
    PreparedInsert single_;
    PreparedInsert bulk_;
    TableShape shape_;
    bool shapeAsked_ = false;
    // Whether the session keeps a warning for every booking of a batch:
    // not asked yet, yes, or refused by the server.
    enum class Warnings { Unasked, Kept, Refused };
    Warnings warnings_ = Warnings::Unasked;
};

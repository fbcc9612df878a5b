#include "db/server_facts.h"

#include <cstdlib>
#include <cstring>

#include "db/db_session.h"

namespace {

// The bookings table and the master-data tables, as the server names them
// with lower_case_table_names set (and compared in lower case otherwise).
constexpr const char* kBookingsTable = "kbx321bew";
constexpr int kMasterDataTables = 4;

void readVariables(ServerFacts& facts) {
    DbQuery query;
    // SHOW, not SELECT @@...: tx_isolation and transaction_isolation exist on
    // different servers, and a missing name must not fail the question.
    query.statement =
        "SHOW SESSION VARIABLES WHERE Variable_name IN ('max_allowed_packet', 'sql_mode', 'tx_isolation', "
        "'transaction_isolation', 'character_set_client', 'character_set_connection')";
    if (dbExecute(query) != 0) return;
    MYSQL_ROW row = nullptr;
    int latin1 = 0;
    while (dbFetchRow(query, &row) == 0) {
        if (row[0] == nullptr || row[1] == nullptr) continue;
        const char* name = row[0];
        const char* value = row[1];
        if (std::strncmp(name, "character_set_", 14) == 0) {
            if (std::strcmp(value, "latin1") == 0) ++latin1;
        } else if (std::strcmp(name, "max_allowed_packet") == 0) {
            facts.maxPacket = static_cast<std::size_t>(std::strtoull(value, nullptr, 10));
        } else if (std::strcmp(name, "sql_mode") == 0) {
            facts.strict = std::strstr(value, "STRICT_TRANS_TABLES") != nullptr ||
                           std::strstr(value, "STRICT_ALL_TABLES") != nullptr;
        } else {
            facts.serializable = std::strcmp(value, "SERIALIZABLE") == 0;
            facts.snapshotReads = std::strcmp(value, "REPEATABLE-READ") == 0 || facts.serializable;
        }
    }
    dbFreeResult(query);
    facts.connectionLatin1 = latin1 == 2;
}

bool isTransactional(const char* engine) {
    return engine != nullptr && std::strcmp(engine, "InnoDB") == 0;
}

// Engines and triggers of the five tables in one question. A table that is
// missing (or a view) counts as not transactional.
bool readTables(ServerFacts& facts) {
    DbQuery query;
    query.statement =
        "SELECT LOWER(t.TABLE_NAME), t.ENGINE, (SELECT COUNT(*) FROM information_schema.TRIGGERS g "
        "WHERE g.EVENT_OBJECT_SCHEMA = t.TABLE_SCHEMA AND g.EVENT_OBJECT_TABLE = t.TABLE_NAME) "
        "FROM information_schema.TABLES t WHERE t.TABLE_SCHEMA = DATABASE() AND LOWER(t.TABLE_NAME) IN "
        "('kbx321bew', 'kbx1140trm', 'kbx120kid', 'kbx112tta', 'kbx401zls')";
    if (dbExecute(query) != 0) return false;
    int transactionalMasterData = 0;
    MYSQL_ROW row = nullptr;
    while (dbFetchRow(query, &row) == 0) {
        if (row[0] == nullptr) continue;
        if (std::strcmp(row[0], kBookingsTable) == 0) {
            facts.bookingsTransactional = isTransactional(row[1]);
            facts.bookingsTriggers = row[2] == nullptr || std::strcmp(row[2], "0") != 0;
        } else if (isTransactional(row[1])) {
            ++transactionalMasterData;
        }
    }
    dbFreeResult(query);
    facts.masterDataTransactional = transactionalMasterData == kMasterDataTables;
    return true;
}

// MariaDB reports itself by not offering the capability flag of MySQL.
bool offersValuesTables() {
    constexpr unsigned long kFirstWithValuesTables = 100303;
    unsigned long capabilities = 0;
    if (mariadb_get_infov(dbConnection, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities) != 0) return false;
    return (capabilities & CLIENT_MYSQL) == 0 && mysql_get_server_version(dbConnection) >= kFirstWithValuesTables;
}

}  // namespace

ServerFacts readServerFacts() {
    ServerFacts facts;
    if (dbConnection == nullptr || dbConnectionLost()) return facts;
    facts.valuesTables = offersValuesTables();
    readVariables(facts);
    facts.known = readTables(facts);
    if (!facts.known) facts = ServerFacts{};
    return facts;
}

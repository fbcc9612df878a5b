#include "db/server_facts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <strings.h>

#include "db/db_session.h"

namespace {

constexpr int kMasterDataTables = 4;

// What the answers say so far: the latin1 settings and the transactional
// master-data tables seen.
struct Answers {
    int latin1 = 0;
    int transactionalMasterData = 0;
};

bool isTransactional(const char* engine) {
    return engine != nullptr && std::strcmp(engine, "InnoDB") == 0;
}

// One row of an answer: a session variable (name, value), or a table
// ('#bookings' or '#master', its engine, the bookings table's triggers).
void takeRow(ServerFacts& facts, Answers& answers, MYSQL_ROW row) {
    const char* name = row[0];
    const char* value = row[1];
    if (name == nullptr) return;
    if (std::strcmp(name, "#bookings") == 0) {
        facts.bookingsTransactional = isTransactional(value);
        facts.bookingsTriggers = row[2] == nullptr || std::strcmp(row[2], "0") != 0;
        return;
    }
    if (std::strcmp(name, "#master") == 0) {
        if (isTransactional(value)) ++answers.transactionalMasterData;
        return;
    }
    if (value == nullptr) return;
    if (strncasecmp(name, "character_set_", 14) == 0) {
        if (std::strcmp(value, "latin1") == 0) ++answers.latin1;
    } else if (strcasecmp(name, "max_allowed_packet") == 0) {
        facts.maxPacket = static_cast<std::size_t>(std::strtoull(value, nullptr, 10));
    } else if (strcasecmp(name, "sql_mode") == 0) {
        facts.strict =
            std::strstr(value, "STRICT_TRANS_TABLES") != nullptr || std::strstr(value, "STRICT_ALL_TABLES") != nullptr;
    } else {
        facts.serializable = std::strcmp(value, "SERIALIZABLE") == 0;
        facts.snapshotReads = std::strcmp(value, "REPEATABLE-READ") == 0 || facts.serializable;
    }
}

// Runs a question and takes its rows; false where the server refused it
// (its error number kept in facts.failure).
bool ask(const char* statement, ServerFacts& facts, Answers& answers) {
    DbQuery query;
    query.statement = statement;
    if (dbExecute(query) != 0 || query.result == nullptr) {
        if (query.result != nullptr) dbFreeResult(query);
        facts.failure = query.error != 0 ? query.error : -1;
        return false;
    }
    MYSQL_ROW row = nullptr;
    while (dbFetchRow(query, &row) == 0) takeRow(facts, answers, row);
    dbFreeResult(query);
    return true;
}

// The session variables the facts depend on, a row each (name, value) as
// the tables' rows below. Read as @@ values, which costs the server nothing
// to look up; a server that lacks one of these names refuses the question
// and is asked by name instead (tx_isolation and transaction_isolation exist
// on different servers; a name it lacks is then no failure).
#define MOLTRABECK_FACT_SESSION_VALUE(name) "SELECT '" name "', @@SESSION." name ", 0"
#define MOLTRABECK_FACT_SESSION_VALUES                  \
    MOLTRABECK_FACT_SESSION_VALUE("max_allowed_packet") \
    " UNION ALL " MOLTRABECK_FACT_SESSION_VALUE("sql_mode") " UNION ALL " MOLTRABECK_FACT_SESSION_VALUE(   \
        "tx_isolation") " UNION ALL " MOLTRABECK_FACT_SESSION_VALUE("character_set_client") " UNION ALL " \
        MOLTRABECK_FACT_SESSION_VALUE("character_set_connection")
#define MOLTRABECK_FACT_VARIABLES                                                                          \
    "('max_allowed_packet', 'sql_mode', 'tx_isolation', 'transaction_isolation', 'character_set_client', " \
    "'character_set_connection')"

// Engines and triggers of the five tables, each table named as the run's
// statements name it and found by equality on schema and name: the server
// then looks up these five alone (in lower case where it compares table
// names without case, as it does for the statements) instead of opening
// every table of the schema, whose count the run cannot know. Only the
// bookings table's triggers matter. A row per table that exists; a missing
// table (or a view) counts as not transactional. The master-data tables
// matter only to a run that looks master data up, and are asked with its
// first lookup.
#define MOLTRABECK_FACT_BOOKINGS_TABLE                                                                       \
    "SELECT '#bookings', ENGINE, (SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE "                   \
    "EVENT_OBJECT_SCHEMA = 'Korbanix' AND EVENT_OBJECT_TABLE = 'Kbx321Bew') FROM information_schema.TABLES " \
    "WHERE TABLE_SCHEMA = 'Korbanix' AND TABLE_NAME = 'Kbx321Bew'"
#define MOLTRABECK_FACT_MASTER_TABLE(table)                                                                        \
    "SELECT '#master', ENGINE, 0 FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'Korbanix' AND TABLE_NAME = " \
    "'" table "'"
#define MOLTRABECK_FACT_MASTER_TABLES                                                                   \
    MOLTRABECK_FACT_MASTER_TABLE("Kbx1140Trm")                                                          \
    " UNION ALL " MOLTRABECK_FACT_MASTER_TABLE("Kbx120Kid") " UNION ALL " MOLTRABECK_FACT_MASTER_TABLE( \
        "Kbx112Tta") " UNION ALL " MOLTRABECK_FACT_MASTER_TABLE("Kbx401Zls")
#define MOLTRABECK_FACT_ALL_TABLES MOLTRABECK_FACT_BOOKINGS_TABLE " UNION ALL " MOLTRABECK_FACT_MASTER_TABLES

// The facts in one question, without and with the master-data tables (by
// scopeIndex); a server that refuses it gets the variables and the tables
// each in a question of their own.
constexpr const char* kFactsQuestion[] = {
    MOLTRABECK_FACT_SESSION_VALUES " UNION ALL " MOLTRABECK_FACT_BOOKINGS_TABLE,
    MOLTRABECK_FACT_SESSION_VALUES " UNION ALL " MOLTRABECK_FACT_ALL_TABLES,
};
constexpr const char* kVariablesQuestion = "SHOW SESSION VARIABLES WHERE Variable_name IN " MOLTRABECK_FACT_VARIABLES;
constexpr const char* kTablesQuestion[] = {
    MOLTRABECK_FACT_BOOKINGS_TABLE,
    MOLTRABECK_FACT_ALL_TABLES,
};
constexpr const char* kMasterDataQuestion = MOLTRABECK_FACT_MASTER_TABLES;

int scopeIndex(FactsScope scope) {
    return scope == FactsScope::WithMasterData ? 1 : 0;
}

// MariaDB reports itself by not offering the capability flag of MySQL.
bool offersValuesTables() {
    constexpr unsigned long kFirstWithValuesTables = 100303;
    unsigned long capabilities = 0;
    if (mariadb_get_infov(dbConnection, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities) != 0) return false;
    return (capabilities & CLIENT_MYSQL) == 0 && mysql_get_server_version(dbConnection) >= kFirstWithValuesTables;
}

void takeMasterData(ServerFacts& facts, const Answers& answers) {
    facts.masterDataKnown = true;
    facts.masterDataTransactional = answers.transactionalMasterData == kMasterDataTables;
}

ServerFacts factsFrom(const char* const* questions, int count, FactsScope scope) {
    ServerFacts facts;
    if (dbConnection == nullptr || dbConnectionLost()) return facts;
    facts.valuesTables = offersValuesTables();
    Answers answers;
    // The variables' question may leave a name out; the last question
    // decides whether the facts are known.
    for (int i = 0; i < count; ++i) facts.known = ask(questions[i], facts, answers);
    if (!facts.known) {
        ServerFacts unknown;
        unknown.failure = facts.failure;
        return unknown;
    }
    facts.failure = 0;
    facts.connectionLatin1 = answers.latin1 == 2;
    if (scope == FactsScope::WithMasterData) takeMasterData(facts, answers);
    return facts;
}

// After a lost connection every booking tells it; nothing more to say.
void tellRefused(const char* what, int failure, const char* consequence) {
    if (dbConnectionLost()) return;
    std::fprintf(stderr, "moltrabeck: %s nicht gelesen (Fehler %d): %s\n", what, failure, consequence);
}

}  // namespace

ServerFacts readServerFacts(FactsScope scope) {
    const char* const question[] = {kFactsQuestion[scopeIndex(scope)]};
    const ServerFacts facts = factsFrom(question, 1, scope);
    if (facts.known || dbConnection == nullptr || dbConnectionLost()) return facts;
    return readServerFactsByName(scope);
}

ServerFacts readServerFactsByName(FactsScope scope) {
    const char* const questions[] = {kVariablesQuestion, kTablesQuestion[scopeIndex(scope)]};
    const ServerFacts facts = factsFrom(questions, 2, scope);
    if (!facts.known && dbConnection != nullptr)
        tellRefused("Angaben des Servers", facts.failure, "Buchungen einzeln gesendet, Stammdaten je Buchung gefragt");
    return facts;
}

void readMasterDataFacts(ServerFacts& facts) {
    if (!facts.known || facts.masterDataKnown || dbConnection == nullptr || dbConnectionLost()) return;
    Answers answers;
    // A refused question leaves the master data unknown: not transactional.
    if (ask(kMasterDataQuestion, facts, answers)) {
        takeMasterData(facts, answers);
    } else {
        tellRefused("Tabellenarten der Stammdaten", facts.failure, "Stammdaten je Buchung gefragt");
    }
}

// What the server the run is connected to does with the run's statements,
// asked once per run (the master-data tables by a run that looks master data
// up, with its first lookup). The faster ways of sending bookings and answering
// lookups are taken only where these facts say that they give the same
// answer as one statement per booking and one question per lookup.
#pragma once

#include <cstddef>

struct ServerFacts {
    // Whether the facts could be read at all; every fact below then stays
    // at its cautious value.
    bool known = false;
    // The error number of the question the server refused (0: none): the
    // facts, or (known) the master-data tables' engines. Told on standard
    // error as well: the run then goes the plain way (one INSERT per
    // booking, or one question per lookup), which the refusal leaves exact:
    // a lock wait or a lost connection is met again by the run's own
    // statements, as one INSERT per booking meets it.
    int failure = 0;
    // The largest packet the server takes (@@max_allowed_packet); 0 unknown.
    std::size_t maxPacket = 0;
    // sql_mode has STRICT_TRANS_TABLES or STRICT_ALL_TABLES: a multi-row
    // INSERT then refuses what a one-row INSERT refuses.
    bool strict = false;
    // REPEATABLE READ or SERIALIZABLE: every read of the transaction sees
    // one snapshot.
    bool snapshotReads = false;
    // SERIALIZABLE: every read locks what it reads, and the gaps beside it.
    bool serializable = false;
    // The session reads and writes texts in latin1, as the connection asks
    // (a server that skips the client's choice keeps its own).
    bool connectionLatin1 = false;
    // The bookings table is transactional (a failed statement undoes
    // itself alone) and has no trigger (which could write elsewhere, or
    // change master data, with every row it sees).
    bool bookingsTransactional = false;
    bool bookingsTriggers = true;
    // Whether the master-data tables were asked about at all, and whether
    // every one of them is transactional, so that the snapshot holds for it
    // too.
    bool masterDataKnown = false;
    bool masterDataTransactional = false;
    // A SELECT can join a table of values (WITH t AS (VALUES ...)): MariaDB
    // from 10.3.3 on.
    bool valuesTables = false;

    // Bookings may wait and go to the server together, and a refused batch
    // may be sent again booking by booking.
    bool allowBatches() const { return bookingsTransactional && !bookingsTriggers; }
    // A multi-row INSERT means what one-row INSERTs mean.
    bool allowMultiRow() const { return allowBatches() && strict; }
    // Which bookings of a batch exist already may be asked in one SELECT
    // before they are inserted.
    bool allowDuplicateSets() const { return allowBatches() && valuesTables; }
    // A lookup asked before in this transaction has the same answer now.
    bool allowLookupMemo() const { return snapshotReads && masterDataTransactional && !bookingsTriggers; }
};

// What a question asks about besides the session: the bookings table, and
// the master-data tables where the run looks master data up.
enum class FactsScope {
    BookingsTable,
    WithMasterData,
};

// Asks the server on the run's connection: one question, or where the
// server refuses it (it lacks one of the session variables' names) the
// facts by name.
ServerFacts readServerFacts(FactsScope scope = FactsScope::WithMasterData);
// The same facts in two questions that every server answers: its session
// variables by name, then the tables.
ServerFacts readServerFactsByName(FactsScope scope = FactsScope::WithMasterData);
// Adds the master-data tables to facts read without them; facts not known,
// or known with them, stay as they are.
void readMasterDataFacts(ServerFacts& facts);

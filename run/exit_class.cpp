#include "run/exit_class.h"

#include <cstddef>

namespace {

// Failures of the server or the way to it, not of what the file asked: a
// later run of the same file meets a server that is up, reachable, writable
// and not locked by a backup.
constexpr int kServerSide[] = {
    -1,    // a client-library failure without a statement error
    1021,  // disk full
    1037,  // the server ran out of memory
    1038,  // the server ran out of sort memory
    1040,  // too many connections
    1041,  // the server ran out of memory for a thread
    1047,  // a cluster node not ready for queries
    1053,  // the server is shutting down
    1114,  // the table is full (its tablespace or disk)
    1203,  // the account's connection limit
    1205,  // a lock not had within the lock wait (a backup, another import)
    1213,  // a deadlock: nothing kept, the transaction taken back
    1226,  // an account's resource limit for the hour
    1290,  // the server runs read-only
    1792,  // a read-only transaction
    1836,  // read-only mode
    1927,  // the connection was killed
    1969,  // a statement's time limit
    2002,  // no server at the socket
    2003,  // no server at the host's port
    2005,  // the host's name could not be looked up
    2006,  // the server went away
    2008,  // the client library had no memory for its connection
    2013,  // the connection was lost during a statement
    2055,  // the connection was lost reading an answer
    4031,  // the server closed an idle connection
};

}  // namespace

bool serverSideFailure(int code) {
    for (const int known : kServerSide) {
        if (known == code) return true;
    }
    return false;
}

ExitClass classifyExit(RunEnd end, int code) {
    switch (end) {
    case RunEnd::OnlyWhiteSpace:
        return ExitClass::Done;
    case RunEnd::UnknownType:
    case RunEnd::FileTooShort:
        return ExitClass::NotImported;
    case RunEnd::WrongRecordLength:
    case RunEnd::ArgumentError:
    case RunEnd::SettingsFaulty:
    case RunEnd::SourceMissing:
    case RunEnd::CheckImpossible:
    case RunEnd::StatementTooLong:
        return ExitClass::SetAside;
    case RunEnd::NoMemory:
        return ExitClass::Retry;
    case RunEnd::ConnectFailed:
    case RunEnd::Imported:
        break;
    }
    if (code == 0) return ExitClass::Done;
    return serverSideFailure(code) ? ExitClass::Retry : ExitClass::SetAside;
}

const char* exitClassName(ExitClass exitClass) {
    switch (exitClass) {
    case ExitClass::Done:
        return "done";
    case ExitClass::Retry:
        return "retry";
    case ExitClass::SetAside:
        return "set_aside";
    case ExitClass::NotImported:
        return "not_imported";
    }
    return "set_aside";
}

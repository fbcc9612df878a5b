// What became of one statement the batch sender put to the server.
#pragma once

#include <climits>

#include "db/db_session.h"

class StatementResult {
public:
    static StatementResult done() { return StatementResult(0); }
    // The server or the client library refused it with this number;
    // tookTransaction: this failure rolled the run's transaction back on the
    // server (a deadlock always does), not some earlier one.
    static StatementResult refused(int error, bool tookTransaction = false) {
        return StatementResult(error == 0 ? -1 : error, tookTransaction || error == kDeadlock);
    }
    // It was never put to the server (it would not fit, or this connection
    // cannot take its form): nothing happened.
    static StatementResult notAsked() { return StatementResult(kNotAsked); }

    bool ok() const { return error_ == 0; }
    bool asked() const { return error_ != kNotAsked; }
    // 0, or the number that tells the failure (never that of notAsked).
    int error() const { return error_ == kNotAsked ? -1 : error_; }

    bool duplicate() const { return error_ == kDuplicateRow; }
    bool lockWaitTimeout() const { return error_ == kLockWaitTimeout; }
    bool packetTooLarge() const { return error_ == kPacketTooLarge; }
    bool lostConnection() const { return asked() && dbMeansLostConnection(error_); }
    // Whether the rows this transaction held before the statement are gone.
    bool tookTransaction() const { return tookTransaction_; }

private:
    static constexpr int kNotAsked = INT_MIN;
    explicit StatementResult(int error, bool tookTransaction = false)
        : error_(error), tookTransaction_(tookTransaction) {}
    int error_;
    bool tookTransaction_;
};

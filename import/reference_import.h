// One file's import by the plain plan: each booking goes to the server as
// one text INSERT as soon as it is added, and its report is written at once.
// No batch, no search for existing bookings, no lookup memo: every answer
// is the server's own. It shares no sending, redo or stop code with the
// batches, so that a fault there cannot give the same wrong answer on both
// sides when the batches are held against it.
#pragma once

#include "db/server_facts.h"
#include "import/booking_import.h"

class ReferenceImport final : public BookingImport {
public:
    explicit ReferenceImport(ImportMode mode = ImportMode::Import) : BookingImport(mode) {}

    bool ready() const override { return true; }
    void insert(const Buchungssatz& record, const BookingTexts& texts, const char* consolePrefix) override;
    int finish() override;

    bool mustStop() override;
    void reportStopped(long bookingsLeft) override;
    bool stopped() const override { return stopReported_; }

    // Every lookup asks the server.
    LookupMemo* memo() override { return nullptr; }
    // Asked only when the run asks for it (a check run); the plain plan
    // needs none of it.
    const ServerFacts& server() override;

private:
    enum class Stop { None, LostConnection, LockWait };

    // Nothing waits.
    void sendWaiting() override {}
    void report(int status, unsigned missing, const BookingTexts& texts, const char* consolePrefix);

    ServerFacts facts_;
    bool factsRead_ = false;
    int firstFailure_ = 0;
    Stop stop_ = Stop::None;
    bool stopReported_ = false;
    // Bookings added once the import had to stop: never sent.
    long notAttempted_ = 0;
};

/*
 * Holds the sending-independent half of BookingImport: counting what became of each booking,
 * writing log and console lines, and keeping the file's refusal and the first failure text. Every
 * line writer calls sendWaiting first, so the reports of bookings still waiting reach the log
 * before the line.
 */
#include "import/booking_import.h"

#include <cstdio>

#include "db/db_session.h"
#include "run/console.h"
#include "run/run_log.h"

// An insert with missing bits counts once in incompleteBookings and once more under each kind
// whose bit is set.
void BookingImport::countBooking(int status, unsigned missing) {
    if (status == 0) {
        ++counts_.inserted;
        if (missing != 0) ++counts_.incompleteBookings;
        for (int kind = 0; kind < kMissingMasterDataKinds; ++kind) {
            if ((missing & missingBit(static_cast<MissingMasterData>(kind))) != 0) ++counts_.incomplete[kind];
        }
    } else if (status == kDuplicateRow) {
        ++counts_.existing;
    } else {
        ++counts_.failed;
        counts_.countRefusal(status);
    }
}

void BookingImport::log(const char* format, ...) {
    sendWaiting();
    va_list args;
    va_start(args, format);
    // The line goes into the shared logMessage, cut to its size; refuseFile later reads it from
    // there.
    std::vsnprintf(logMessage, sizeof logMessage, format, args);
    va_end(args);
    writeLog(logFilePath, logMessage);
}

void BookingImport::logLine(const char* text) {
    sendWaiting();
    writeLog(logFilePath, text);
}

void BookingImport::console(const char* format, ...) {
    sendWaiting();
    va_list args;
    va_start(args, format);
    consoleVprintf(format, args);
    va_end(args);
}

void BookingImport::refuseFile(RunEnd why) {
    fileRefused_ = why;
    // The importer logs why it refuses the file before it does.
    noteFailureText("%s", logMessage);
}

void BookingImport::noteFailureText(const char* format, ...) {
    // The first note wins: once failureText_ holds text, later notes are dropped.
    if (failureText_[0] != '\0') return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(failureText_, sizeof failureText_, format, args);
    va_end(args);
}

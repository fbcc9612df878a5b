// Bookings on their way into the bookings table, sent in batches.
//
// A booking is queued with a note, the caller's words for reporting it. The
// batch goes to the server in one statement when it is full and whenever
// flushBookings() is called: before any output of the run, and before the
// COMMIT. Each booking's status then reaches the outcome function, in queue
// order and exactly as insertBewegung() would have returned it: a batch the
// server refuses is sent again one booking at a time, so that every
// duplicate and every failure is told with its own booking.
#pragma once

#include <cstddef>

struct Buchungssatz;

// Told once per queued booking: 0, 1062 for a booking that exists already,
// the server's error number, or -1 (as insertBewegung()).
using BookingOutcome = void (*)(const Buchungssatz& record, const char* note, int status);

void setBookingOutcome(BookingOutcome outcome);

// Queues a copy of the booking and of noteSize bytes of note (at most
// widths::kBookingNote; more are cut). Where batches cannot be used the
// booking is inserted and told at once.
void queueBooking(const Buchungssatz& record, const char* note, std::size_t noteSize);

// Sends what is queued and tells every outcome. Does nothing when called
// again while it tells them.
void flushBookings();

// Whether a sent booking met a lost connection. From then on nothing is
// sent: bookings queued or waiting are only counted.
bool bookingsMetLostConnection();
// The bookings queued but never sent because the connection was lost.
long bookingsNotAttempted();

// Forgets the batch state of a connection about to be closed.
void resetBookingBatch();

// Test switch: with MOLTRABECK_TEST_NO_BULK set to a non-empty value the
// tool sends its batches as multi-row INSERTs even where the server offers
// bulk execution, so that tests cover the path older servers take.
constexpr const char* kNoBulkSwitch = "MOLTRABECK_TEST_NO_BULK";

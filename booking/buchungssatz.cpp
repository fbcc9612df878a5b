/*
 * Resets a booking record by zeroing all its bytes, so every character field reads as empty.
 */
#include "booking/buchungssatz.h"

#include <cstring>

void clearBuchungssatz(Buchungssatz& record) {
    std::memset(&record, 0, sizeof record);
}

/*
 * Prints the closing summary of a check run on the console from its counts: how many bookings were
 * read, what would happen to them, and refusal statuses and missing master data kinds only where
 * they occurred.
 */
#include "app/check_summary.h"

#include <cstdio>

#include "import/master_data_gaps.h"
#include "run/console.h"

void printCheckSummary(const RunCounts& counts) {
    // Bookings read is the sum of the five outcome counts; e.g. 7 inserted, 2 existing, 1 failed,
    // 0 canteen and 0 not attempted print 10.
    const long read = counts.inserted + counts.existing + counts.failed + counts.canteen + counts.notAttempted;
    consolePrintf("\nPruefung ohne Speichern:\n");
    consolePrintf("Buchungssaetze gelesen: %ld\n", read);
    consolePrintf("wuerden eingefuegt: %ld\n", counts.inserted);
    consolePrintf("existieren bereits: %ld\n", counts.existing);
    consolePrintf("abgewiesen: %ld\n", counts.failed);
    // Lists the first refusalNumbers entries of refusals, one line per insert status with its
    // count.
    for (int i = 0; i < counts.refusalNumbers; ++i) {
        consolePrintf("  Insert-Fehler %d: %ld\n", counts.refusals[i].status, counts.refusals[i].count);
    }
    if (counts.otherRefusals != 0) consolePrintf("  andere Insert-Fehler: %ld\n", counts.otherRefusals);
    // Only an import that stopped early leaves bookings unread.
    if (counts.notAttempted != 0) consolePrintf("nicht eingelesen: %ld\n", counts.notAttempted);
    consolePrintf("fehlerhafte Zeilen: %ld\n", counts.faulty);
    consolePrintf("Kantinenbuchungen: %ld\n", counts.canteen);
    consolePrintf("Stammdaten unvollstaendig: %ld\n", counts.incompleteBookings);
    for (int kind = 0; kind < kMissingMasterDataKinds; ++kind) {
        // Kinds with a zero count are skipped, so only the missing master data that occurred is
        // listed under the total.
        if (counts.incomplete[kind] == 0) continue;
        consolePrintf("  %s: %ld\n", missingMasterDataText(static_cast<MissingMasterData>(kind)),
                      counts.incomplete[kind]);
    }
}

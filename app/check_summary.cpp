#include "app/check_summary.h"

#include <cstdio>

#include "import/master_data_gaps.h"

void printCheckSummary(const RunCounts& counts) {
    const long read = counts.inserted + counts.existing + counts.failed + counts.canteen + counts.notAttempted;
    std::printf("\nPruefung ohne Speichern:\n");
    std::printf("Buchungssaetze gelesen: %ld\n", read);
    std::printf("wuerden eingefuegt: %ld\n", counts.inserted);
    std::printf("existieren bereits: %ld\n", counts.existing);
    std::printf("abgewiesen: %ld\n", counts.failed);
    for (int i = 0; i < counts.refusalNumbers; ++i) {
        std::printf("  Insert-Fehler %d: %ld\n", counts.refusals[i].status, counts.refusals[i].count);
    }
    if (counts.otherRefusals != 0) std::printf("  andere Insert-Fehler: %ld\n", counts.otherRefusals);
    // Only an import that stopped early leaves bookings unread.
    if (counts.notAttempted != 0) std::printf("nicht eingelesen: %ld\n", counts.notAttempted);
    std::printf("fehlerhafte Zeilen: %ld\n", counts.faulty);
    std::printf("Kantinenbuchungen: %ld\n", counts.canteen);
    std::printf("Stammdaten unvollstaendig: %ld\n", counts.incompleteBookings);
    for (int kind = 0; kind < kMissingMasterDataKinds; ++kind) {
        if (counts.incomplete[kind] == 0) continue;
        std::printf("  %s: %ld\n", missingMasterDataText(static_cast<MissingMasterData>(kind)),
                    counts.incomplete[kind]);
    }
}

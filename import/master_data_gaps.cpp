/*
 * Turns a set of missing master-data kinds, one bit per kind, into the words a check run's console
 * shows, joined in the order of the kinds.
 */
#include "import/master_data_gaps.h"

#include <cstdio>

const char* missingMasterDataText(MissingMasterData kind) {
    switch (kind) {
    case MissingMasterData::BookingType:
        return "Buchungsart nicht gefunden";
    case MissingMasterData::CostCentreNumber:
        return "Kostenstellennummer nicht gefunden";
    case MissingMasterData::ReaderCostCentre:
        return "Leser ohne Kostenstelle";
    }
    // A value that names no kind gets "?".
    return "?";
}

void formatMissingMasterData(unsigned kinds, char* out, std::size_t size) {
    // With no room, out is left untouched, not even terminated.
    if (size == 0) return;
    out[0] = '\0';
    std::size_t used = 0;
    for (int i = 0; i < kMissingMasterDataKinds; ++i) {
        const MissingMasterData kind = static_cast<MissingMasterData>(i);
        if ((kinds & missingBit(kind)) == 0) continue;
        const int length =
            std::snprintf(out + used, size - used, "%s%s", used == 0 ? "" : ", ", missingMasterDataText(kind));
        // A text that does not fit stays cut at size-1 characters, and no later kind follows it.
        if (length < 0 || static_cast<std::size_t>(length) >= size - used) return;
        used += static_cast<std::size_t>(length);
    }
}

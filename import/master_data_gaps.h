// The words for master data a booking went without, as the console of a
// check run names them.
#pragma once

#include <cstddef>

#include "run/run_metrics.h"

// The bit of a kind in a set of kinds.
constexpr unsigned missingBit(MissingMasterData kind) {
    return 1U << static_cast<int>(kind);
}

// "Buchungsart nicht gefunden", "Kostenstellennummer nicht gefunden",
// "Leser ohne Kostenstelle".
const char* missingMasterDataText(MissingMasterData kind);

// The texts of the kinds in the set, in the order of the kinds and joined by
// ", ", into out (cut to size). Empty for an empty set.
void formatMissingMasterData(unsigned kinds, char* out, std::size_t size);

#include "formats/master_data.h"

#include <cstdio>
#include <cstring>

#include "base/decimal.h"
#include "db/buchungssatz.h"
#include "db/db_session.h"
#include "db/lookup_memo.h"
#include "db/lookups.h"
#include "run/output_order.h"
#include "run/run_state.h"

namespace {

// Entry k-1 holds the cost-centre number the master data assigns to reader k
// of the run's terminal, empty when it assigns none. Loaded per file (the dta
// importer per line) and read only here.
char readerCostCentres[widths::kReaderCount][widths::kCostCentre];

// What the table above was last built from.
struct {
    bool valid;
    unsigned generation;  // lookupMemoGeneration() when it was built
    char terminal[widths::kTerminalName];
    int lastStatus;  // what loadReaderCostCentres returned then
} readersLoaded = {};

}  // namespace

void completeBookingType(Buchungssatz& record, std::int32_t functionKey) {
    if (getTtaFcd(record, functionKey) != 0) {
        setField(record.BewArt, "???");
        if (debugMode) consolePrintf("   ID %s: Buchungsart nicht gefunden\n", record.BewIDN);
    }
}

int completeCostCentre(Buchungssatz& record, std::int32_t number) {
    char costCentre[widths::kCostCentre] = {};
    const int status = getKidKst(number, costCentre, terminalName);
    setField(record.BewKst, costCentre);
    return status;
}

int loadReaderCostCentres() {
    // The dta importer loads the table for every line. Within a transaction
    // each of its 32 answers would come from the lookup memo again, so a
    // table built from answers alone (no failed lookup) is kept for as long
    // as the memo holds: 32 trips to the memo per line only to find the
    // same answers are spared.
    if (readersLoaded.valid && readersLoaded.generation == lookupMemoGeneration() &&
        std::strcmp(readersLoaded.terminal, terminalName) == 0) {
        return readersLoaded.lastStatus;
    }
    readersLoaded.valid = false;
    std::memset(readerCostCentres, 0, sizeof readerCostCentres);
    int status = 0;
    bool answersOnly = true;
    for (int reader = 1; reader <= widths::kReaderCount; ++reader) {
        char costCentre[widths::kCostCentre] = {};
        status = getZlsKst(terminalName, reader, costCentre);
        if (status != 0 && status != kNoRow) answersOnly = false;
        if (status != 0) costCentre[0] = '\0';
        costCentre[sizeof costCentre - 1] = '\0';
        std::memcpy(readerCostCentres[reader - 1], costCentre, sizeof costCentre);
    }
    if (answersOnly) {
        readersLoaded.valid = true;
        readersLoaded.generation = lookupMemoGeneration();
        setField(readersLoaded.terminal, terminalName);
        readersLoaded.lastStatus = status;
    }
    return status;
}

// Readers outside the table (0 included, which a reader field without digits
// reads as) have no cost centre rather than one read from beside the table.
void completeReaderCostCentre(Buchungssatz& record, std::int32_t reader) {
    if (reader < 1 || reader > widths::kReaderCount) return;
    const char* entry = readerCostCentres[reader - 1];
    if (entry[0] == '\0') return;
    completeCostCentre(record, readDecimal(entry, widths::kCostCentre));
}

std::int32_t defaultFunctionKey() {
    std::int32_t functionKey = kNoFunctionKey;
    if (getTtaAps(terminalName, functionKey) != 0) return kNoFunctionKey;
    return functionKey;
}

#include "formats/master_data.h"

#include <cstdio>
#include <cstring>

#include "base/decimal.h"
#include "db/buchungssatz.h"
#include "db/lookups.h"
#include "run/output_order.h"
#include "run/run_state.h"

namespace {

// Entry k-1 holds the cost-centre number the master data assigns to reader k
// of the run's terminal, empty when it assigns none. Loaded per file (the dta
// importer per line) and read only here.
char readerCostCentres[widths::kReaderCount][widths::kCostCentre];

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
    std::memset(readerCostCentres, 0, sizeof readerCostCentres);
    int status = 0;
    for (int reader = 1; reader <= widths::kReaderCount; ++reader) {
        char costCentre[widths::kCostCentre] = {};
        status = getZlsKst(terminalName, reader, costCentre);
        if (status != 0) costCentre[0] = '\0';
        costCentre[sizeof costCentre - 1] = '\0';
        std::memcpy(readerCostCentres[reader - 1], costCentre, sizeof costCentre);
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

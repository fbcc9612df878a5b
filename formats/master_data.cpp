#include "formats/master_data.h"

#include <cstring>

#include "base/decimal.h"
#include "booking/buchungssatz.h"
#include "db/db_session.h"
#include "db/lookups.h"
#include "import/booking_import.h"
#include "run/run_state.h"

void completeBookingType(BookingImport& import, Buchungssatz& record, std::int32_t functionKey) {
    if (getTtaFcd(record, functionKey, import.memo()) != 0) {
        setField(record.BewArt, "???");
        import.noteMissing(MissingMasterData::BookingType);
        if (debugMode) import.console("   ID %s: Buchungsart nicht gefunden\n", record.BewIDN);
    }
}

int completeCostCentre(BookingImport& import, Buchungssatz& record, std::int32_t number) {
    char costCentre[widths::kCostCentre] = {};
    const int status = getKidKst(number, costCentre, terminalName, import.memo());
    setField(record.BewKst, costCentre);
    // A cost centre of NULL leaves the booking without one all the same.
    if (status != 0 || costCentre[0] == '\0') import.noteMissing(MissingMasterData::CostCentreNumber);
    return status;
}

int loadReaderCostCentres(BookingImport& import) {
    ReaderTable& readers = import.readers();
    // The dta importer loads the table for every line. Where the memo
    // answers, each of its 32 lookups would only find the same answer
    // again, so a table built from answers alone (no failed lookup) is kept
    // for as long as the memo is.
    LookupMemo* memo = import.memo();
    if (readers.kept && memo != nullptr) return readers.lastStatus;
    // Where the memo answers, the 32 lookups are asked in one statement
    // first and then each finds its answer there. Under SERIALIZABLE each
    // read may wait for a lock, so they go one by one as ever.
    if (memo != nullptr && !import.server().serializable) {
        rememberZlsKstOfReaders(terminalName, ReaderTable::kReaders, *memo);
    }
    std::memset(readers.entries, 0, sizeof readers.entries);
    int status = 0;
    bool answersOnly = true;
    for (int reader = 1; reader <= ReaderTable::kReaders; ++reader) {
        char costCentre[widths::kCostCentre] = {};
        status = getZlsKst(terminalName, reader, costCentre, import.memo());
        if (status != 0 && status != kNoRow) answersOnly = false;
        if (status != 0) costCentre[0] = '\0';
        costCentre[sizeof costCentre - 1] = '\0';
        std::memcpy(readers.entries[reader - 1], costCentre, sizeof costCentre);
    }
    readers.kept = answersOnly;
    readers.lastStatus = status;
    return status;
}

// Readers outside the table (0 included, which a reader field without digits
// reads as) have no cost centre rather than one read from beside the table.
void completeReaderCostCentre(BookingImport& import, Buchungssatz& record, std::int32_t reader) {
    const char* entry = reader < 1 || reader > ReaderTable::kReaders ? "" : import.readers().entries[reader - 1];
    if (entry[0] == '\0') {
        import.noteMissing(MissingMasterData::ReaderCostCentre);
        return;
    }
    completeCostCentre(import, record, readDecimal(entry, widths::kCostCentre));
}

std::int32_t defaultFunctionKey(BookingImport& import) {
    std::int32_t functionKey = kNoFunctionKey;
    if (getTtaAps(terminalName, functionKey, import.memo()) != 0) return kNoFunctionKey;
    return functionKey;
}

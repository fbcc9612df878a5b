#include <cstdint>

#include "booking/buchungssatz.h"
#include "formats/importers.h"
#include "formats/master_data.h"
#include "formats/record_file.h"
#include "formats/record_fill.h"
#include "import/booking_import.h"
#include "run/run_state.h"

int import50p(BookingImport& import, PlatformFile* file) {
    int refusal = 0;
    if (!checkRecordFile(import, file, widths::kRecord50p, "50p", refusal)) return refusal;
    int runningNumber = 1;

    Buchungssatz record;
    while (readRecord(import, file, widths::kRecord50p)) {
        const std::int32_t costCentreNumber = fill50p(record, lineBuffer, terminalName);

        if (completeCostCentre(import, record, costCentreNumber) != 0) setField(record.BewKst, "???");

        const std::int32_t functionKey = defaultFunctionKey(import);
        if (functionKey != kNoFunctionKey) {
            // A key too wide for BewTas leaves it empty; its booking type is
            // still looked up.
            setFunctionKey(record, functionKey);
            completeBookingType(import, record, functionKey);
        } else {
            // Without a default key (none, NULL, or not to be looked up)
            // the booking goes without a booking type as surely as with a
            // key that has none; it is stored as ever, but counted.
            import.noteMissing(MissingMasterData::BookingType);
        }

        takeRunningNumber(record, runningNumber);
        import.insertFixedWidth(record, "   ");
        if (stopAfterLostConnection(import, file, widths::kRecord50p)) break;
    }
    return 0;
}

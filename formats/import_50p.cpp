#include <cstdint>

#include "base/widths.h"
#include "db/buchungssatz.h"
#include "db/lookups.h"
#include "formats/booking_report.h"
#include "formats/importers.h"
#include "formats/master_data.h"
#include "formats/record_file.h"
#include "formats/record_fill.h"
#include "run/run_state.h"

int import50p(PlatformFile* file) {
    int refusal = 0;
    if (!checkRecordFile(file, widths::kRecord50p, "50p", refusal)) return refusal;
    int runningNumber = 1;

    Buchungssatz record;
    while (readRecord(file, widths::kRecord50p)) {
        const std::int32_t costCentreNumber = fill50p(record, lineBuffer, terminalName);

        if (completeCostCentre(record, costCentreNumber) != 0) setField(record.BewKst, "???");

        const std::int32_t functionKey = defaultFunctionKey();
        if (functionKey != kNoFunctionKey) {
            // A key too wide for BewTas leaves it empty; its booking type is
            // still looked up.
            setFunctionKey(record, functionKey);
            completeBookingType(record, functionKey);
        }

        takeRunningNumber(record, runningNumber);
        insertFixedWidthBooking(record, "   ");
        if (stopAfterLostConnection(file, widths::kRecord50p)) break;
    }
    return finishBookings();
}

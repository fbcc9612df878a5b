#include <cstdint>

#include "base/widths.h"
#include "db/buchungssatz.h"
#include "formats/booking_report.h"
#include "formats/canteen.h"
#include "formats/importers.h"
#include "formats/master_data.h"
#include "formats/record_file.h"
#include "formats/record_fill.h"
#include "run/run_state.h"

int import40p(PlatformFile* file) {
    // The reader table is loaded even for a file that is then refused.
    loadReaderCostCentres();

    int refusal = 0;
    if (!checkRecordFile(file, widths::kRecord40p, "40p", refusal)) return refusal;
    int runningNumber = 1;

    Buchungssatz record;
    while (readRecord(file, widths::kRecord40p)) {
        const Fill40p fill = fill40p(record, lineBuffer, terminalName);

        completeReaderCostCentre(record, fill.reader);

        if (fill.canteen) {
            bucheKantine(record);
            continue;
        }

        if (fill.functionKey != kNoFunctionKey) {
            completeBookingType(record, fill.functionKey);
        }

        takeRunningNumber(record, runningNumber);
        insertFixedWidthBooking(record, "   ");
        if (stopAfterLostConnection(file, widths::kRecord40p)) break;
    }
    return finishBookings();
}

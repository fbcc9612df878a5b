/*
 * Imports a 40p fixed-width record file: canteen records go to the canteen sink, and every other
 * record gets its reader's cost centre, its booking type where a function key is given, and a
 * running number before it is inserted.
 */
#include <cstdint>

#include "booking/buchungssatz.h"
#include "formats/canteen.h"
#include "formats/importers.h"
#include "formats/master_data.h"
#include "formats/record_file.h"
#include "formats/record_fill.h"
#include "import/booking_import.h"
#include "run/run_state.h"

int import40p(BookingImport& import, PlatformFile* file) {
    // The reader table is loaded even for a file that is then refused.
    loadReaderCostCentres(import);

    int refusal = 0;
    // A refused file returns the refusal's code, and no record is read.
    if (!checkRecordFile(import, file, widths::kRecord40p, "40p", refusal)) return refusal;
    int runningNumber = 1;

    Buchungssatz record;
    while (readRecord(import, file, widths::kRecord40p)) {
        const Fill40p fill = fill40p(record, lineBuffer, terminalName);

        completeReaderCostCentre(import, record, fill.reader);

        if (fill.canteen) {
            bucheKantine(import, record);
            // Canteen records take no running number and are not inserted as bookings.
            continue;
        }

        if (fill.functionKey != kNoFunctionKey) {
            completeBookingType(import, record, fill.functionKey);
        }

        takeRunningNumber(record, runningNumber);
        import.insertFixedWidth(record, "   ");
        // After a lost connection the loop ends; the function still returns 0.
        if (stopAfterLostConnection(import, file, widths::kRecord40p)) break;
    }
    return 0;
}

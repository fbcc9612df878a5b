#include <cstdint>

#include "booking/buchungssatz.h"
#include "formats/canteen.h"
#include "formats/importers.h"
#include "formats/master_data.h"
#include "formats/record_fill.h"
#include "formats/split_line.h"
#include "formats/string_list.h"
#include "import/booking_import.h"
#include "platform/platform.h"
#include "run/run_state.h"

namespace {

constexpr int kDtaFields = 8;

// Inserts or hands off one line of at least kDtaFields fields; true when
// it tried an insert.
bool importLine(BookingImport& import, const StringList& fields, Buchungssatz& record, int& runningNumber) {
    loadReaderCostCentres(import);
    const FillDta fill = fillDta(record, fields);
    if (fill.canteen) {
        bucheKantine(import, record);
        return false;
    }

    if (fill.hasCostCentreNumber) completeCostCentre(import, record, fill.costCentreNumber);
    if (record.BewKst[0] == '\0') completeReaderCostCentre(import, record, fill.reader);

    takeRunningNumber(record, runningNumber);
    char* const* field = fields.slots;
    // The report names the fields as delivered, an empty badge included.
    import.insert(record, {field[2], field[0], field[3], field[4], field[5]}, "   ");
    return true;
}

// The lines left that would have become bookings (at least kDtaFields
// fields), read without showing them.
long countBookingLinesLeft(PlatformFile* file) {
    long count = 0;
    while (platformGets(lineBuffer, widths::kDtaLineChars + 1, file) != nullptr) {
        StringList* fields = splitLine(lineBuffer);
        if (fields == nullptr) continue;
        if (fields->itemCount >= kDtaFields) ++count;
        listFree(fields);
    }
    return count;
}

}  // namespace

int importDta(BookingImport& import, PlatformFile* file) {
    int runningNumber = 1;
    Buchungssatz record;
    while (platformGets(lineBuffer, widths::kDtaLineChars + 1, file) != nullptr) {
        if (debugMode) import.console("\n%s", lineBuffer);

        StringList* fields = splitLine(lineBuffer);
        if (fields == nullptr) continue;
        if (fields->itemCount < kDtaFields) {
            import.countFaulty();
            import.log("\nFEHLERHAFTER BUCHUNGSSATZ: %s\n", lineBuffer);
            import.console("FEHLERHAFTER BUCHUNGSSATZ !!\n");
            listFree(fields);
        } else {
            const bool inserted = importLine(import, *fields, record, runningNumber);
            listFree(fields);
            // Stop where the booking that ended the import was reported.
            if (inserted && import.mustStop()) {
                import.reportStopped(countBookingLinesLeft(file));
                break;
            }
        }
    }
    return 0;
}


#include "base/widths.h"
#include "db/buchungssatz.h"
#include "formats/booking_report.h"
#include "formats/importers.h"
#include "formats/record_file.h"
#include "formats/record_fill.h"
#include "run/run_state.h"

int import62p(PlatformFile* file) {
    int refusal = 0;
    if (!checkRecordFile(file, widths::kRecord62p, "62p", refusal)) return refusal;

    Buchungssatz record;
    while (readRecord(file, widths::kRecord62p)) {
        fill62p(record, lineBuffer, terminalName);

        // This format's failure line has always had two leading blanks.
        insertFixedWidthBooking(record, "  ");
        if (stopAfterLostConnection(file, widths::kRecord62p)) break;
    }
    return finishBookings();
}

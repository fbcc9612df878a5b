/*
 * Imports a 62p source file: once the length check passes, each 33-byte record is filled into a
 * booking and inserted as read, without master-data lookups, until the file ends or the import
 * must stop.
 */
#include "booking/buchungssatz.h"
#include "formats/importers.h"
#include "formats/record_file.h"
#include "formats/record_fill.h"
#include "import/booking_import.h"
#include "run/run_state.h"

int import62p(BookingImport& import, PlatformFile* file) {
    int refusal = 0;
    if (!checkRecordFile(import, file, widths::kRecord62p, "62p", refusal)) return refusal;

    Buchungssatz record;
    while (readRecord(import, file, widths::kRecord62p)) {
        // BewLfn comes from the record's own bytes here, so no running number is taken.
        fill62p(record, lineBuffer, terminalName);

        // This format's failure line has always had two leading blanks.
        import.insertFixedWidth(record, "  ");
        if (stopAfterLostConnection(import, file, widths::kRecord62p)) break;
    }
    return 0;
}

/*
 * Checks a fixed-width source file's length before any record is read, then reads records one at a
 * time into the shared lineBuffer, and counts the records left when the import must stop.
 * checkRecordFile has to run first, because it returns the file to its start and clears
 * lineBuffer. readRecord overwrites only the first recordLength bytes of lineBuffer, so whatever
 * follows them stays as that clear left it.
 */
#include "formats/record_file.h"

#include <cstdio>
#include <cstring>

#include "import/booking_import.h"
#include "platform/platform.h"
#include "run/run_state.h"

namespace {

long fileLength(PlatformFile* file) {
    // The -1 returned here falls through to the second check: -1 % 33 is -1, so the file is
    // refused as having the wrong record length.
    if (platformSeekEnd(file) != 0) return -1;
    return platformTell(file);
}

}  // namespace

bool checkRecordFile(BookingImport& import, PlatformFile* file, int recordLength, const char* type, int& refusal) {
    long length = fileLength(file);
    // An empty file (length 0) passes both checks and imports nothing; only a non-empty file
    // shorter than one record is refused here.
    if (length >= 1 && length < recordLength) {
        import.log("Quelldatei(%s): falsche Zeichenanzahl %ld", type, length);
        import.console(
            "Quelldatei(%s): unzul\xE4"
            "ssige Zeichen ???\n",
            type);
        import.console("Quelldatei(%s): Zeichenanzahl %ld\n", type, length);
        refusal = 0;
        import.refuseFile(RunEnd::FileTooShort);
        return false;
    }
    // A file that cannot be put back to its start cannot be read either.
    if (length % recordLength == 0 && platformSeekStart(file) != 0) length = -1;
    // For 33-byte records, 66 bytes pass and 70 bytes leave 4, which refuses the file.
    if (length % recordLength != 0) {
        import.log("falsche Satzlaenge der Quelldatei(%s)", type);
        import.console("falsche Satzlaenge der Quelldatei(%s)\n", type);
        import.console("Quelldatei(%s): Zeichenanzahl %ld\n", type, length);
        refusal = -1;
        import.refuseFile(RunEnd::WrongRecordLength);
        return false;
    }
    std::memset(lineBuffer, 0, sizeof lineBuffer);
    return true;
}

bool readRecord(BookingImport& import, PlatformFile* file, int recordLength) {
    if (platformRead(lineBuffer, static_cast<std::size_t>(recordLength), 1, file) != 1) return false;
    if (debugMode) import.console("%s\n", lineBuffer);
    return true;
}

long countRecordsLeft(PlatformFile* file, int recordLength) {
    char record[widths::kLineBuffer];
    // A record length that would not fit the local buffer counts as nothing left rather than
    // reading past the buffer.
    if (recordLength <= 0 || static_cast<std::size_t>(recordLength) > sizeof record) return 0;
    long count = 0;
    while (platformRead(record, static_cast<std::size_t>(recordLength), 1, file) == 1) ++count;
    return count;
}

bool stopAfterLostConnection(BookingImport& import, PlatformFile* file, int recordLength) {
    if (!import.mustStop()) return false;
    import.reportStopped(countRecordsLeft(file, recordLength));
    return true;
}

#include "formats/record_file.h"

#include <cstdio>
#include <cstring>

#include "base/widths.h"
#include "db/db_session.h"
#include "formats/booking_report.h"
#include "platform/platform.h"
#include "run/output_order.h"
#include "run/run_log.h"
#include "run/run_state.h"

namespace {

long fileLength(PlatformFile* file) {
    if (platformSeekEnd(file) != 0) return -1;
    return platformTell(file);
}

}  // namespace

bool checkRecordFile(PlatformFile* file, int recordLength, const char* type, int& refusal) {
    long length = fileLength(file);
    if (length >= 1 && length < recordLength) {
        logFormatted("Quelldatei(%s): falsche Zeichenanzahl %ld", type, length);
        consolePrintf(
            "Quelldatei(%s): unzul\xE4"
            "ssige Zeichen ???\n",
            type);
        consolePrintf("Quelldatei(%s): Zeichenanzahl %ld\n", type, length);
        refusal = 0;
        return false;
    }
    // A file that cannot be put back to its start cannot be read either.
    if (length % recordLength == 0 && platformSeekStart(file) != 0) length = -1;
    if (length % recordLength != 0) {
        logFormatted("falsche Satzlaenge der Quelldatei(%s)", type);
        consolePrintf("falsche Satzlaenge der Quelldatei(%s)\n", type);
        consolePrintf("Quelldatei(%s): Zeichenanzahl %ld\n", type, length);
        refusal = -1;
        return false;
    }
    std::memset(lineBuffer, 0, sizeof lineBuffer);
    return true;
}

bool readRecord(PlatformFile* file, int recordLength) {
    if (platformRead(lineBuffer, static_cast<std::size_t>(recordLength), 1, file) != 1) return false;
    if (debugMode) consolePrintf("%s\n", lineBuffer);
    return true;
}

long countRecordsLeft(PlatformFile* file, int recordLength) {
    char record[widths::kLineBuffer];
    if (recordLength <= 0 || static_cast<std::size_t>(recordLength) > sizeof record) return 0;
    long count = 0;
    while (platformRead(record, static_cast<std::size_t>(recordLength), 1, file) == 1) ++count;
    return count;
}

bool stopAfterLostConnection(PlatformFile* file, int recordLength) {
    if (!dbConnectionLost()) return false;
    reportImportStopped(countRecordsLeft(file, recordLength));
    return true;
}

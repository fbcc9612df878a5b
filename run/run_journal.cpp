#include "run/run_journal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/widths.h"
#include "platform/platform.h"
#include "run/json_text.h"

namespace {

// The system's word for the failure, where it left one.
void failure(char* reason, std::size_t reasonSize, const char* step, int error) {
    if (error != 0) {
        std::snprintf(reason, reasonSize, "%s: %s", step, std::strerror(error));
    } else {
        std::snprintf(reason, reasonSize, "%s", step);
    }
}

const char* const kMissingKinds[kMissingMasterDataKinds] = {"booking_type", "cost_centre_number", "reader_cost_centre"};

// The journal's path, or that of its backup number (1..); false when it
// does not fit.
bool journalPath(const char* dir, int backup, char* out, std::size_t size) {
    const std::size_t dirLength = std::strlen(dir);
    const bool separated = dirLength > 0 && (dir[dirLength - 1] == '\\' || dir[dirLength - 1] == '/');
    const char* sep = separated ? "" : "\\";
    const int length = backup == 0 ? std::snprintf(out, size, "%s%s%s", dir, sep, kJournalFileName)
                                   : std::snprintf(out, size, "%s%smoltrabeck-journal.%d.jsonl", dir, sep, backup);
    return length >= 0 && static_cast<std::size_t>(length) < size;
}

// Called with the journal locked: every writer waits for the lock on the
// file at the path, so the backups move one step without another writer
// between. Each backup moves one number up, the oldest goes, and the
// journal becomes the first; a writer that waited for the old file finds
// it gone and opens the new one. A failed step leaves the journal to grow
// until the next line tries again.
void rotate(PlatformFilePtr& journal, const JournalPlace& place, const char* path) {
    char from[widths::kPathMax];
    char to[widths::kPathMax];
    if (!journalPath(place.dir, place.backups, to, sizeof to)) return;
    platformRemove(to);
    for (int number = place.backups - 1; number >= 1; --number) {
        if (!journalPath(place.dir, number, from, sizeof from)) return;
        platformRename(from, to);
        std::memcpy(to, from, sizeof to);
    }
    platformRotateLog(journal, path, to, false);
}

}  // namespace

void journalTime(const std::tm& local, long offsetSeconds, char* out, std::size_t size) {
    char offset[8] = "Z";
    if (offsetSeconds != 0) {
        const long minutes = std::labs(offsetSeconds) / 60;
        std::snprintf(offset, sizeof offset, "%c%02ld:%02ld", offsetSeconds < 0 ? '-' : '+', minutes / 60 % 100,
                      minutes % 60);
    }
    std::snprintf(out, size, "%04d-%02d-%02dT%02d:%02d:%02d%s", (local.tm_year + 1900) % 10000, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset);
}

std::size_t formatJournalLine(const JournalEntry& entry, char* out, std::size_t size) {
    JsonText json(out, size);
    json.raw("{\"time\":");
    json.string(entry.time);
    json.raw(",\"terminal\":");
    json.string(entry.terminal, widths::kJournalArgument);
    json.raw(",\"type\":");
    json.string(entry.type, widths::kJournalArgument);
    json.raw(",\"file\":");
    json.string(entry.file, widths::kPathMax);
    json.format(",\"check\":%s,\"duration_s\":%.3f,\"exit_code\":%d,\"exit_class\":", entry.check ? "true" : "false",
                entry.durationSeconds, entry.exitCode);
    json.string(entry.exitClass);
    json.raw(",\"first_failure\":");
    json.string(entry.firstFailure, widths::kFirstFailure);

    const RunCounts& counts = entry.counts;
    const long read = counts.inserted + counts.existing + counts.failed + counts.faulty + counts.canteen;
    json.format(",\"bookings\":{\"read\":%ld,\"inserted\":%ld,\"existing\":%ld,\"refused\":{", read, counts.inserted,
                counts.existing);
    for (int i = 0; i < counts.refusalNumbers; ++i) {
        json.format("%s\"%d\":%ld", i == 0 ? "" : ",", counts.refusals[i].status, counts.refusals[i].count);
    }
    if (counts.otherRefusals != 0) {
        json.format("%s\"other\":%ld", counts.refusalNumbers == 0 ? "" : ",", counts.otherRefusals);
    }
    json.format("},\"faulty\":%ld,\"canteen\":%ld,\"not_attempted\":%ld,\"incomplete\":{", counts.faulty,
                counts.canteen, counts.notAttempted);
    for (int kind = 0; kind < kMissingMasterDataKinds; ++kind) {
        json.format("%s\"%s\":%ld", kind == 0 ? "" : ",", kMissingKinds[kind], counts.incomplete[kind]);
    }
    json.format("}},\"log_lines_lost\":%ld}\n", entry.logLinesLost);
    return json.complete() ? json.length() : 0;
}

bool appendJournalLine(const JournalPlace& place, const char* line, std::size_t length, char* reason,
                       std::size_t reasonSize) {
    char path[widths::kPathMax];
    if (!journalPath(place.dir, 0, path, sizeof path)) {
        std::snprintf(reason, reasonSize, "Pfad zu lang");
        return false;
    }
    errno = 0;
    PlatformFilePtr journal(platformOpenLog(path));
    if (!journal) {
        failure(reason, reasonSize, "nicht zu oeffnen", errno);
        return false;
    }
    errno = 0;
    if (platformAppendBytes(journal.get(), line, length) != 0) {
        failure(reason, reasonSize, "Schreiben fehlgeschlagen", errno);
        return false;
    }
    const long size = platformTell(journal.get());
    if (size > place.maxBytes) rotate(journal, place, path);
    return true;
}

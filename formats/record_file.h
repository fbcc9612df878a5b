// The length check that every fixed-width source file passes before its
// first record is read, and the reading of its records.
#pragma once

class BookingImport;
struct PlatformFile;

// True when the file holds whole records of recordLength bytes (or none) and
// is positioned at its start with lineBuffer cleared. Otherwise the refusal
// has been logged and printed, and refusal holds the importer's result:
// 0 for a file shorter than one record, -1 for a length that is no multiple
// of the record or cannot be determined. type is "40p", "50p" or "62p".
bool checkRecordFile(BookingImport& import, PlatformFile* file, int recordLength, const char* type, int& refusal);

// Reads the next record of recordLength bytes into lineBuffer and, in debug
// mode, shows it on the console. False at the end of the file.
bool readRecord(BookingImport& import, PlatformFile* file, int recordLength);

// The number of whole records left from the current position on; reads
// them without showing them.
long countRecordsLeft(PlatformFile* file, int recordLength);

// Stops a fixed-width import that must stop (a lost connection, a lock
// wait in vain): true, with the records left reported.
bool stopAfterLostConnection(BookingImport& import, PlatformFile* file, int recordLength);

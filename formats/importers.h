// One importer per source type. Each reads the open source file into the
// import it is given and returns its verdict on the file: 0 when it read it,
// or the result of a refused file. What became of the bookings the import
// itself tells when the run finishes it.
#pragma once

class BookingImport;
struct PlatformFile;

int importDta(BookingImport& import, PlatformFile* file);
int import40p(BookingImport& import, PlatformFile* file);
int import50p(BookingImport& import, PlatformFile* file);
int import62p(BookingImport& import, PlatformFile* file);

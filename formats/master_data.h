// How the importers complete a booking from the master data of the run's
// terminal (terminalName): its booking type, its cost centre by number or by
// reader, and the terminal's default function key. The lookups go through
// the import, whose memo may answer them, and so does every line they write.
#pragma once

#include <cstdint>

struct Buchungssatz;
class BookingImport;

// BewArt becomes the booking type of the function key on the record's
// terminal (BewTID); "???" when there is none, said on the console in debug
// mode and noted with the import as missing master data.
void completeBookingType(BookingImport& import, Buchungssatz& record, std::int32_t functionKey);

// BewKst becomes the cost centre of a cost-centre number; it is left empty
// when there is none, which the import notes as missing master data.
// Returns the lookup's status (0 when a row was found).
int completeCostCentre(BookingImport& import, Buchungssatz& record, std::int32_t number);

// Empties the import's reader table and fills it with the cost-centre number
// of each reader (1..32). Returns the status of the last lookup.
int loadReaderCostCentres(BookingImport& import);
// When the reader table names a cost-centre number for the reader, BewKst
// becomes that number's cost centre (empty when there is none); otherwise
// the record is left as it is and the import notes the reader as missing
// master data. Readers outside 1..32 have no entry.
void completeReaderCostCentre(BookingImport& import, Buchungssatz& record, std::int32_t reader);

// The terminal's default function key; kNoFunctionKey when it has none or
// it cannot be looked up.
std::int32_t defaultFunctionKey(BookingImport& import);

/*
 * Turns one booking into the canteen sink's seven values, each cut to its fixed width, and reports
 * a refusal of the sink through the import.
 */
#include "formats/canteen.h"

#include <cstdio>
#include <cstring>

#include "booking/buchungssatz.h"
#include "import/booking_import.h"

namespace {

// At most count characters of text from position from, within the buffer.
template <std::size_t N>
void copyPart(char (&buffer)[N], const char* text, std::size_t from, std::size_t count) {
    // A text no longer than from leaves the buffer as it was, empty here.
    if (std::strlen(text) <= from) return;
    setFieldBytes(buffer, text + from, count);
}

// From a time field like "YYYYMMDDhhmm…", characters 8 to 11 give "hhmm" into the 5-byte buffer.
constexpr std::size_t kHourMinuteOffset = 8;  // hhmm behind YYYYMMDD
constexpr std::size_t kHourMinuteChars = 4;

}  // namespace

int bucheKantine(BookingImport& import, const Buchungssatz& record) {
    import.countCanteen();
    char ausweisNr[widths::kCanteenBadge] = {};
    char buchDatum[widths::kCanteenDate] = {};
    char buchZeit[widths::kCanteenTime] = {};
    char kantinenArt[widths::kCanteenArt] = {};
    char bonWert[widths::kCanteenBon] = {};

    copyPart(ausweisNr, record.BewIDN, 0, sizeof ausweisNr - 1);
    copyPart(buchDatum, record.BewDtm, 0, sizeof buchDatum - 1);
    copyPart(buchZeit, record.BewUhr, kHourMinuteOffset, kHourMinuteChars);

    bool bon;
    // A dta booking keeps its own type, with a bon when BewEra is "100"; other sources get "K01",
    // with a bon when BewBer starts with '1'.
    if (std::strcmp(record.BewSrc, "dta") == 0) {
        setField(kantinenArt, record.BewArt);
        bon = std::strcmp(record.BewEra, "100") == 0;
    } else {
        setField(kantinenArt, "K01");
        bon = record.BewBer[0] == '1';
    }
    setField(bonWert, bon ? "0001" : "0000");

    // A check counts the booking (done above) but never calls the sink.
    if (import.checkOnly()) return 1;
    const std::int32_t status = pflegeKantinendaten(ausweisNr, buchDatum, buchZeit, "01", "_K", kantinenArt, bonWert);
    if (status != 0) {
        import.logLine("Kantinendaten konnten nicht eingepflegt werden:");
        import.log("SQLFehler: %ld Ausweis: %s  Datum/Uhrzeit: %s %s  Bon: %s!", static_cast<long>(status), ausweisNr,
                   buchDatum, buchZeit, bonWert);
        import.console("Kantinendaten konnten nicht eingepflegt werden.\n");
        import.console("SQLFehler: %ld Ausweis: %s  Datum/Uhrzeit: %s %s  Bon: %s!\n", static_cast<long>(status),
                       ausweisNr, buchDatum, buchZeit, bonWert);
    }
    // 1 whether the sink took the booking or not.
    return 1;
}

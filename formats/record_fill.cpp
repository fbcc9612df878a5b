/*
 * Builds a Buchungssatz from one source booking without master data. The fixed-width formats (62p,
 * 50p, 40p) copy byte spans of one record into fields, while dta takes the fields of a split line.
 * Each fill clears the record first. setDateTime assembles both date fields from the year, month,
 * day and time spans. The fills return what the importers still need for their lookups: a
 * cost-centre number, a reader, a function key or canteen routing.
 */
#include "formats/record_fill.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/decimal.h"
#include "base/trim_right.h"
#include "base/widths.h"
#include "booking/buchungssatz.h"
#include "formats/split_line.h"
#include "formats/string_list.h"

namespace {

// Byte layout of the fixed-width records: offset and length of each field.
struct Span {
    std::size_t offset;
    std::size_t length;
};

namespace r62p {
// Each layout ends exactly at its format's record length: 62p's Era byte at 32 makes 33, 50p's
// cost centre 25+7 makes 32, and 40p's Ber byte at 28 makes 29.
constexpr Span kDay{0, 2}, kMonth{2, 2}, kYear{4, 2}, kTime{6, 6};
constexpr Span kLfn{12, 3}, kReader{15, 2}, kErq{17, 2}, kBadge{19, 13}, kEra{32, 1};
}  // namespace r62p

namespace r50p {
constexpr Span kDay{0, 2}, kMonth{2, 2}, kYear{4, 2}, kTime{6, 6};
constexpr Span kBadge{12, 13}, kCostCentre{25, 7};
}  // namespace r50p

namespace r40p {
constexpr Span kBadge{0, 13}, kDay{13, 2}, kMonth{15, 2}, kYear{17, 2}, kTime{19, 6};
constexpr Span kCode{25, 1}, kReader{26, 2}, kBer{28, 1};
}  // namespace r40p

// Two-digit years become 20YY, so year bytes 07 give 2007.
constexpr const char* kCentury = "20";
constexpr const char* kMidnight = "000000";
constexpr std::size_t kDateChars = 8;

template <std::size_t N>
void copySpan(char (&field)[N], const char* bytes, Span span) {
    setFieldBytes(field, bytes + span.offset, span.length);
}

// Appends at most count bytes, stopping at a NUL, within the field's width.
template <std::size_t N>
void appendBytes(char (&field)[N], const char* bytes, std::size_t count) {
    std::size_t at = std::strlen(field);
    // at + 1 < N keeps one byte for the NUL; a field already at its full width takes nothing more.
    for (std::size_t i = 0; i < count && at + 1 < N && bytes[i] != '\0'; ++i) field[at++] = bytes[i];
    field[at] = '\0';
}

template <std::size_t N>
void appendText(char (&field)[N], const char* text) {
    appendBytes(field, text, std::strlen(text));
}

// An empty badge (nothing, or only padding) is stored as one blank.
void setBadge(Buchungssatz& record, const char* bytes, Span span) {
    copySpan(record.BewIDN, bytes, span);
    trimRight(record.BewIDN);
    // The trim runs before the test, so a badge of 13 blanks also ends up as a single blank.
    if (record.BewIDN[0] == '\0') setField(record.BewIDN, " ");
}

// BewDtm becomes 20YYMMDD000000 and BewUhr 20YYMMDDhhmmss. A date cut short
// by a NUL byte gets no zero time behind it, as a short dta date does not.
void setDateTime(Buchungssatz& record, const char* bytes, Span day, Span month, Span year, Span time) {
    setField(record.BewDtm, kCentury);
    appendBytes(record.BewDtm, bytes + year.offset, year.length);
    appendBytes(record.BewDtm, bytes + month.offset, month.length);
    appendBytes(record.BewDtm, bytes + day.offset, day.length);
    // BewUhr takes the first 8 characters of BewDtm before the zero time is appended, then its 6
    // time bytes.
    setFieldBytes(record.BewUhr, record.BewDtm, kDateChars);
    appendBytes(record.BewUhr, bytes + time.offset, time.length);
    // If a NUL in the day, month or year bytes leaves BewDtm shorter than 8 characters, BewDtm
    // gets no 000000 behind it.
    if (std::strlen(record.BewDtm) == kDateChars) appendText(record.BewDtm, kMidnight);
}

bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The text behind prefix when text starts with it and goes on; else nullptr.
const char* restAfter(const char* text, const char* prefix) {
    if (!startsWith(text, prefix)) return nullptr;
    const char* rest = text + std::strlen(prefix);
    // A prefix with nothing after it counts as absent, so a field of just "SO=" gives nullptr and
    // the station becomes "0".
    return *rest != '\0' ? rest : nullptr;
}

// Every fill starts from an empty record that names its source type and
// terminal.
void startRecord(Buchungssatz& record, const char* source, const char* terminal) {
    clearBuchungssatz(record);
    setField(record.BewSrc, source);
    setField(record.BewTID, terminal);
}

}  // namespace

void setFunctionKey(Buchungssatz& record, std::int32_t functionKey) {
    // BewTas is emptied first, so a key that cannot be written leaves it empty rather than stale.
    record.BewTas[0] = '\0';
    if (functionKey == kNoFunctionKey) return;
    char text[widths::kNumberText];
    // Key 5 becomes "05" and fits; a three-digit key fails the size test below and is not stored.
    const int length = std::snprintf(text, sizeof text, "%02d", static_cast<int>(functionKey));
    if (length > 0 && static_cast<std::size_t>(length) < sizeof record.BewTas) setField(record.BewTas, text);
}

void takeRunningNumber(Buchungssatz& record, int& runningNumber) {
    char text[widths::kNumberText];
    std::snprintf(text, sizeof text, "%d", runningNumber);
    // At most kBewLfn - 1 characters of the number are copied.
    setFieldBytes(record.BewLfn, text, widths::kBewLfn - 1);
    // Running numbers cycle 1..999: 999 is followed by 1.
    runningNumber = runningNumber >= 999 ? 1 : runningNumber + 1;
}

void fill62p(Buchungssatz& record, const char* bytes, const char* terminal) {
    using namespace r62p;
    startRecord(record, "62p", terminal);
    copySpan(record.BewLID, bytes, kReader);
    setDateTime(record, bytes, kDay, kMonth, kYear, kTime);
    // 62p carries its own running number in bytes 12-14.
    copySpan(record.BewLfn, bytes, kLfn);
    copySpan(record.BewErq, bytes, kErq);
    setBadge(record, bytes, kBadge);
    copySpan(record.BewEra, bytes, kEra);
    setField(record.BewSto, "0");
}

std::int32_t fill50p(Buchungssatz& record, const char* bytes, const char* terminal) {
    using namespace r50p;
    startRecord(record, "50p", terminal);
    setBadge(record, bytes, kBadge);
    setDateTime(record, bytes, kDay, kMonth, kYear, kTime);
    setField(record.BewSto, "0");
    // The 7 bytes 25-31 are read as a number and returned, not stored; the importer looks up the
    // cost centre.
    return readDecimal(bytes + kCostCentre.offset, kCostCentre.length);
}

std::int32_t functionKeyOf40pCode(unsigned char code) {
    // Codes '0'-'9' give keys 0-9 and 'A'-'G' give 10-16; for example 'C' gives 12.
    if (code >= '0' && code <= '9') return code - '0';
    if (code >= 'A' && code <= 'G') return 10 + (code - 'A');
    return kNoFunctionKey;
}

Fill40p fill40p(Buchungssatz& record, const char* bytes, const char* terminal) {
    using namespace r40p;
    startRecord(record, "40p", terminal);
    copySpan(record.BewLID, bytes, kReader);
    Fill40p result{};
    // The same two bytes are also stored as text in BewLID.
    result.reader = readDecimal(bytes + kReader.offset, kReader.length);
    setBadge(record, bytes, kBadge);
    setDateTime(record, bytes, kDay, kMonth, kYear, kTime);
    copySpan(record.BewKze, bytes, kCode);
    copySpan(record.BewBer, bytes, kBer);

    // For code 'K', functionKey is still computed (as kNoFunctionKey), but BewTas and BewSto keep
    // the empty values the clear gave them.
    result.canteen = record.BewKze[0] == 'K';
    result.functionKey = functionKeyOf40pCode(static_cast<unsigned char>(record.BewKze[0]));
    if (!result.canteen) {
        setFunctionKey(record, result.functionKey);
        setField(record.BewSto, "0");
    }
    return result;
}

FillDta fillDta(Buchungssatz& record, const StringList& fields) {
    const char* const* field = fields.slots;
    clearBuchungssatz(record);
    setField(record.BewTID, field[0]);
    setField(record.BewLID, field[1]);
    // Like setBadge, an empty badge is stored as one blank.
    setField(record.BewIDN, field[2][0] != '\0' ? field[2] : " ");
    setField(record.BewDtm, field[3]);
    setField(record.BewUhr, field[4]);
    setField(record.BewArt, field[5]);
    setField(record.BewEra, field[6]);
    setField(record.BewSrc, "dta");

    FillDta result{};
    result.reader = readDecimal(field[1], widths::kSplitField);

    const char* station = restAfter(field[7], "SO=");
    // "SO=37136" gives BewSto "37136"; a field without the prefix, or with nothing after it, gives
    // "0".
    setField(record.BewSto, station != nullptr ? station : "0");
    // Routing goes by the values the record holds, as the canteen receives
    // them: a kind or station cut to its column counts as what was kept.
    const char* kind = record.BewArt;
    // Both conditions must hold: station 36292 with kind K02 goes to the canteen, but the same
    // station with kind K04 does not.
    const bool canteenStation = std::strcmp(record.BewSto, "37136") == 0 || std::strcmp(record.BewSto, "36292") == 0;
    const bool canteenKind =
        std::strcmp(kind, "K01") == 0 || std::strcmp(kind, "K02") == 0 || std::strcmp(kind, "K03") == 0;
    result.canteen = canteenStation && canteenKind;

    // Field 9 is optional. "Kostenstelle=" is tested before "VonBis=", and at most one of the two
    // takes effect.
    if (fields.itemCount > 8) {
        if (const char* number = restAfter(field[8], "Kostenstelle=")) {
            result.hasCostCentreNumber = true;
            result.costCentreNumber = readDecimal(number, widths::kSplitField);
        } else if (const char* span = restAfter(field[8], "VonBis=")) {
            setField(record.BewRes, span);
        }
    }

    // A date of at least 8 characters has characters 8 to 13 replaced by zeros; a shorter one
    // stays as delivered.
    if (std::strlen(record.BewDtm) >= kDateChars)
        std::memcpy(record.BewDtm + kDateChars, kMidnight, std::strlen(kMidnight));
    return result;
}

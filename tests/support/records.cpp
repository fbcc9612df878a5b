/*
 * Builds the text of fixture source files and of the log lines about their bookings. Each record
 * builder joins its fields in the record type's order, with the badge passed through padded to 13
 * columns. The make*File builders loop over booking numbers and derive the badge, date and other
 * fields from each k, so the same k always yields the same record. The standard* builders and the
 * one-argument dtaLogLine only forward to the full builders.
 */
#include "tests/support/records.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// DDMMYYhhmmss of stress booking k: one booking per second from 1 January
// 2024, 28 days a month, so that the text is always a valid date.
std::string stressDateTime(int k) {
    // Worked example: k = 90061 gives day 1 and second 3661, so the text is "020124010101" (2
    // January 24, 01:01:01). Day and month cycle through 28 × 12 days, so after 336 days of
    // bookings the dates repeat and only the badge tells bookings apart.
    const int second = k % 86400;
    const int day = k / 86400;
    char text[64];
    std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02d", 1 + day % 28, 1 + (day / 28) % 12, 24, second / 3600,
                  second / 60 % 60, second % 60);
    return text;
}

}  // namespace

std::string padded(const std::string& text, std::size_t width) {
    // EXPECT_LE records the failure but lets the test go on, so the text is still cut to the width
    // below.
    EXPECT_LE(text.size(), width) << "fixture field too long: " << text;
    std::string field = text.substr(0, width);
    field.resize(width, ' ');
    return field;
}

std::string record62p(const std::string& badge, const std::string& lfn, const std::string& reader,
                      const std::string& erq, const std::string& era, const std::string& dateTime) {
    // Widths 12 + 3 + 2 + 2 + 13 + 1 make the 33-byte 62p record when every argument has its
    // field's width; only the badge is padded here.
    return dateTime + lfn + reader + erq + padded(badge, 13) + era;
}

std::string record50p(const std::string& badge, const std::string& costCentreNumber, const std::string& dateTime) {
    // 12 + 13 + 7 = 32 bytes, the 50p record width.
    return dateTime + padded(badge, 13) + costCentreNumber;
}

std::string record40p(const std::string& badge, char code, const std::string& reader, char ber,
                      const std::string& dateTime) {
    // 13 + 12 + 1 + 2 + 1 = 29 bytes.
    return padded(badge, 13) + dateTime + code + reader + ber;
}

std::string standard62p(const std::string& badge) {
    return record62p(badge);
}
std::string standard50p(const std::string& badge) {
    return record50p(badge);
}
std::string standard40p(const std::string& badge) {
    return record40p(badge);
}

std::string dtaLine(const std::string& badge, const std::string& rest, const std::string& terminal) {
    // Fields 1 to 5 are fixed (terminal, reader 3, badge, date, timestamp); rest supplies field 6
    // onwards.
    return terminal + ",3," + badge + ",20240102,20240102080000," + rest + "\n";
}

std::string standardDta(const std::string& badge) {
    return dtaLine(badge);
}

std::string bookingLogLine(const std::string& badge, const std::string& art, const std::string& terminal) {
    return "ID: " + badge + ", Terminal: " + terminal + ", Datum: " + kDtm + ", Uhrzeit: " + kUhr + ", Art: " + art +
           "\r\n";
}

std::string dtaLogLine(const std::string& badge) {
    // Forwards with the default terminal T7.
    return dtaLogLine(badge, "T7");
}

std::string dtaLogLine(const std::string& badge, const std::string& terminal) {
    return "ID: " + badge + ", Terminal: " + terminal + ", Datum: 20240102, Uhrzeit: 20240102080000, Art: K05\r\n";
}

std::string stressBadge(int k) {
    return "S" + std::to_string(k);
}

std::string make62pFile(const std::vector<int>& bookings) {
    std::string bytes;
    bytes.reserve(bookings.size() * 33);
    char counter[8];
    char reader[8];
    for (int k : bookings) {
        // The running number is k modulo 1000 in three digits, and the reader runs 01 to 32; for k
        // = 1234 this gives "234" and "19".
        std::snprintf(counter, sizeof counter, "%03d", k % 1000);
        std::snprintf(reader, sizeof reader, "%02d", 1 + k % 32);
        bytes += record62p(stressBadge(k), counter, reader, "00", "0", stressDateTime(k));
    }
    return bytes;
}

std::string make50pFile(const std::vector<int>& bookings, int costCentreNumber) {
    char number[16];
    // The modulo keeps a non-negative number within the seven digits of the field, zero-padded.
    std::snprintf(number, sizeof number, "%07d", costCentreNumber % 10000000);
    std::string bytes;
    // Reserves 32 bytes per booking, the 50p record width.
    bytes.reserve(bookings.size() * 32);
    for (int k : bookings) bytes += record50p(stressBadge(k), number, stressDateTime(k));
    return bytes;
}

std::string makeDtaFile(const std::vector<int>& bookings, const std::string& terminal) {
    std::string text;
    for (int k : bookings) {
        // 100000 + k % 100000 always has six digits; dropping the first leaves five, and the
        // appended "0" makes the time field. For k = 42 this is "000420", for k = 12345 "123450".
        text += terminal + ",3," + stressBadge(k) + ",20240102,20240102" +
                std::to_string(100000 + k % 100000).substr(1) + "0,K05,000,SO=12\n";
    }
    return text;
}

std::vector<int> bookingRange(int first, int count) {
    std::vector<int> bookings;
    // A count of zero or less gives an empty list.
    for (int k = first; k < first + count; ++k) bookings.push_back(k);
    return bookings;
}

// Builders of source files, and of the lines the tool writes about their
// bookings, shared by every whole-run test (tests/e2e, tests/stress,
// tests/cluster): one way to spell a 62p, 50p, 40p record or a dta line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Every fixture record of a fixed-width type is booked on the 5th of March
// 2024 at 08:30:15.
constexpr const char* kDateTime = "050324083015";  // DDMMYYhhmmss
constexpr const char* kDtm = "20240305000000";
constexpr const char* kUhr = "20240305083015";

// The text padded with blanks to the field's width; a text that does not fit
// is a fault of the test (a failure) and is cut.
std::string padded(const std::string& text, std::size_t width);

// 62p: DDMMYYhhmmss, running number (3), reader (2), two characters (2),
// badge (13), one character.
std::string record62p(const std::string& badge, const std::string& lfn = "001", const std::string& reader = "01",
                      const std::string& erq = "AB", const std::string& era = "X",
                      const std::string& dateTime = kDateTime);

// 50p: DDMMYYhhmmss, badge (13), cost-centre number (7).
std::string record50p(const std::string& badge, const std::string& costCentreNumber = "0000012",
                      const std::string& dateTime = kDateTime);

// 40p: badge (13), DDMMYYhhmmss, code character, reader (2), one character.
std::string record40p(const std::string& badge, char code = '3', const std::string& reader = "01", char ber = '1',
                      const std::string& dateTime = kDateTime);

// The records above with every field but the badge left at its default.
std::string standard62p(const std::string& badge);
std::string standard50p(const std::string& badge);
std::string standard40p(const std::string& badge);

// A dta line of reader 3 booked on 2 January 2024 at 08:00:00, with the
// given badge and fields 6 onwards.
std::string dtaLine(const std::string& badge, const std::string& rest = "K05,000,SO=12",
                    const std::string& terminal = "T7");
// The same with every field but the badge left at its default.
std::string standardDta(const std::string& badge);

// The second run-log line of a rejected booking of a fixed-width record
// booked at kDateTime.
std::string bookingLogLine(const std::string& badge, const std::string& art, const std::string& terminal = "T1");
// The same for a line of dtaLine with fields 6 onwards "K05,...", of
// terminal T7 or the one given.
std::string dtaLogLine(const std::string& badge);
std::string dtaLogLine(const std::string& badge, const std::string& terminal);

// Large files for the stress and cluster tests. Booking k (k >= 0) always
// has the badge "S<k>" and a date and time derived from k, so every booking
// is distinct, the same k gives the same booking in every file, and the rows
// in the table can be told apart by their badge alone.

// The badge of booking k, as the table stores it.
std::string stressBadge(int k);

// A 62p file (33-byte records) of the bookings in this order.
std::string make62pFile(const std::vector<int>& bookings);
// A 50p file (32-byte records) of the bookings in this order; every record
// names the cost-centre number costCentreNumber.
std::string make50pFile(const std::vector<int>& bookings, int costCentreNumber);
// A dta file of the bookings for the terminal, one line each, all on
// 2 January 2024.
std::string makeDtaFile(const std::vector<int>& bookings, const std::string& terminal);

// first, first + 1, ..., first + count - 1.
std::vector<int> bookingRange(int first, int count);

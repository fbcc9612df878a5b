// Booking files made from a seed for the differential test: the same type
// and seed give the same bytes on every machine, so that a difference found
// once can be reproduced by naming the two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The source types the generator writes, in the order the test runs them.
const std::vector<std::string>& generatedTypes();

// One case: the bookings stored before the run (written as a file of the
// same type, imported by the reference run) and the file under test.
struct GeneratedFiles {
    std::string type;    // "dta", "40p", "50p" or "62p"
    std::string before;  // empty: the table starts empty
    std::string file;
    bool debug = false;        // run with /D, which puts every duplicate on the console too
    std::size_t bookings = 0;  // lines or records meant as bookings, faulty ones not counted
    bool crlf = false;         // dta: CR LF line ends
    std::string summary;       // what the file holds, for the message of a difference
};

// The files of a type and seed. The file mixes fresh bookings, repeats of
// earlier ones in the same file, bookings stored before the run, badges
// that differ only behind their sixth character or by trailing blanks,
// values longer than their field or column, bytes outside ASCII, faulty
// lines or records, and canteen bookings; most files hold a few hundred
// bookings, some a few thousand. A plain file (plain) holds 600 to 999
// ordinary bookings, some of them stored before, no repeat and no faulty
// line, whose batches grow to 256 bookings and more on the example schema.
GeneratedFiles generateFiles(const std::string& type, std::uint64_t seed, bool plain = false);

// A file to run: its type and seed.
struct GeneratedCase {
    std::string type;
    std::uint64_t seed = 0;
    bool plain = false;
};

// What the test command runs beside the seeds it counts: a plain file of
// over 600 bookings without /D (/D sends every booking alone), so that
// the batches grow to 256 and beyond, in dta with CR LF line ends.
const std::vector<GeneratedCase>& largerCases();

// The terminal argument of every generated run.
constexpr const char* kGeneratedTerminal = "T1";

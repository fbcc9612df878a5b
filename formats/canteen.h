// Canteen bookings leave the bookings table and go to their own sink.
#pragma once

#include <cstddef>
#include <cstdint>

struct Buchungssatz;
class BookingImport;

namespace widths {

// The values handed to the sink, the NUL counted.
constexpr std::size_t kCanteenBadge = 9;
constexpr std::size_t kCanteenDate = 9;
constexpr std::size_t kCanteenTime = 5;
constexpr std::size_t kCanteenArt = 4;
constexpr std::size_t kCanteenBon = 67;

}  // namespace widths

// Derives the seven canteen values and hands them to the sink; always 1. A
// refusal of the sink is reported through the import, after the reports of
// the bookings before it. A check only counts the booking.
int bucheKantine(BookingImport& import, const Buchungssatz& record);

// The sink. This system's sink takes every booking over and stores nothing;
// it lives in its own translation unit so that a build can link another.
std::int32_t pflegeKantinendaten(const char* ausweisNr, const char* buchDatum, const char* buchZeit, const char* nummer,
                                 const char* kennung, const char* kantinenArt, const char* bonWert);

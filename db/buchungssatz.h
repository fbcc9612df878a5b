// The booking record: one row of Korbanix.Kbx321Bew.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/fields.h"
#include "base/widths.h"

// Fixed-width character fields and one 16-bit number, BewSta. The fields do not stand in the
// INSERT's column order (BewKst comes after BewSta here but is the sixth column there; BewRes
// precedes BewSrc), so values are reached through kBookingColumns' offsets rather than by field
// order.
struct Buchungssatz {
    char BewSch[widths::kBewSch];
    char BewTID[widths::kBewTID];
    char BewLID[widths::kBewLID];
    char BewIDN[widths::kBewIDN];
    char BewSto[widths::kBewSto];
    char BewDtm[widths::kBewDtm];
    char BewUhr[widths::kBewUhr];
    char BewLfn[widths::kBewLfn];
    char BewArt[widths::kBewArt];
    char BewTas[widths::kBewTas];
    char BewEra[widths::kBewEra];
    char BewKze[widths::kBewKze];
    char BewBer[widths::kBewBer];
    char BewErq[widths::kBewErq];
    std::int16_t BewSta;
    char BewKst[widths::kBewKst];
    char BewQua[widths::kBewQua];
    char BewRes[widths::kBewRes];
    char BewSrc[widths::kBewSrc];
};

// Every character field empty, BewSta 0.
void clearBuchungssatz(Buchungssatz& record);

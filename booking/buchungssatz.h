// The booking record: one row of Korbanix.Kbx321Bew, as every source format
// fills it and the database layer writes it. Nothing here knows a database.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/fields.h"

namespace widths {

// The record's fields, the NUL counted: a field of width w holds at most
// w - 1 characters, the column's own width in the table.
constexpr std::size_t kBewSch = 30;
constexpr std::size_t kBewTID = 256;
constexpr std::size_t kBewLID = 6;
constexpr std::size_t kBewIDN = 51;
constexpr std::size_t kBewSto = 9;
constexpr std::size_t kBewDtm = 20;
constexpr std::size_t kBewUhr = 20;
constexpr std::size_t kBewLfn = 4;
constexpr std::size_t kBewArt = 4;
constexpr std::size_t kBewTas = 3;
constexpr std::size_t kBewEra = 4;
constexpr std::size_t kBewKze = 2;
constexpr std::size_t kBewBer = 2;
constexpr std::size_t kBewErq = 11;
constexpr std::size_t kBewKst = 31;
constexpr std::size_t kBewQua = 6;
constexpr std::size_t kBewRes = 137;
constexpr std::size_t kBewSrc = 4;

// A cost centre or a cost-centre number as the master data gives it: the
// width of BewKst.
constexpr std::size_t kCostCentre = kBewKst;

}  // namespace widths

// The function key that stands for "no function key": what the master data
// gives for a default key whose number is NULL, and what a 40p code without
// a key reads as.
constexpr std::int32_t kNoFunctionKey = 99;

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

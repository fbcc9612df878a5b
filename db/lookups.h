// Master-data lookups. Each returns 0 (row found), 1032 (no row), -1, or the
// server's error number; on every status but 0 the output is untouched.
//
// The master-data tables, by their abbreviations:
//   Trm (Kbx1140Trm)  terminals: name, state, client and licence, and the
//                     function-key set (TrmTas) each terminal uses
//   Kid (Kbx120Kid)   cost centres: the cost centre (KidKst) of a number
//                     within a terminal's client and licence
//   Tta (Kbx112Tta)   function keys: per key set, each key's number (TtaAps)
//                     and booking type (TtaFcd); TtaDnc 3 marks the default
//   Zls (Kbx401Zls)   reader cost centres: the cost-centre number (ZlsKst)
//                     of each reader (ZlsLes) of a terminal
#pragma once

#include <cstdint>

#include "booking/buchungssatz.h"

class LookupMemo;

// Each lookup takes an optional memo of the transaction's answers: given
// one, an answer found there is used, and a new one is kept there; without
// one (nullptr), every lookup asks the server.

// Kid: the cost centre of a number for the terminal. costCentre holds
// widths::kCostCentre bytes; a longer value is cut to 30.
int getKidKst(std::int32_t number, char* costCentre, const char* terminal, LookupMemo* memo = nullptr);
// Tta: BewArt becomes the booking type of the function key on the record's
// terminal (BewTID), at most three characters.
int getTtaFcd(Buchungssatz& record, std::int32_t functionKey, LookupMemo* memo = nullptr);
// Tta: the terminal's default function key (kNoFunctionKey when NULL).
int getTtaAps(const char* terminal, std::int32_t& functionKey, LookupMemo* memo = nullptr);
// Zls: the cost-centre number of a reader of the terminal (same width as
// getKidKst's).
int getZlsKst(const char* terminal, std::int32_t reader, char* costCentre, LookupMemo* memo = nullptr);
// Zls: the answers getZlsKst would find for readers 1 to lastReader of the
// terminal, asked in one statement and kept in the memo, so that those
// lookups answer from it. Each reader's answer is the first row of its own
// SELECT, the one getZlsKst sends. Returns 0, or the failure of the
// statement: nothing is kept then, and each lookup asks on its own.
int rememberZlsKstOfReaders(const char* terminal, std::int32_t lastReader, LookupMemo& memo);

// The answers of the master-data lookups already asked in this transaction.
// Every lookup of a run reads the transaction's snapshot of the master data,
// so the server would give the same answer again: a lookup asked before
// with the same values is answered from here. Only answers are kept (a row,
// or no row); a failed statement is asked again.
#pragma once

#include <cstdint>

// What a lookup asks. Its statement is built from these values alone, so
// equal keys stand for equal statements, and a remembered answer is found
// without building the statement at all.
struct LookupKey {
    int lookup;            // which lookup: each one its own number
    const char* terminal;  // the terminal name as given, before escaping
    std::int32_t number;   // the number the statement names; 0 where none
};

struct LookupAnswer {
    int status;          // 0 (a row) or 1032 (no row)
    const char* column;  // the row's first column; nullptr for SQL NULL or no row
};

// The remembered answer to this lookup, if there is one.
bool findLookupAnswer(const LookupKey& key, LookupAnswer& answer);
// Remembers an answer. When the memo is full the answer is not kept (the
// statement is simply asked again), so its size stays fixed.
void rememberLookupAnswer(const LookupKey& key, const LookupAnswer& answer);
// Forgets every answer: a new connection or a new transaction.
void clearLookupMemo();
// Changes with every clearLookupMemo, so that what a caller built from
// remembered answers can tell whether those answers still hold.
unsigned lookupMemoGeneration();

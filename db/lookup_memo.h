// The answers of the master-data lookups already asked in this transaction.
// Every lookup of a run reads the transaction's snapshot of the master data,
// so the server would give the same answer again: a statement asked before
// is answered from here. Only answers are kept (a row, or no row); a failed
// statement is asked again.
#pragma once

struct LookupAnswer {
    int status;          // 0 (a row) or 1032 (no row)
    const char* column;  // the row's first column; nullptr for SQL NULL or no row
};

// The remembered answer to this statement text, if there is one.
bool findLookupAnswer(const char* statement, LookupAnswer& answer);
// Remembers an answer. When the memo is full the answer is not kept (the
// statement is simply asked again), so its size stays fixed.
void rememberLookupAnswer(const char* statement, const LookupAnswer& answer);
// Forgets every answer: a new connection or a new transaction.
void clearLookupMemo();
// Changes with every clearLookupMemo, so that what a caller built from
// remembered answers can tell whether those answers still hold.
unsigned lookupMemoGeneration();

// The answers of the master-data lookups already asked in one transaction.
// Where the server's answer cannot change within the transaction (see the
// owner that decides to use it), a lookup asked before with the same values
// is answered from here. Only answers are kept (a row, or no row); a failed
// statement is asked again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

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

class LookupMemo {
public:
    // Remembered answers: slots, and the bytes of their terminal names and
    // values. A full memo keeps no more answers; the lookups then ask.
    static constexpr std::size_t kSlots = 1024;
    static constexpr std::size_t kTextBytes = 256 * 1024;

    LookupMemo();
    ~LookupMemo();
    LookupMemo(const LookupMemo&) = delete;
    LookupMemo& operator=(const LookupMemo&) = delete;

    // The remembered answer to this lookup, if there is one.
    bool find(const LookupKey& key, LookupAnswer& answer) const;
    // Remembers an answer (or, when the memo is full, does not).
    void remember(const LookupKey& key, const LookupAnswer& answer);
    // Forgets every answer: a new transaction reads a new snapshot.
    void clear();

private:
    struct Entry;
    struct Store;
    Entry* slotFor(const LookupKey& key, std::uint32_t hash) const;
    std::uint32_t storeText(const char* text);

    // Held on the heap: a quarter of a megabyte is no stack object. Had
    // with the first answer, since most runs of a small file ask nothing
    // twice or nothing at all; a memo that cannot have it keeps nothing.
    std::unique_ptr<Store> store_;
};

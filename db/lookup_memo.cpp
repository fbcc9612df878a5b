#include "db/lookup_memo.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/widths.h"

namespace {

constexpr std::uint32_t kNoText = UINT32_MAX;

struct Entry {
    std::uint32_t hash;
    std::uint32_t statement;  // offset into texts; kNoText marks a free slot
    std::uint32_t column;     // offset into texts, or kNoText for NULL / no row
    int status;
};

Entry entries[widths::kLookupMemoSlots];
char texts[widths::kLookupMemoBytes];
std::size_t textsUsed = 0;
std::size_t entriesUsed = 0;
bool initialised = false;
unsigned generation = 0;

std::uint32_t hashOf(const char* text) {
    // FNV-1a: short keys that differ in a few characters spread well.
    std::uint32_t hash = 2166136261u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
        hash = (hash ^ *p) * 16777619u;
    }
    return hash;
}

void initialise() {
    if (initialised) return;
    clearLookupMemo();
}

// The slot holding the statement, or the free slot where it would go.
Entry& slotFor(const char* statement, std::uint32_t hash) {
    std::size_t index = hash % widths::kLookupMemoSlots;
    for (;;) {
        Entry& entry = entries[index];
        if (entry.statement == kNoText) return entry;
        if (entry.hash == hash && std::strcmp(texts + entry.statement, statement) == 0) return entry;
        index = (index + 1) % widths::kLookupMemoSlots;
    }
}

// Copies a text with its NUL into the text store; kNoText when it is full.
std::uint32_t storeText(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    if (size > sizeof texts - textsUsed) return kNoText;
    std::memcpy(texts + textsUsed, text, size);
    const std::uint32_t offset = static_cast<std::uint32_t>(textsUsed);
    textsUsed += size;
    return offset;
}

}  // namespace

bool findLookupAnswer(const char* statement, LookupAnswer& answer) {
    initialise();
    const Entry& entry = slotFor(statement, hashOf(statement));
    if (entry.statement == kNoText) return false;
    answer.status = entry.status;
    answer.column = entry.column == kNoText ? nullptr : texts + entry.column;
    return true;
}

void rememberLookupAnswer(const char* statement, const LookupAnswer& answer) {
    initialise();
    // A quarter of the slots stays free, so that every probe ends soon.
    if (entriesUsed >= widths::kLookupMemoSlots / 4 * 3) return;
    const std::uint32_t hash = hashOf(statement);
    Entry& entry = slotFor(statement, hash);
    if (entry.statement != kNoText) return;
    const std::size_t mark = textsUsed;
    const std::uint32_t statementText = storeText(statement);
    std::uint32_t columnText = kNoText;
    if (statementText != kNoText && answer.column != nullptr) {
        columnText = storeText(answer.column);
        if (columnText == kNoText) {
            textsUsed = mark;
            return;
        }
    }
    if (statementText == kNoText) return;
    entry.hash = hash;
    entry.statement = statementText;
    entry.column = columnText;
    entry.status = answer.status;
    ++entriesUsed;
}

void clearLookupMemo() {
    for (Entry& entry : entries) entry.statement = kNoText;
    textsUsed = 0;
    entriesUsed = 0;
    initialised = true;
    ++generation;
}

unsigned lookupMemoGeneration() {
    initialise();
    return generation;
}

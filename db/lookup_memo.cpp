#include "db/lookup_memo.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/widths.h"

namespace {

constexpr std::uint32_t kNoText = UINT32_MAX;

struct Entry {
    std::uint32_t hash;
    std::uint32_t terminal;  // offset into texts; kNoText marks a free slot
    std::uint32_t column;    // offset into texts, or kNoText for NULL / no row
    std::int32_t number;
    int lookup;
    int status;
};

Entry entries[widths::kLookupMemoSlots];
char texts[widths::kLookupMemoBytes];
std::size_t textsUsed = 0;
std::size_t entriesUsed = 0;
bool initialised = false;
unsigned generation = 0;

// FNV-1a: terminal names are short and differ in a few characters.
std::uint32_t mix(std::uint32_t hash, unsigned char byte) {
    return (hash ^ byte) * 16777619u;
}

std::uint32_t hashOf(const LookupKey& key) {
    std::uint32_t hash = 2166136261u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key.terminal); *p != '\0'; ++p) {
        hash = mix(hash, *p);
    }
    const std::uint32_t number = static_cast<std::uint32_t>(key.number);
    for (int shift = 0; shift < 32; shift += 8) hash = mix(hash, static_cast<unsigned char>(number >> shift));
    return mix(hash, static_cast<unsigned char>(key.lookup));
}

void initialise() {
    if (initialised) return;
    clearLookupMemo();
}

// The slot holding the key, or the free slot where it would go.
Entry& slotFor(const LookupKey& key, std::uint32_t hash) {
    std::size_t index = hash % widths::kLookupMemoSlots;
    for (;;) {
        Entry& entry = entries[index];
        if (entry.terminal == kNoText) return entry;
        if (entry.hash == hash && entry.lookup == key.lookup && entry.number == key.number &&
            std::strcmp(texts + entry.terminal, key.terminal) == 0) {
            return entry;
        }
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

bool findLookupAnswer(const LookupKey& key, LookupAnswer& answer) {
    initialise();
    if (key.terminal == nullptr) return false;
    const Entry& entry = slotFor(key, hashOf(key));
    if (entry.terminal == kNoText) return false;
    answer.status = entry.status;
    answer.column = entry.column == kNoText ? nullptr : texts + entry.column;
    return true;
}

void rememberLookupAnswer(const LookupKey& key, const LookupAnswer& answer) {
    initialise();
    // A quarter of the slots stays free, so that every probe ends soon.
    if (key.terminal == nullptr || entriesUsed >= widths::kLookupMemoSlots / 4 * 3) return;
    const std::uint32_t hash = hashOf(key);
    Entry& entry = slotFor(key, hash);
    if (entry.terminal != kNoText) return;
    const std::size_t mark = textsUsed;
    const std::uint32_t terminalText = storeText(key.terminal);
    std::uint32_t columnText = kNoText;
    if (terminalText != kNoText && answer.column != nullptr) {
        columnText = storeText(answer.column);
        if (columnText == kNoText) {
            textsUsed = mark;
            return;
        }
    }
    if (terminalText == kNoText) return;
    entry.hash = hash;
    entry.terminal = terminalText;
    entry.column = columnText;
    entry.number = key.number;
    entry.lookup = key.lookup;
    entry.status = answer.status;
    ++entriesUsed;
}

void clearLookupMemo() {
    for (Entry& entry : entries) entry.terminal = kNoText;
    textsUsed = 0;
    entriesUsed = 0;
    initialised = true;
    ++generation;
}

unsigned lookupMemoGeneration() {
    initialise();
    return generation;
}

#include "db/lookup_memo.h"

#include <cstring>
#include <new>

namespace {

constexpr std::uint32_t kNoText = UINT32_MAX;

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

}  // namespace

struct LookupMemo::Entry {
    std::uint32_t hash;
    std::uint32_t terminal;  // offset into texts; kNoText marks a free slot
    std::uint32_t column;    // offset into texts, or kNoText for NULL / no row
    std::int32_t number;
    int lookup;
    int status;
};

struct LookupMemo::Store {
    Entry entries[kSlots];
    char texts[kTextBytes];
    std::size_t textsUsed;
    std::size_t entriesUsed;
};

LookupMemo::LookupMemo() = default;

LookupMemo::~LookupMemo() = default;

// The slot holding the key, or the free slot where it would go.
LookupMemo::Entry* LookupMemo::slotFor(const LookupKey& key, std::uint32_t hash) const {
    std::size_t index = hash % kSlots;
    for (;;) {
        Entry& entry = store_->entries[index];
        if (entry.terminal == kNoText) return &entry;
        if (entry.hash == hash && entry.lookup == key.lookup && entry.number == key.number &&
            std::strcmp(store_->texts + entry.terminal, key.terminal) == 0) {
            return &entry;
        }
        index = (index + 1) % kSlots;
    }
}

// Copies a text with its NUL into the text store; kNoText when it is full.
std::uint32_t LookupMemo::storeText(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    if (size > sizeof store_->texts - store_->textsUsed) return kNoText;
    std::memcpy(store_->texts + store_->textsUsed, text, size);
    const std::uint32_t offset = static_cast<std::uint32_t>(store_->textsUsed);
    store_->textsUsed += size;
    return offset;
}

bool LookupMemo::find(const LookupKey& key, LookupAnswer& answer) const {
    if (!store_ || key.terminal == nullptr) return false;
    const Entry* entry = slotFor(key, hashOf(key));
    if (entry->terminal == kNoText) return false;
    answer.status = entry->status;
    answer.column = entry->column == kNoText ? nullptr : store_->texts + entry->column;
    return true;
}

void LookupMemo::remember(const LookupKey& key, const LookupAnswer& answer) {
    if (key.terminal == nullptr) return;
    if (!store_) {
        store_.reset(new (std::nothrow) Store);
        clear();
        if (!store_) return;
    }
    // A quarter of the slots stays free, so that every probe ends soon.
    if (store_->entriesUsed >= kSlots / 4 * 3) return;
    const std::uint32_t hash = hashOf(key);
    Entry* entry = slotFor(key, hash);
    if (entry->terminal != kNoText) return;
    const std::size_t mark = store_->textsUsed;
    const std::uint32_t terminalText = storeText(key.terminal);
    std::uint32_t columnText = kNoText;
    if (terminalText != kNoText && answer.column != nullptr) {
        columnText = storeText(answer.column);
        if (columnText == kNoText) {
            store_->textsUsed = mark;
            return;
        }
    }
    if (terminalText == kNoText) return;
    entry->hash = hash;
    entry->terminal = terminalText;
    entry->column = columnText;
    entry->number = key.number;
    entry->lookup = key.lookup;
    entry->status = answer.status;
    ++store_->entriesUsed;
}

void LookupMemo::clear() {
    if (!store_) return;
    for (Entry& entry : store_->entries) entry.terminal = kNoText;
    store_->textsUsed = 0;
    store_->entriesUsed = 0;
}

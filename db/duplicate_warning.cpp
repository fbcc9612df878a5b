/*
 * Builds a booking's key as the server's duplicate warning would show it, and cuts the key text
 * out of such a warning, so both give the same form of text. Neither function talks to the server.
 * The warning is recognised only by its English wording.
 */
#include "db/duplicate_warning.h"

#include <cstdio>
#include <cstring>

#include "base/widths.h"

namespace {

// How the server words it in English; in another language no warning reads
// like this and none is taken.
constexpr const char* kDuplicateEntry = "Duplicate entry '";
constexpr const char* kForKey = "' for key '";
constexpr int kDuplicateCode = 1062;

}  // namespace

bool duplicateKeyText(const BookingValues& booking, const int* keyColumns, int keyCount, char* out, std::size_t size,
                      std::size_t& length) {
    length = 0;
    for (int k = 0; k < keyCount; ++k) {
        const int column = keyColumns[k];
        char number[widths::kNumberText];
        const char* value = columnText(booking.record, column);
        std::size_t valueLength = booking.length[column];
        // BewSta is a number in the record, so its text is printed here rather than taken from
        // columnText.
        if (column == kStatusColumn) {
            std::snprintf(number, sizeof number, "%d", static_cast<int>(booking.record.BewSta));
            value = number;
            valueLength = std::strlen(number);
        } else if (column == kCostCentreColumn && booking.costCentreNull()) {
            value = "NULL";
            valueLength = 4;
        }
        const std::size_t separator = k > 0 ? 1 : 0;
        // Gives up if the joined text would pass the warning's shown length or leave no spare byte
        // in out.
        if (length + separator + valueLength > kShownKeyText || length + separator + valueLength >= size) return false;
        if (separator != 0) out[length++] = '-';
        for (std::size_t i = 0; i < valueLength; ++i) {
            const unsigned char byte = static_cast<unsigned char>(value[i]);
            // Only printable ASCII is taken, since the warning might show other bytes differently.
            if (byte < 0x20 || byte > 0x7e) return false;
            out[length++] = value[i];
        }
    }
    return true;
}

bool skippedKeyText(int code, const char* message, const char* keyName, const char*& text, std::size_t& length) {
    if (code != kDuplicateCode || message == nullptr || keyName == nullptr) return false;
    const std::size_t messageLength = std::strlen(message);
    const std::size_t headLength = std::strlen(kDuplicateEntry);
    const std::size_t forKeyLength = std::strlen(kForKey);
    // The tail is "' for key '", then keyName, then the closing quote; for "PRIMARY" that is 11 +
    // 7 + 1 = 19 bytes.
    const std::size_t tailLength = forKeyLength + std::strlen(keyName) + 1;
    if (messageLength < headLength + tailLength || std::strncmp(message, kDuplicateEntry, headLength) != 0) {
        return false;
    }
    // The tail is matched at the message's end, since the key text itself may contain "' for key
    // '".
    const char* tail = message + (messageLength - tailLength);
    if (std::strncmp(tail, kForKey, forKeyLength) != 0 ||
        std::strncmp(tail + forKeyLength, keyName, tailLength - forKeyLength - 1) != 0 ||
        message[messageLength - 1] != '\'') {
        return false;
    }
    text = message + headLength;
    // For "Duplicate entry 'A-1' for key 'PRIMARY'" (39 bytes), the length is 39 - 17 - 19 = 3,
    // which gives "A-1".
    length = messageLength - headLength - tailLength;
    return true;
}

/*
 * Builds one JSON text in a caller's buffer, which stays NUL-terminated after every step. All
 * output goes through bytes or format, and once one piece does not fit, nothing more is added.
 */
#include "run/json_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/windows_1252.h"

// A zero-size buffer has no room even for the NUL, so it starts overflowed.
JsonText::JsonText(char* out, std::size_t size) : out_(out), size_(size) {
    if (size_ == 0) {
        overflow_ = true;
    } else {
        out_[0] = '\0';
    }
}

void JsonText::bytes(const char* data, std::size_t count) {
    if (overflow_) return;
    // The NUL stays inside the buffer.
    if (count >= size_ - used_) {
        overflow_ = true;
        return;
    }
    std::memcpy(out_ + used_, data, count);
    used_ += count;
    out_[used_] = '\0';
}

void JsonText::raw(const char* text) {
    bytes(text, std::strlen(text));
}

void JsonText::format(const char* format, ...) {
    if (overflow_) return;
    std::va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(out_ + used_, size_ - used_, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, so a length that reaches the room left means the
    // output was cut.
    if (length < 0 || static_cast<std::size_t>(length) >= size_ - used_) {
        overflow_ = true;
        return;
    }
    used_ += static_cast<std::size_t>(length);
}

void JsonText::string(const char* text, std::size_t maxBytes) {
    if (text == nullptr) {
        raw("null");
        return;
    }
    bytes("\"", 1);
    // maxBytes limits the source bytes taken, not the bytes written.
    std::size_t taken = 0;
    for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text); *at != '\0' && taken < maxBytes;
         ++at, ++taken) {
        const unsigned char c = *at;
        const char* escaped = c == '"'    ? "\\\""
                              : c == '\\' ? "\\\\"
                              : c == '\n' ? "\\n"
                              : c == '\r' ? "\\r"
                              : c == '\t' ? "\\t"
                                          : nullptr;
        char piece[8];
        std::size_t length = 0;
        if (escaped != nullptr) {
            length = std::strlen(escaped);
            std::memcpy(piece, escaped, length);
        } else if (c < 0x20) {
            std::snprintf(piece, sizeof piece, "\\u%04x", c);
            length = 6;
        } else {
            // Other bytes are read as Windows-1252 and written as the UTF-8 of their code point.
            length = utf8Encode(windows1252CodePoint(c), piece);
        }
        bytes(piece, length);
    }
    bytes("\"", 1);
}

// Bounded building of one JSON text (RFC 8259) from the tool's own texts,
// which are Windows-1252: the result is always valid UTF-8.
#pragma once

#include <cstddef>

class JsonText {
public:
    JsonText(char* out, std::size_t size);

    // Text as it stands (punctuation, names, numbers the caller formed).
    void raw(const char* text);
    void format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A string value of the Windows-1252 text, quoted and escaped, at most
    // maxBytes of it (a longer text is cut there); null for nullptr.
    void string(const char* text, std::size_t maxBytes = static_cast<std::size_t>(-1));

    // Whether everything fitted; once something does not, nothing more is
    // added and the text is not to be used.
    bool complete() const { return !overflow_; }
    std::size_t length() const { return used_; }

private:
    void bytes(const char* data, std::size_t count);

    char* out_;
    std::size_t size_;
    std::size_t used_ = 0;
    bool overflow_ = false;
};

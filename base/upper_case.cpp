#include "base/upper_case.h"

char* strUpper(char* text) {
    // Only a to z: the bytes of names and paths above 127 belong to the
    // Windows code page and must pass unchanged whatever the locale.
    for (char* p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') {
            *p = static_cast<char>(*p - 'a' + 'A');
        }
    }
    return text;
}

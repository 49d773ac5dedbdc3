/*
 * Turns one byte that a JSON string may not hold bare into its escape. The inline writer in the
 * header calls it per such byte and carries on at the returned pointer.
 */
#include "util/json_text.h"

namespace quorvel::util::json_text_detail {

char* write_escape(unsigned char c, char* p) {
    *p++ = '\\';
    switch (c) {
        case '"':
            *p++ = '"';
            break;
        case '\\':
            *p++ = '\\';
            break;
        case '\b':
            *p++ = 'b';
            break;
        case '\f':
            *p++ = 'f';
            break;
        case '\n':
            *p++ = 'n';
            break;
        case '\r':
            *p++ = 'r';
            break;
        case '\t':
            *p++ = 't';
            break;
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            *p++ = kHex[c >> 4];
            *p++ = kHex[c & 0xF];
        }
    }
    return p;
}

}  // namespace quorvel::util::json_text_detail

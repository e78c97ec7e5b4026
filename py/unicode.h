// UTF-8 decoding and walking, and the ASCII character classes used by the lexer and the string
// methods. Code points of 128 and above have no class.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t unichar;

unichar utf8_get_char(const uint8_t *s);
const uint8_t *utf8_next_char(const uint8_t *s);
size_t utf8_ptr_to_index(const uint8_t *s, const uint8_t *ptr);
size_t utf8_charlen(const uint8_t *str, size_t len);
bool utf8_check(const uint8_t *p, size_t len);
// Byte length of the character whose lead byte is at s, never past end.
size_t utf8_char_bytes(const uint8_t *s, const uint8_t *end);

inline bool UTF8_IS_CONT(uint8_t c) { return (c & 0xC0) == 0x80; }
inline bool UTF8_IS_NONASCII(uint8_t c) { return (c & 0x80) != 0; }

bool unichar_isspace(unichar c);
bool unichar_isalpha(unichar c);
bool unichar_isprint(unichar c);
bool unichar_isdigit(unichar c);
bool unichar_isxdigit(unichar c);
bool unichar_isident(unichar c);
bool unichar_isupper(unichar c);
bool unichar_islower(unichar c);
unichar unichar_tolower(unichar c);
unichar unichar_toupper(unichar c);
int unichar_xdigit_value(unichar c);

// Message texts: every user-facing text is a handle to a compressed record, made by KO_ERROR_TEXT
// at compile time and expanded only when printed (decompress, %S of the formatter, ko_cprintf).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>

struct ko_print_t;

// One byte of a compressed record. A record is the expanded length (one byte, at most 255) followed
// by the Huffman bit stream, most significant bit first. The byte type is distinct so that a plain
// char text can never be passed where a message handle is expected.
enum class ko_compressed_byte_t : uint8_t {};
typedef const ko_compressed_byte_t *ko_rom_error_text_t;

struct ko_compressed_text_entry_t {
    std::string_view text;
    uint32_t offset;  // of the record in ko_compressed_data
};

// Generated from every KO_ERROR_TEXT literal in the tree: ko_compressed_data (all records) and
// ko_compressed_texts (sorted by text), KO_COMPRESSED_TEXT_COUNT entries.
#include "genhdr/compressed.generated.h"

// Not constexpr: reaching it during constant evaluation is the compile error for a text the
// generator has not seen (the build regenerates the tables before compiling, so only a text
// built by the preprocessor from pieces can trigger it).
void ko_error_text_not_collected();

consteval ko_rom_error_text_t ko_error_text_lookup(std::string_view text) {
    size_t lo = 0;
    size_t hi = KO_COMPRESSED_TEXT_COUNT;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        std::string_view t = ko_compressed_texts[mid].text;
        if (t == text) {
            return &ko_compressed_data[ko_compressed_texts[mid].offset];
        }
        if (t < text) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    ko_error_text_not_collected();
    return nullptr;
}

// The literal must be written in place (the build collects it from the source text).
#define KO_ERROR_TEXT(s) (ko_error_text_lookup(std::string_view(s, sizeof(s) - 1)))

// Longest expanded message plus its NUL: a stack buffer of this size holds any message.
constexpr size_t KO_DECOMPRESS_MAX = 256;

// Bytes needed to expand the message, including the terminating NUL.
size_t decompress_length(ko_rom_error_text_t message);
// Expands the message into buffer (at least decompress_length bytes) and returns buffer.
char *decompress(ko_rom_error_text_t message, char *buffer);

// Formats with a compressed format text; returns the number of bytes printed.
int ko_cprintf(const ko_print_t *print, ko_rom_error_text_t fmt, ...);
int ko_vcprintf(const ko_print_t *print, ko_rom_error_text_t fmt, va_list args);

// Text conversions of the FAT engine: UTF-8 <-> UTF-16 for long names, the OEM code page (437)
// of short names and labels, and the case folding used to compare names.
#include "extmod/fat/ff_internal.h"

#include <array>

namespace ffx {

namespace {

// Code page 437, bytes 0x80..0xFF.
constexpr std::array<WORD, 128> kCp437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
static_assert(kCp437.size() == 128);

constexpr WORD kReplacement = 0xFFFD;

}  // namespace

WORD oem2uni(BYTE c) { return c < 0x80 ? c : kCp437[c - 0x80]; }

// Reverses oem2uni by scanning the table, so each non-ASCII character costs up to 128 comparisons.
// For example, 0x00E9 is found at index 2 and gives 0x82. A character outside the code page gives
// 0, and so does NUL itself, so a caller has to treat 0 as having no OEM form.
BYTE uni2oem(WORD c) {
    if (c < 0x80) {
        return BYTE(c);
    }
    for (UINT i = 0; i < kCp437.size(); i++) {
        if (kCp437[i] == c) {
            return BYTE(0x80 + i);
        }
    }
    return 0;
}

// Simple upper-casing for the scripts names are likely to use; other characters compare exactly.
WORD wtoupper(WORD c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') ? WORD(c - 0x20) : c;
    }
    // Latin-1 letters sit 0x20 above their capitals, so 0xE9 becomes 0xC9. 0xF7 is the division
    // sign and has no case; without the exception it would compare equal to the multiplication
    // sign 0xD7.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return WORD(c - 0x20);
    if (c == 0xFF) return 0x178;
    // In these blocks the capital has the even code and the small letter follows it, so clearing
    // bit 0 folds 0x101 to 0x100 and leaves 0x100 alone.
    if ((c >= 0x100 && c < 0x138) || (c >= 0x14A && c < 0x178)) return WORD(c & ~1u);
    // Here the pairing is shifted by one: capitals are odd, so 0x13A folds to 0x139.
    if ((c >= 0x139 && c < 0x149) || (c >= 0x179 && c < 0x17F)) {
        return (c & 1) ? c : WORD(c - 1);
    }
    // The final sigma 0x3C2 is left out because 0x3A2 is not a letter; the next line folds it to
    // 0x3A3, the same capital as the ordinary sigma 0x3C3.
    if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return WORD(c - 0x20);
    if (c == 0x3C2) return 0x3A3;
    if (c == 0x3AC) return 0x386;
    // The accented Greek vowels lie outside the regular 0x20 distance: 0x3AD becomes 0x388 here,
    // and 0x3CD becomes 0x38E below.
    if (c >= 0x3AD && c <= 0x3AF) return WORD(c - 0x25);
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return WORD(c - 0x3F);
    if (c >= 0x430 && c <= 0x44F) return WORD(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return WORD(c - 0x50);
    if (c >= 0xFF41 && c <= 0xFF5A) return WORD(c - 0x20);
    return c;
}

// Decodes one code point and moves *p past it. On malformed input it returns 0xFFFFFFFF and leaves
// *p where it was, so a loop that ignores the error would not advance. A NUL is returned as 0 and
// is stepped over like any other character.
DWORD utf8_next(const TCHAR **p) {
    const BYTE *s = reinterpret_cast<const BYTE *>(*p);
    DWORD c = s[0];
    UINT n;
    DWORD min;
    if (c < 0x80) {
        *p += 1;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        // min is the smallest value that needs this many bytes. It lets the check at the end
        // refuse overlong forms: C0 80 decodes to 0, which is below 0x80.
        n = 1; c &= 0x1F; min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 2; c &= 0x0F; min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 3; c &= 0x07; min = 0x10000;
    } else {
        return 0xFFFFFFFF;
    }
    for (UINT i = 1; i <= n; i++) {
        if ((s[i] & 0xC0) != 0x80) {
            return 0xFFFFFFFF;  // also stops at the terminating NUL
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        c = (c << 6) | (s[i] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0xFFFFFFFF;
    }
    *p += n + 1;
    return c;
}

// Writes one to four bytes without a terminator and returns how many. It does no checking of its
// own: cp must be at most 0x10FFFF and out must have room for the longest form, which is why the
// callers here encode into a four-byte buffer first.
UINT put_utf8(DWORD cp, TCHAR *out) {
    BYTE *o = reinterpret_cast<BYTE *>(out);
    if (cp < 0x80) {
        o[0] = BYTE(cp);
        return 1;
    }
    if (cp < 0x800) {
        o[0] = BYTE(0xC0 | (cp >> 6));
        o[1] = BYTE(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        o[0] = BYTE(0xE0 | (cp >> 12));
        o[1] = BYTE(0x80 | ((cp >> 6) & 0x3F));
        o[2] = BYTE(0x80 | (cp & 0x3F));
        return 3;
    }
    o[0] = BYTE(0xF0 | (cp >> 18));
    o[1] = BYTE(0x80 | ((cp >> 12) & 0x3F));
    o[2] = BYTE(0x80 | ((cp >> 6) & 0x3F));
    o[3] = BYTE(0x80 | (cp & 0x3F));
    return 4;
}

// Unpaired surrogates (possible on media written elsewhere) come out as U+FFFD, so the result is
// always valid UTF-8.
UINT utf16_to_utf8(const WORD *s, TCHAR *out, UINT size) {
    UINT n = 0;
    for (UINT i = 0; s[i] != 0; i++) {
        DWORD cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. Reading s[i + 1] stays inside the string because s[i] is not the
            // terminator.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            i++;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        TCHAR tmp[4];
        UINT k = put_utf8(cp, tmp);
        // The extra 1 keeps room for the NUL. A result that does not fit is refused whole rather
        // than cut, and out is then left unterminated; an empty name also returns 0.
        if (n + k + 1 > size) {
            return 0;
        }
        std::memcpy(out + n, tmp, k);
        n += k;
    }
    if (n + 1 > size) {
        return 0;
    }
    out[n] = 0;
    return n;
}

UINT sfn_to_utf8(const BYTE *sfn, BYTE ntres, TCHAR *out, UINT size) {
    UINT n = 0;
    bool dot = false;
    for (UINT i = 0; i < 11; i++) {
        BYTE c = sfn[i];
        if (c == ' ') {
            continue;
        }
        if (i == 0 && c == 0x05) {
            c = DDEM;  // a name whose first byte really is 0xE5
        }
        if (i >= 8 && !dot) {
            // The dot is written only once a non-blank extension byte turns up, so a name without
            // an extension gets none. Unlike utf16_to_utf8, lack of room ends the text early here
            // instead of failing.
            if (n + 2 > size) {
                break;
            }
            out[n++] = '.';
            dot = true;
        }
        // Short names are stored in capitals, and ntres records separately for the body and the
        // extension whether they are to be shown in small letters.
        if (c >= 'A' && c <= 'Z' && (ntres & (i < 8 ? NT_BODY_LOW : NT_EXT_LOW))) {
            c = BYTE(c + 0x20);
        }
        TCHAR tmp[4];
        UINT k = put_utf8(oem2uni(c), tmp);
        if (n + k + 1 > size) {
            break;
        }
        std::memcpy(out + n, tmp, k);
        n += k;
    }
    if (size > 0) {
        out[n] = 0;
    }
    return n;
}

}  // namespace ffx

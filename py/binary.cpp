// Binary values: sizes of the machine-type codes and the conversions between objects and the
// bytes of arrays and packed records (native, little- and big-endian; half, single and double floats).
#include "py/binary.h"

#include <cstring>

#include "py/objexcept.h"
#include "py/objint.h"
#include "py/qstr.h"

// Converts between Python objects and the raw bytes of machine-type codes. Apart from a shortcut
// for byte reads, an access looks up the size of its code, then goes through get_val_bytes or
// set_val_bytes, which move floats as bit patterns and send the other codes down the integer path.
// Array calls find an item at index times size and use little-endian order; packed calls move a
// cursor that align_ptr may pad first. The buffer length is not known here, so callers must keep
// the index or cursor inside it.
size_t ko_binary_get_size(char struct_type, char val_type, size_t *palign) {
    size_t size;
    switch (val_type) {
        case KO_BYTEARRAY_TYPECODE:
        case 'b':
        case 'B':
        case 'x':
            size = 1;
            break;
        case 'h':
        case 'H':
        case 'e':
            size = 2;
            break;
        case 'i':
        case 'I':
        case 'l':
        case 'L':
        case 'f':
            size = 4;
            break;
        case 'q':
        case 'Q':
        case 'd':
            size = 8;
            break;
        default:
            ko_raise_ValueError(KO_ERROR_TEXT("bad typecode"));
    }
    // Native values align to their own size, so 'd' gives 8; the other modes give 1, which turns
    // padding off in align_ptr.
    if (palign != nullptr) {
        *palign = struct_type == '@' ? size : 1;
    }
    return size;
}

// Lower-case integer codes are signed and upper-case ones unsigned. The float codes are lower-case
// too, but their callers handle them before asking.
static bool code_is_signed(char code) { return code >= 'a' && code <= 'z'; }

// ---- Half precision -----------------------------------------------------------------------------

uint16_t ko_float_to_half(ko_float_t f) {
    uint32_t b = ko_float_bits(f);
    uint16_t sign = (uint16_t)((b >> 16) & 0x8000);
    int e = (int)((b >> 23) & 0xFF);
    uint32_t m = b & 0x7FFFFF;
    if (e == 0xFF) {
        // Infinity stays infinity; a NaN keeps a quiet bit so it stays a NaN.
        return (uint16_t)(sign | 0x7C00 | (m != 0 ? 0x200 | (m >> 13) : 0));
    }
    // Moves the exponent from bias 127 to bias 15: 1.0 has e = 127, so exp = 15 and the result is
    // 0x3C00.
    int exp = e - 127 + 15;
    if (exp >= 31) {
        return (uint16_t)(sign | 0x7C00);
    }
    if (exp <= 0) {
        if (exp < -10 || e == 0) {
            return sign;  // below half the smallest subnormal
        }
        // A subnormal half has no implied leading one, so that bit is made explicit before
        // shifting. For 2^-24, exp is -9 and the shift 23, which leaves hm = 1.
        m |= 0x800000;
        unsigned shift = (unsigned)(14 - exp);
        uint32_t hm = m >> shift;
        if ((m >> (shift - 1)) & 1) {
            hm++;  // a carry into the exponent field gives the right normal number
        }
        return (uint16_t)(sign | hm);
    }
    uint32_t h = ((uint32_t)exp << 10) | (m >> 13);
    // Bit 12 is the highest bit dropped, so ties round away from zero. 65520 gives 0x7BFF here and
    // the increment makes it 0x7C00, infinity.
    if (m & 0x1000) {
        h++;  // may carry up to infinity, which is correct
    }
    return (uint16_t)(sign | h);
}

ko_float_t ko_half_to_float(uint16_t h) {
    uint32_t sign = (uint32_t)(h & 0x8000) << 16;
    uint32_t e = (h >> 10) & 0x1F;
    uint32_t m = h & 0x3FF;
    if (e == 0) {
        // Subnormal (or zero): m * 2^-24, exact in single precision.
        ko_float_t v = (ko_float_t)m * (1.0f / 16777216.0f);
        // Negating the float, not the integer, keeps the sign of negative zero.
        return sign ? -v : v;
    }
    if (e == 31) {
        // Infinity has m = 0 and stays infinite; a NaN keeps its nonzero mantissa and so stays a
        // NaN.
        return ko_float_from_bits(sign | 0x7F800000 | (m << 13));
    }
    return ko_float_from_bits(sign | ((e - 15 + 127) << 23) | (m << 13));
}

// ---- Integers -----------------------------------------------------------------------------------

long long ko_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src) {
    unsigned long long val = 0;
    // Takes the most significant byte first in either order. Little-endian FE FF becomes 0xFFFE,
    // which the signed branch below turns into -2.
    for (size_t i = 0; i < size; i++) {
        uint8_t byte = big_endian ? src[i] : src[size - 1 - i];
        val = (val << 8) | byte;
    }
    // The size < 8 test comes first because shifting a 64-bit value by 64 is undefined; an 8-byte
    // value already has its sign bit in place.
    if (is_signed && size < 8 && (val & (1ull << (8 * size - 1)))) {
        val |= ~0ull << (8 * size);  // sign extension
    }
    return (long long)val;
}

void ko_binary_set_int(size_t size, bool big_endian, uint8_t *dest, unsigned long long val) {
    for (size_t i = 0; i < size; i++) {
        // Byte i counts from the least significant end. Bits above the size are dropped silently,
        // so range checks belong in the callers.
        dest[big_endian ? size - 1 - i : i] = (uint8_t)(val >> (8 * i));
    }
}

static ko_obj_t int_to_obj(long long v, bool is_signed, size_t size) {
    if (size < 4 || (size == 4 && is_signed)) {
        return ko_obj_new_int((ko_int_t)v);
    }
    // 0xFFFFFFFF arrives as 4294967295 and takes the unsigned constructor, so its top bit is not
    // read as a sign.
    if (size == 4) {
        return ko_obj_new_int_from_uint((ko_uint_t)v);
    }
    if (is_signed) {
        if (v >= KO_SMALL_INT_MIN && v <= KO_SMALL_INT_MAX) {
            return KO_OBJ_NEW_SMALL_INT((ko_int_t)v);
        }
        return ko_obj_new_int_from_ll(v);
    }
    // An unsigned 8-byte value with its top bit set is negative as a long long; casting back
    // restores it before the range test.
    unsigned long long u = (unsigned long long)v;
    if (u <= (unsigned long long)KO_SMALL_INT_MAX) {
        return KO_OBJ_NEW_SMALL_INT((ko_int_t)u);
    }
    return ko_obj_new_int_from_ull(u);
}

[[noreturn]] static void int_does_not_fit(size_t size) {
    ko_raise_msg_varg(&ko_type_OverflowError, KO_ERROR_TEXT("value must fit in %d byte(s)"), (int)size);
}

static void store_small_int(ko_int_t v, size_t size, bool is_signed, bool big_endian, uint8_t *dest) {
    bool fits;
    if (!is_signed) {
        // Testing size >= 4 first keeps the shift within the width of an int. One unsigned byte
        // accepts 0 to 255, one signed byte -128 to 127.
        fits = v >= 0 && (size >= 4 || v < (ko_int_t)(1 << (8 * size)));
    } else {
        fits = size >= 4 || (v >= -(ko_int_t)(1 << (8 * size - 1)) && v < (ko_int_t)(1 << (8 * size - 1)));
    }
    if (!fits) {
        int_does_not_fit(size);
    }
    // Sign-filled: an 8-byte value from a small int carries its sign into the high word.
    ko_binary_set_int(size, big_endian, dest, (unsigned long long)(long long)v);
}

// Checks that the value fits the code's size and writes it in the chosen byte order.
static void store_int_obj(ko_obj_t val, size_t size, bool is_signed, bool big_endian, uint8_t *dest) {
    // Only an exact int outside the small range has an mpz to read; everything else goes through
    // ko_obj_get_int below.
    if (!KO_OBJ_IS_SMALL_INT(val) && ko_obj_is_exact_type(val, &ko_type_int)) {
        const mpz_t *z = &((ko_obj_int_t *)KO_OBJ_TO_PTR(val))->mpz;
        // Converting into a temporary leaves dest untouched when the value does not fit.
        uint8_t tmp[8];
        bool fits = mpz_as_bytes(z, big_endian, is_signed, size, tmp);
        if (!fits || (!is_signed && mpz_is_neg(z))) {
            int_does_not_fit(size);
        }
        std::memcpy(dest, tmp, size);
        return;
    }
    store_small_int(ko_obj_get_int(val), size, is_signed, big_endian, dest);
}

// ---- Values of any code -------------------------------------------------------------------------

static ko_obj_t get_val_bytes(char code, size_t size, bool big_endian, const uint8_t *p) {
    switch (code) {
        case 'f': {
            uint32_t b = (uint32_t)ko_binary_get_int(4, false, big_endian, p);
            return ko_obj_new_float(ko_float_from_bits(b));
        }
        case 'd': {
            unsigned long long b = (unsigned long long)ko_binary_get_int(8, false, big_endian, p);
            double d;
            std::memcpy(&d, &b, sizeof d);
            // Narrowing to ko_float_t drops whatever precision of the double that type cannot
            // hold.
            return ko_obj_new_float((ko_float_t)d);
        }
        case 'e':
            return ko_obj_new_float(ko_half_to_float((uint16_t)ko_binary_get_int(2, false, big_endian, p)));
        default: {
            bool is_signed = code_is_signed(code);
            return int_to_obj(ko_binary_get_int(size, is_signed, big_endian, p), is_signed, size);
        }
    }
}

static void set_val_bytes(char code, size_t size, bool big_endian, uint8_t *p, ko_obj_t val) {
    switch (code) {
        case 'f':
            ko_binary_set_int(4, big_endian, p, ko_float_bits(ko_obj_get_float(val)));
            break;
        case 'd': {
            double d = (double)ko_obj_get_float(val);
            unsigned long long b;
            std::memcpy(&b, &d, sizeof b);
            ko_binary_set_int(8, big_endian, p, b);
            break;
        }
        case 'e':
            ko_binary_set_int(2, big_endian, p, ko_float_to_half(ko_obj_get_float(val)));
            break;
        default:
            store_int_obj(val, size, code_is_signed(code), big_endian, p);
            break;
    }
}

ko_obj_t ko_binary_get_val_array(char typecode, const void *items, size_t index) {
    if (typecode == KO_BYTEARRAY_TYPECODE || typecode == 'B') {
        return KO_OBJ_NEW_SMALL_INT(((const uint8_t *)items)[index]);
    }
    size_t size = ko_binary_get_size('@', typecode, nullptr);
    return get_val_bytes(typecode, size, false, (const uint8_t *)items + index * size);
}

void ko_binary_set_val_array(char typecode, void *items, size_t index, ko_obj_t val_in) {
    // Sharing the path of 'B' gives bytearrays the same range check: 256 or -1 raises
    // OverflowError.
    if (typecode == KO_BYTEARRAY_TYPECODE) {
        typecode = 'B';
    }
    size_t size = ko_binary_get_size('@', typecode, nullptr);
    set_val_bytes(typecode, size, false, (uint8_t *)items + index * size, val_in);
}

void ko_binary_set_val_array_from_int(char typecode, void *items, size_t index, ko_int_t val) {
    // Boxing the integer lets float codes and range checks work just as they do for objects.
    ko_binary_set_val_array(typecode, items, index, ko_obj_new_int(val));
}

static uint8_t *align_ptr(char struct_type, char val_type, const uint8_t *p_base, uint8_t *p,
                          size_t *psize) {
    size_t align;
    *psize = ko_binary_get_size(struct_type, val_type, &align);
    if (struct_type == '@' && align > 1) {
        // Padding counts from p_base, not from the machine address. With align 4, offset 5 moves
        // to 8, and the outer modulo leaves offset 8 alone.
        size_t off = (size_t)(p - p_base);
        p += (align - off % align) % align;
    }
    return p;
}

ko_obj_t ko_binary_get_val(char struct_type, char val_type, const uint8_t *p_base, const uint8_t **ptr) {
    size_t size;
    const uint8_t *p = align_ptr(struct_type, val_type, p_base, (uint8_t *)*ptr, &size);
    *ptr = p + size;
    return get_val_bytes(val_type, size, struct_type == '>', p);
}

void ko_binary_set_val(char struct_type, char val_type, ko_obj_t val_in, const uint8_t *p_base,
                       uint8_t **ptr) {
    size_t size;
    uint8_t *p = align_ptr(struct_type, val_type, p_base, *ptr, &size);
    *ptr = p + size;
    // The cursor has already moved, so it stays past this value even if the conversion raises.
    set_val_bytes(val_type, size, struct_type == '>', p, val_in);
}

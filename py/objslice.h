// Slices: the slice record, its resolution against a length, and the sequence helpers that
// lists, tuples, strings and bytes share (repetition, slicing, comparison, search).
#pragma once

#include <cstddef>

#include "py/obj.h"

struct ko_obj_slice_t {
    ko_obj_base_t base;
    ko_obj_t start;
    ko_obj_t stop;
    ko_obj_t step;
};

// A slice resolved against a length.
struct ko_bound_slice_t {
    ko_int_t start;
    ko_int_t stop;
    ko_int_t step;
};

ko_obj_t ko_obj_new_slice(ko_obj_t start, ko_obj_t stop, ko_obj_t step);
void ko_obj_slice_get(ko_obj_t self_in, ko_obj_t *start, ko_obj_t *stop, ko_obj_t *step);
void ko_obj_slice_indices(ko_obj_t self_in, ko_int_t length, ko_bound_slice_t *result);

// ---- Sequence helpers ---------------------------------------------------------------------

// len * n, raising OverflowError "small int overflow" when it does not fit a signed word.
size_t ko_seq_multiply_len(size_t item_sz, size_t len);
// The value of a slice bound as a wide integer; long integers beyond the machine word clamp to
// +-2^40, past either end of any sequence.
long long ko_slice_bound_value(ko_obj_t v);
void ko_seq_multiply(const void *items, size_t item_sz, size_t len, size_t times, void *dest);
// Resolves the slice, makes empty ranges canonical; true when the step is 1.
bool ko_seq_get_fast_slice_indexes(ko_uint_t len, ko_obj_t slice, ko_bound_slice_t *indexes);
ko_obj_t ko_seq_extract_slice(const ko_obj_t *seq, ko_bound_slice_t *indexes);
// ko_obj_equal for sequence items, two small ints answered inline (equal only when identical).
inline bool ko_seq_items_equal(ko_obj_t a, ko_obj_t b) {
    if (KO_OBJ_IS_SMALL_INT(a) && KO_OBJ_IS_SMALL_INT(b)) {
        return a == b;
    }
    return ko_obj_equal(a, b);
}
bool ko_seq_cmp_objs(ko_binary_op_t op, const ko_obj_t *items1, size_t len1, const ko_obj_t *items2,
                     size_t len2);
bool ko_seq_cmp_bytes(ko_binary_op_t op, const uint8_t *data1, size_t len1, const uint8_t *data2,
                      size_t len2);
ko_obj_t ko_seq_index_obj(const ko_obj_t *items, size_t len, size_t n_args, const ko_obj_t *args);
ko_obj_t ko_seq_count_obj(const ko_obj_t *items, size_t len, ko_obj_t value);

extern const ko_obj_type_t ko_type_slice;

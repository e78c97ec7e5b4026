// The opcode table of the bytecode: one X-macro entry per opcode or opcode range, giving its
// name, first byte, number of bytes it spans, operand kind and stack effect.
#pragma once

// Operand kinds (the bytes that follow the opcode byte):
//   NONE      nothing
//   QSTR      unsigned number, index into the module's qstr table
//   UINT      unsigned number
//   SINT      signed number (LOAD_CONST_SMALL_INT)
//   CONST     unsigned number, index into the module's constant-object table
//   CHILD     unsigned number, index into the function's children table
//   CHILD_N   CHILD followed by one byte n (closed-over cell count)
//   JUMP_S    signed jump offset, 1 or 2 bytes
//   JUMP_U    unsigned jump offset, 1 or 2 bytes
//   JUMP_S_N  signed jump offset followed by one byte (unwind count)
//
// Stack effect: the net change of the value stack, or KO_BC_STACK_VAR when it depends on the
// operand (the emitter computes those; see ko_bc_stack_effect in py/bc.h).
//
// X(name, first byte, count, operand kind, stack effect)
// ORDER BC: the interpreter's dispatch table and the disassembler are generated from this list.
#define KO_BC_OPCODE_TABLE(X)                                      \
    X(LOAD_CONST_STRING, 0x10, 1, QSTR, 1)                         \
    X(LOAD_NAME, 0x11, 1, QSTR, 1)                                 \
    X(LOAD_GLOBAL, 0x12, 1, QSTR, 1)                               \
    X(LOAD_ATTR, 0x13, 1, QSTR, 0)                                 \
    X(LOAD_METHOD, 0x14, 1, QSTR, 1)                               \
    X(LOAD_SUPER_METHOD, 0x15, 1, QSTR, -1)                        \
    X(STORE_NAME, 0x16, 1, QSTR, -1)                               \
    X(STORE_GLOBAL, 0x17, 1, QSTR, -1)                             \
    X(STORE_ATTR, 0x18, 1, QSTR, -2)                               \
    X(DELETE_NAME, 0x19, 1, QSTR, 0)                               \
    X(DELETE_GLOBAL, 0x1A, 1, QSTR, 0)                             \
    X(IMPORT_NAME, 0x1B, 1, QSTR, -1)                              \
    X(IMPORT_FROM, 0x1C, 1, QSTR, 1)                               \
    X(MAKE_CLOSURE, 0x20, 1, CHILD_N, KO_BC_STACK_VAR)             \
    X(MAKE_CLOSURE_DEFARGS, 0x21, 1, CHILD_N, KO_BC_STACK_VAR)     \
    X(LOAD_CONST_SMALL_INT, 0x22, 1, SINT, 1)                      \
    X(LOAD_CONST_OBJ, 0x23, 1, CONST, 1)                           \
    X(LOAD_FAST_N, 0x24, 1, UINT, 1)                               \
    X(LOAD_DEREF, 0x25, 1, UINT, 1)                                \
    X(STORE_FAST_N, 0x26, 1, UINT, -1)                             \
    X(STORE_DEREF, 0x27, 1, UINT, -1)                              \
    X(DELETE_FAST, 0x28, 1, UINT, 0)                               \
    X(DELETE_DEREF, 0x29, 1, UINT, 0)                              \
    X(BUILD_TUPLE, 0x2A, 1, UINT, KO_BC_STACK_VAR)                 \
    X(BUILD_LIST, 0x2B, 1, UINT, KO_BC_STACK_VAR)                  \
    X(BUILD_MAP, 0x2C, 1, UINT, 1)                                 \
    X(BUILD_SET, 0x2D, 1, UINT, KO_BC_STACK_VAR)                   \
    X(BUILD_SLICE, 0x2E, 1, UINT, KO_BC_STACK_VAR)                 \
    X(STORE_COMP, 0x2F, 1, UINT, KO_BC_STACK_VAR)                  \
    X(UNPACK_SEQUENCE, 0x30, 1, UINT, KO_BC_STACK_VAR)             \
    X(UNPACK_EX, 0x31, 1, UINT, KO_BC_STACK_VAR)                   \
    X(MAKE_FUNCTION, 0x32, 1, CHILD, 1)                            \
    X(MAKE_FUNCTION_DEFARGS, 0x33, 1, CHILD, -1)                   \
    X(CALL_FUNCTION, 0x34, 1, UINT, KO_BC_STACK_VAR)               \
    X(CALL_FUNCTION_VAR_KW, 0x35, 1, UINT, KO_BC_STACK_VAR)        \
    X(CALL_METHOD, 0x36, 1, UINT, KO_BC_STACK_VAR)                 \
    X(CALL_METHOD_VAR_KW, 0x37, 1, UINT, KO_BC_STACK_VAR)          \
    X(UNWIND_JUMP, 0x40, 1, JUMP_S_N, 0)                           \
    X(JUMP, 0x42, 1, JUMP_S, 0)                                    \
    X(POP_JUMP_IF_TRUE, 0x43, 1, JUMP_S, -1)                       \
    X(POP_JUMP_IF_FALSE, 0x44, 1, JUMP_S, -1)                      \
    X(JUMP_IF_TRUE_OR_POP, 0x45, 1, JUMP_U, -1)                    \
    X(JUMP_IF_FALSE_OR_POP, 0x46, 1, JUMP_U, -1)                   \
    X(SETUP_WITH, 0x47, 1, JUMP_U, 2)                              \
    X(SETUP_EXCEPT, 0x48, 1, JUMP_U, 0)                            \
    X(SETUP_FINALLY, 0x49, 1, JUMP_U, 0)                           \
    X(POP_EXCEPT_JUMP, 0x4A, 1, JUMP_U, 0)                         \
    X(FOR_ITER, 0x4B, 1, JUMP_U, 1)                                \
    X(LOAD_CONST_FALSE, 0x50, 1, NONE, 1)                          \
    X(LOAD_CONST_NONE, 0x51, 1, NONE, 1)                           \
    X(LOAD_CONST_TRUE, 0x52, 1, NONE, 1)                           \
    X(LOAD_NULL, 0x53, 1, NONE, 1)                                 \
    X(LOAD_BUILD_CLASS, 0x54, 1, NONE, 1)                          \
    X(LOAD_SUBSCR, 0x55, 1, NONE, -1)                              \
    X(STORE_SUBSCR, 0x56, 1, NONE, -3)                             \
    X(DUP_TOP, 0x57, 1, NONE, 1)                                   \
    X(DUP_TOP_TWO, 0x58, 1, NONE, 2)                               \
    X(POP_TOP, 0x59, 1, NONE, -1)                                  \
    X(ROT_TWO, 0x5A, 1, NONE, 0)                                   \
    X(ROT_THREE, 0x5B, 1, NONE, 0)                                 \
    X(WITH_CLEANUP, 0x5C, 1, NONE, 2)                              \
    X(END_FINALLY, 0x5D, 1, NONE, -1)                              \
    X(GET_ITER, 0x5E, 1, NONE, 0)                                  \
    X(GET_ITER_STACK, 0x5F, 1, NONE, 3)                            \
    X(STORE_MAP, 0x62, 1, NONE, -2)                                \
    X(RETURN_VALUE, 0x63, 1, NONE, -1)                             \
    X(RAISE_LAST, 0x64, 1, NONE, 0)                                \
    X(RAISE_OBJ, 0x65, 1, NONE, -1)                                \
    X(RAISE_FROM, 0x66, 1, NONE, -2)                               \
    X(YIELD_VALUE, 0x67, 1, NONE, 0)                               \
    X(YIELD_FROM, 0x68, 1, NONE, -1)                               \
    X(IMPORT_STAR, 0x69, 1, NONE, -1)                              \
    X(LOAD_CONST_SMALL_INT_MULTI, 0x70, 64, NONE, 1)               \
    X(LOAD_FAST_MULTI, 0xB0, 16, NONE, 1)                          \
    X(STORE_FAST_MULTI, 0xC0, 16, NONE, -1)                        \
    X(UNARY_OP_MULTI, 0xD0, 4, NONE, 0)                            \
    X(BINARY_OP_MULTI, 0xD7, 35, NONE, -1)

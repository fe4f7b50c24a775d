/* The C interface of the quorvel core: one function per generator, plus one
 * to release an answer. Nothing crosses it but bytes and a status.
 *
 * Every generator function takes the item's tokens in the wire encoding
 * (see src/wire.h), runs the generator, and stores a newly allocated answer
 * in *answer / *answer_len:
 *   QUORVEL_OK       the answer holds the output tokens in the wire encoding;
 *   QUORVEL_FAILURE  the answer holds the failure message, UTF-8, without a
 *                    terminator; the host reports it as the compile error.
 *   QUORVEL_NO_MEMORY  no answer could be allocated; *answer is null.
 * The functions never throw and never abort. Release every non-null answer
 * with quorvel_free. No function keeps state between calls; calls may run
 * concurrently on any thread. */
#ifndef QUORVEL_ABI_H
#define QUORVEL_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The functions never throw: in C++ they are declared noexcept. */
#ifdef __cplusplus
#define QUORVEL_NOEXCEPT noexcept
#else
#define QUORVEL_NOEXCEPT
#endif

#define QUORVEL_OK 0
#define QUORVEL_FAILURE 1
#define QUORVEL_NO_MEMORY 2

/* quorvel_enum_display, quorvel_enum_from_str, ...: one per macro. */
#define QUORVEL_MACRO(kind, name, entry, module, helper)          \
  int32_t quorvel_##entry(const uint8_t* input, size_t input_len, \
                          uint8_t** answer, size_t* answer_len)   \
      QUORVEL_NOEXCEPT;
#include "macros.def"
#undef QUORVEL_MACRO

void quorvel_free(uint8_t* answer, size_t answer_len) QUORVEL_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif

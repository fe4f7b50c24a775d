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

#define QUORVEL_OK 0
#define QUORVEL_FAILURE 1
#define QUORVEL_NO_MEMORY 2

#define QUORVEL_GENERATOR(name)                                  \
  int32_t quorvel_##name(const uint8_t* input, size_t input_len, \
                         uint8_t** answer, size_t* answer_len)

QUORVEL_GENERATOR(enum_display);
QUORVEL_GENERATOR(enum_from_str);
QUORVEL_GENERATOR(enum_all);
QUORVEL_GENERATOR(custom_value_enum);
QUORVEL_GENERATOR(config_display);
QUORVEL_GENERATOR(fake_encode);
QUORVEL_GENERATOR(fake_decode);
QUORVEL_GENERATOR(partial_clone);
QUORVEL_GENERATOR(match_each_variant_macro);
QUORVEL_GENERATOR(deserialize_default_on_error);

#undef QUORVEL_GENERATOR

void quorvel_free(uint8_t* answer, size_t answer_len);

#ifdef __cplusplus
}
#endif

#endif

// The exported C functions. Each decodes its input, runs one generator and
// encodes the answer; nothing escapes as an exception.
#include "quorvel/abi.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "config.h"
#include "encode.h"
#include "enums.h"
#include "failure.h"
#include "optimize.h"
#include "partialclone.h"
#include "serialization.h"
#include "str.h"
#include "text.h"
#include "tokens.h"
#include "wire.h"

QUORVEL_OPTIMIZE_LIGHTLY_BEGIN
namespace {

using Generator = quorvel::TokenStream (*)(quorvel::TokenSlice);

// Copies the bytes into a malloc block that the caller owns and gives back through quorvel_free.
// Both outputs are set on either path, so a failed allocation leaves null and 0 beside its status.
int32_t answer_with(quorvel::Str bytes, int32_t status, uint8_t** answer,
                    size_t* answer_len) {
  // One extra byte keeps the allocation non-empty for an empty answer.
  auto* data = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
  if (data == nullptr) {
    *answer = nullptr;
    *answer_len = 0;
    return QUORVEL_NO_MEMORY;
  }
  // An empty view may carry a null pointer, which memcpy must not get even for zero bytes.
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  *answer = data;
  *answer_len = bytes.size();
  return status;
}

// Answers with a failure message; an allocation failure on the way becomes
// QUORVEL_NO_MEMORY.
int32_t fail_with(quorvel::Str message, uint8_t** answer, size_t* answer_len,
                  quorvel::Str prefix = {}) noexcept {
  // Joining the prefix and message can itself throw, and an exception leaving this noexcept
  // function would terminate the process.
  try {
    return answer_with(quorvel::concat({prefix, message}), QUORVEL_FAILURE,
                       answer, answer_len);
  } catch (...) {
    *answer = nullptr;
    *answer_len = 0;
    return QUORVEL_NO_MEMORY;
  }
}

// Clears the outputs before doing any work, then decodes, generates and encodes inside one try
// block. Each handler turns its exception into a status and a message.
int32_t run(Generator generator, const uint8_t* input, size_t input_len,
            uint8_t** answer, size_t* answer_len) noexcept {
  if (answer == nullptr || answer_len == nullptr) return QUORVEL_NO_MEMORY;
  *answer = nullptr;
  *answer_len = 0;
  // A null input with length 0 passes this check and reaches the decoder as an empty buffer.
  if (input == nullptr && input_len != 0) {
    return fail_with("malformed token buffer: null input", answer, answer_len);
  }
  try {
    quorvel::Str bytes(reinterpret_cast<const char*>(input), input_len);
    quorvel::TokenStream tokens;
    quorvel::Text error;
    if (!quorvel::wire::decode(bytes, tokens, error)) {
      return fail_with(error, answer, answer_len, "malformed token buffer: ");
    }
    quorvel::TokenStream output = generator(tokens.slice());
    return answer_with(quorvel::wire::encode(output), QUORVEL_OK, answer,
                       answer_len);
  } catch (const quorvel::Failure& failure) {
    // The generator's own message goes out without a prefix, unlike decoding and internal errors.
    return fail_with(failure.message, answer, answer_len);
  } catch (const std::bad_alloc&) {
    // This handler must precede the std::exception one, which would also match bad_alloc and
    // report an internal error. The message needs memory too; if that fails, fail_with returns
    // QUORVEL_NO_MEMORY.
    return fail_with("quorvel core: out of memory", answer, answer_len);
  } catch (const std::exception& e) {
    return fail_with(e.what(), answer, answer_len,
                     "internal error in quorvel core: ");
  } catch (...) {
    return fail_with("internal error in quorvel core", answer, answer_len);
  }
}

}  // namespace

extern "C" {

// Expands each macros.def entry into an exported function that binds one generator to run; kind,
// name and helper are ignored here.
#define QUORVEL_MACRO(kind, name, entry, module, helper)                      \
  int32_t quorvel_##entry(const uint8_t* input, size_t input_len,             \
                          uint8_t** answer, size_t* answer_len) noexcept {    \
    return run(quorvel::module::entry, input, input_len, answer, answer_len); \
  }
#include "quorvel/macros.def"
#undef QUORVEL_MACRO

// Must pair with the malloc in answer_with. Null is accepted, so a cleared answer can be passed
// too.
void quorvel_free(uint8_t* answer, size_t /*answer_len*/) noexcept {
  std::free(answer);
}

}  // extern "C"

QUORVEL_OPTIMIZE_LIGHTLY_END

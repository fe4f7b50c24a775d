// The exported C functions. Each decodes its input, runs one generator and
// encodes the answer; nothing escapes as an exception.
#include "quorvel/abi.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "enums.h"
#include "failure.h"
#include "tokens.h"
#include "wire.h"

namespace {

using Generator = quorvel::TokenStream (*)(quorvel::TokenSlice);

int32_t answer_with(const std::string& bytes, int32_t status, uint8_t** answer,
                    size_t* answer_len) {
  // One extra byte keeps the allocation non-empty for an empty answer.
  auto* data = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
  if (data == nullptr) {
    *answer = nullptr;
    *answer_len = 0;
    return QUORVEL_NO_MEMORY;
  }
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  *answer = data;
  *answer_len = bytes.size();
  return status;
}

int32_t run(Generator generator, const uint8_t* input, size_t input_len,
            uint8_t** answer, size_t* answer_len) noexcept {
  if (answer == nullptr || answer_len == nullptr) return QUORVEL_NO_MEMORY;
  *answer = nullptr;
  *answer_len = 0;
  try {
    if (input == nullptr && input_len != 0) {
      return answer_with("malformed token buffer: null input", QUORVEL_FAILURE,
                         answer, answer_len);
    }
    std::string_view bytes(reinterpret_cast<const char*>(input), input_len);
    quorvel::TokenStream tokens;
    std::string error;
    if (!quorvel::wire::decode(bytes, tokens, error)) {
      return answer_with("malformed token buffer: " + error, QUORVEL_FAILURE,
                         answer, answer_len);
    }
    quorvel::TokenStream output = generator(tokens.slice());
    return answer_with(quorvel::wire::encode(output), QUORVEL_OK, answer,
                       answer_len);
  } catch (const quorvel::Failure& failure) {
    try {
      return answer_with(failure.message, QUORVEL_FAILURE, answer, answer_len);
    } catch (...) {
      return QUORVEL_NO_MEMORY;
    }
  } catch (const std::bad_alloc&) {
    return QUORVEL_NO_MEMORY;
  } catch (const std::exception& e) {
    try {
      return answer_with(std::string("internal error in quorvel core: ") +
                             e.what(),
                         QUORVEL_FAILURE, answer, answer_len);
    } catch (...) {
      return QUORVEL_NO_MEMORY;
    }
  } catch (...) {
    return answer_with("internal error in quorvel core", QUORVEL_FAILURE,
                       answer, answer_len);
  }
}

}  // namespace

extern "C" {

#define QUORVEL_EXPORT(name, generator)                                    \
  int32_t quorvel_##name(const uint8_t* input, size_t input_len,           \
                         uint8_t** answer, size_t* answer_len) {           \
    return run(generator, input, input_len, answer, answer_len);           \
  }

QUORVEL_EXPORT(enum_display, quorvel::enums::enum_display)

#undef QUORVEL_EXPORT

void quorvel_free(uint8_t* answer, size_t /*answer_len*/) { std::free(answer); }

}  // extern "C"

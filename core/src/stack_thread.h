// A thread with a stack of a chosen size: where a parse nested deeper than
// the caller's stack allows runs again. The one platform-specific code of
// the core (POSIX threads, or the C runtime's threads on Windows).
#pragma once

#include <cstddef>

namespace quorvel {

// Runs `body(context)` on a new thread whose stack reserves `stack_size`
// bytes, and waits for it to end; false when no such thread could be
// started. `body` must not throw.
[[gnu::cold]] bool run_on_new_thread(std::size_t stack_size,
                                     void (*body)(void*) noexcept,
                                     void* context);

}  // namespace quorvel

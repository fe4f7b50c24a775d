/*
 * Runs one callback on a newly started thread and blocks until it returns, through _beginthreadex
 * on Windows and pthreads elsewhere. The function and its context travel in a StackThreadStart,
 * which a small entry function unpacks on the new thread.
 */
#include "stack_thread.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <process.h>
#include <windows.h>

#include <climits>
#else
#include <pthread.h>
#endif

#include "optimize.h"

QUORVEL_OPTIMIZE_LIGHTLY_BEGIN
namespace quorvel {

namespace {

// What the new thread runs.
struct StackThreadStart {
  void (*body)(void*) noexcept;
  void* context;
};

#if defined(_WIN32)
unsigned __stdcall stack_thread_main(void* start) {
  auto* s = static_cast<StackThreadStart*>(start);
  s->body(s->context);
  return 0;
}
#else
void* stack_thread_main(void* start) {
  auto* s = static_cast<StackThreadStart*>(start);
  s->body(s->context);
  return nullptr;
}
#endif

}  // namespace

#if defined(_WIN32)
bool run_on_new_thread(std::size_t stack_size, void (*body)(void*) noexcept,
                       void* context) {
  // _beginthreadex takes the size as an unsigned int; a larger one is refused here, as the cast
  // below would cut it down.
  if (stack_size > UINT_MAX) return false;
  StackThreadStart start{body, context};
  uintptr_t handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_size),
                                    stack_thread_main, &start,
                                    STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) return false;
  HANDLE thread = reinterpret_cast<HANDLE>(handle);
  // The new thread reads `start` from this frame, so the frame must outlive it.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return true;
}
#else
bool run_on_new_thread(std::size_t stack_size, void (*body)(void*) noexcept,
                       void* context) {
  StackThreadStart start{body, context};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_t thread;
  // A stack size the attribute rejects skips pthread_create, so `thread` is set, and may be
  // joined, only when `started` is true.
  bool started = pthread_attr_setstacksize(&attr, stack_size) == 0 &&
                 pthread_create(&thread, &attr, stack_thread_main, &start) == 0;
  pthread_attr_destroy(&attr);
  if (started) pthread_join(thread, nullptr);
  return started;
}
#endif

}  // namespace quorvel
QUORVEL_OPTIMIZE_LIGHTLY_END

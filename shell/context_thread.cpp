/*
 * Runs a context-building callback on a new pthread with an 8 MiB stack and blocks until it ends.
 * A Job on the caller's stack carries a pointer to the callback into run_job and the result back
 * out, and pthread_join makes the thread's write visible before the caller reads it.
 */
#include "shell/context_thread.hpp"

#include <cstring>
#include <optional>
#include <string>

#include <pthread.h>

namespace mekado::shell {

namespace {

struct Job {
  const std::function<fw::Result<fw::Context>()>* build;
  std::optional<fw::Result<fw::Context>> answer;
};

extern "C" void* run_job(void* raw) noexcept {
  auto* job = static_cast<Job*>(raw);
  job->answer = (*job->build)();
  return nullptr;
}

}  // namespace

ContextOutcome build_context_on_thread(const std::function<fw::Result<fw::Context>()>& build) {
  constexpr std::size_t stack_size = 8u << 20;
  Job job{&build, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int error = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  if (error == 0) error = pthread_create(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  if (error != 0) {
    return {fw::fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error)),
            ContextError::NoThread};
  }
  pthread_join(thread, nullptr);
  if (!job.answer) return {fw::fail("the context thread ended without a context"), ContextError::BuildFailed};
  // Once the thread has run, the error kind is BuildFailed whatever the answer, because
  // ContextOutcome reads the kind only when the context is absent.
  return {std::move(*job.answer), ContextError::BuildFailed};
}

}  // namespace mekado::shell

#pragma once
// One answer handed from the main thread to a thread that waits for it. The waiter also wakes when the
// last copy of the token is destroyed: a closure that a dead event loop drops can never answer, and the
// waiter must not outlive it by waiting forever.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace mekado::fw {

template <class T>
class Rendezvous : public std::enable_shared_from_this<Rendezvous<T>> {
 public:
  // Travels with the work; its last copy gone means nobody can answer any more.
  std::shared_ptr<void> token() {
    return std::shared_ptr<void>(nullptr, [self = this->shared_from_this()](void*) {
      std::lock_guard lock(self->mutex_);
      self->gone_ = true;
      self->changed_.notify_all();
    });
  }

  void answer(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
    changed_.notify_all();
  }

  // The answer, or nothing when every token went without one.
  std::optional<T> wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return value_.has_value() || gone_; });
    return std::move(value_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<T> value_;
  bool gone_ = false;
};

}  // namespace mekado::fw

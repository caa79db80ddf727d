#pragma once
// One field of a shared record behind its own lock, held only for a copy or a swap. No code path holds
// two of these at once, so they cannot deadlock.
#include <mutex>
#include <utility>

namespace mekado::fw {

template <class T>
class Guarded {
 public:
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // The value, leaving the empty one in its place.
  T take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, T{});
  }
  // `work` runs with the lock held: keep it to a read-modify-write of the value.
  template <class F>
  auto with(F&& work) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(work)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace mekado::fw

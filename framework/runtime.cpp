#include "framework/runtime.hpp"

#include <utility>

namespace mekado::fw {

Runtime::Runtime(unsigned workers) : shared_(std::make_shared<Shared>()) {
  for (unsigned i = 0; i < workers; ++i) {
    // Workers own the shared queue, not the Runtime: a task that blocks for the life of the process
    // (a listener on a socket) must not keep stop() or the process's end waiting.
    std::thread([shared = shared_] { work(*shared); }).detach();
  }
}

Runtime::~Runtime() { stop(); }

bool Runtime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping) return false;
    shared_->queue.push_back(std::move(task));
  }
  shared_->wake.notify_one();
  return true;
}

void Runtime::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    dropped.swap(shared_->queue);
  }
  shared_->wake.notify_all();
}

void Runtime::work(Shared& shared) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(shared.mutex);
      shared.wake.wait(lock, [&] { return shared.stopping || !shared.queue.empty(); });
      if (shared.stopping) return;
      task = std::move(shared.queue.front());
      shared.queue.pop_front();
    }
    task();
  }
}

}  // namespace mekado::fw

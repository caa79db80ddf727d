#pragma once
// The shared asynchronous runtime: a small pool of worker threads, started on first use.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace mekado::fw {

class Runtime {
 public:
  explicit Runtime(unsigned workers);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on a worker, detached. Answers false once the runtime has stopped.
  bool spawn(std::function<void()> task);
  // Stops taking tasks and drops the queued ones. Running tasks finish on their own; idle workers end.
  void stop();

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
  };
  static void work(Shared& shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace mekado::fw

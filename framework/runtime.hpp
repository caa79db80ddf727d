#pragma once
// The shared asynchronous runtime: a small pool of worker threads, started on first use.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mekado::fw {

class Runtime {
 public:
  explicit Runtime(unsigned workers);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on a worker, detached. Answers false once the runtime has stopped.
  bool spawn(std::function<void()> task);
  // Stops taking tasks, drops the queued ones and joins the workers (running tasks finish first).
  void stop();

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace mekado::fw

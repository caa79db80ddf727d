#pragma once
// Hands closures to the main loop from any thread, and drops them once the loop is over.
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

#include <glib.h>

#include "framework/result.hpp"

namespace mekado::fw::gtk {

class PostQueue : public std::enable_shared_from_this<PostQueue> {
 public:
  static std::shared_ptr<PostQueue> create() { return std::shared_ptr<PostQueue>(new PostQueue()); }

  // Queues `work` on the default main context. Before the loop runs it waits there; after close() it is
  // refused and dropped.
  Status post(std::function<void()> work);
  // Refuses new work and frees every closure that has not run. Main thread only.
  void close();

 private:
  PostQueue() = default;
  struct Item;
  static gboolean dispatch(gpointer data) noexcept;
  static void release(gpointer data) noexcept;

  std::mutex mutex_;
  bool closed_ = false;
  // Sources not yet dispatched, so close() can remove them: the default context outlives us.
  std::unordered_set<guint> pending_;
};

}  // namespace mekado::fw::gtk

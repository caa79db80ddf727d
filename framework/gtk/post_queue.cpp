#include "framework/gtk/post_queue.hpp"

#include <utility>
#include <vector>

namespace mekado::fw::gtk {

struct PostQueue::Item {
  std::shared_ptr<PostQueue> queue;
  std::function<void()> work;
};

Status PostQueue::post(std::function<void()> work) {
  auto item = std::make_unique<Item>(Item{shared_from_this(), std::move(work)});
  std::lock_guard lock(mutex_);
  if (closed_) return fail("the event loop has ended");
  // The id goes into pending_ under the same lock that dispatch() takes first, so a source that runs
  // at once still finds its own id.
  guint id = g_idle_add_full(G_PRIORITY_DEFAULT, &PostQueue::dispatch, item.release(), &PostQueue::release);
  pending_.insert(id);
  return {};
}

gboolean PostQueue::dispatch(gpointer data) noexcept {
  auto* item = static_cast<Item*>(data);
  {
    std::lock_guard lock(item->queue->mutex_);
    item->queue->pending_.erase(g_source_get_id(g_main_current_source()));
    if (item->queue->closed_) return G_SOURCE_REMOVE;
  }
  if (item->work) std::exchange(item->work, nullptr)();
  return G_SOURCE_REMOVE;
}

void PostQueue::release(gpointer data) noexcept { std::unique_ptr<Item> owned(static_cast<Item*>(data)); }

void PostQueue::close() {
  std::vector<guint> ids;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ids.assign(pending_.begin(), pending_.end());
    pending_.clear();
  }
  for (guint id : ids) g_source_remove(id);
}

}  // namespace mekado::fw::gtk

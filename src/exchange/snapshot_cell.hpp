// A value shared between threads as an immutable snapshot that writers replace whole. Readers on
// the hot path keep a per-thread reference to the snapshot they saw last and only touch the shared
// state when a writer has published a new one, so reads from many threads never contend.
// All members are safe from any thread; writers are serialized by the cell's mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "common/thread_annotations.hpp"

namespace zenvor {

template <typename T>
class SnapshotCell {
 public:
  using Ptr = std::shared_ptr<const T>;

  explicit SnapshotCell(Ptr initial = nullptr) : id_(next_id()), value_(std::move(initial)) {}
  SnapshotCell(const SnapshotCell&) = delete;
  SnapshotCell& operator=(const SnapshotCell&) = delete;

  // The current snapshot, shared with the caller (null when none is set).
  Ptr load() const {
    MutexLock lock(mutex_);
    return value_;
  }

  // The current snapshot without taking a reference: valid in the calling thread until its next
  // `peek` of this cell. May be null.
  const T* peek() const {
    const std::uint64_t version = version_.load(std::memory_order_acquire);
    auto& seen = local_views();
    for (auto& view : seen) {
      if (view.cell == id_) {
        if (view.version != version) refresh(view);
        return view.value.get();
      }
    }
    // A thread meets a new cell rarely; that is the time to drop the views of cells that are gone.
    std::erase_if(seen, [](const View& view) { return view.alive.expired(); });
    seen.push_back(View{id_, 0, nullptr, alive_});
    refresh(seen.back());
    return seen.back().value.get();
  }

  void store(Ptr next) {
    MutexLock lock(mutex_);
    value_ = std::move(next);
    version_.fetch_add(1, std::memory_order_release);
  }

  // Replaces the snapshot with fn(current) under the writers' lock; fn returns the current pointer
  // to leave it as it is. fn must not block.
  template <typename F>
  void update(F&& fn) {
    MutexLock lock(mutex_);
    Ptr next = fn(value_);
    if (next == value_) return;
    value_ = std::move(next);
    version_.fetch_add(1, std::memory_order_release);
  }

 private:
  struct View {
    std::uint64_t cell;
    std::uint64_t version;
    Ptr value;
    std::weak_ptr<const int> alive;  // expires with the cell
  };

  static std::uint64_t next_id() {
    static std::atomic<std::uint64_t> ids{1};
    return ids.fetch_add(1, std::memory_order_relaxed);
  }

  // Per thread, the snapshots this thread has seen, one per cell. A view of a destroyed cell keeps
  // its last snapshot until the thread next meets a new cell.
  static std::vector<View>& local_views() {
    thread_local std::vector<View> views;
    return views;
  }

  void refresh(View& view) const {
    MutexLock lock(mutex_);
    view.value = value_;
    view.version = version_.load(std::memory_order_relaxed);
  }

  const std::uint64_t id_;
  const std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
  mutable Mutex mutex_;
  // Guarded by mutex_ (writes); version_ is read without it to spot a change.
  Ptr value_ GUARDED_BY(mutex_);
  std::atomic<std::uint64_t> version_{1};
};

}  // namespace zenvor

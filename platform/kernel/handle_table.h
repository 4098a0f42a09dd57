// The handles the layer gives out (windows, GDI objects, wave-in devices, mixers, memory blocks):
// a handle is valid only while it is in its table, so a stale or foreign handle is refused before
// anything behind it is touched. Safe from any thread.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace standin {

struct NoInfo {};

template <typename Handle, typename Info = NoInfo>
class HandleTable {
 public:
  void add(Handle handle, Info info = Info{}) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[handle] = info;
  }
  // False when the handle was not in the table.
  bool remove(Handle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    removals_.fetch_add(1, std::memory_order_relaxed);
    return entries_.erase(handle) != 0;
  }
  bool take(Handle handle, Info& info) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(handle);
    if (found == entries_.end()) return false;
    info = found->second;
    removals_.fetch_add(1, std::memory_order_relaxed);
    entries_.erase(found);
    return true;
  }
  bool contains(Handle handle) const {
    if (!handle) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.count(handle) != 0;
  }
  // Moves with every removal: a handle found live stays live while this has not moved, so a
  // caller on the thread that removes can remember its last check.
  uint64_t removals() const { return removals_.load(std::memory_order_relaxed); }
  std::vector<Handle> handles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Handle> all;
    for (const auto& entry : entries_) all.push_back(entry.first);
    return all;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::atomic<uint64_t> removals_{0};
  std::unordered_map<Handle, Info> entries_;
};

}  // namespace standin

#include "exchange/snapshot_cell.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zenvor {
namespace {

// Each snapshot maps every key to the same value n; a torn or stale-after-newer read would show
// mixed values or a value going backwards.
using Map = std::map<int, long>;

std::shared_ptr<const Map> snapshot(long n) {
  auto m = std::make_shared<Map>();
  for (int k = 0; k < 8; ++k) (*m)[k] = n;
  return m;
}

TEST(SnapshotCellConcurrency, ReadersSeeWholeSnapshotsInOrder) {
  SnapshotCell<Map> cell(snapshot(0));
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 6; ++t) {
    readers.emplace_back([&] {
      long last = 0;
      while (!stop.load()) {
        const Map* m = cell.peek();
        const long n = m->at(0);
        for (const auto& [k, v] : *m) {
          if (v != n) bad.fetch_add(1);
        }
        if (n < last) bad.fetch_add(1);
        last = n;
      }
    });
  }
  for (long n = 1; n <= 3000; ++n) {
    if (n % 2) {
      cell.store(snapshot(n));
    } else {
      cell.update([&](const std::shared_ptr<const Map>&) { return snapshot(n); });
    }
  }
  stop.store(true);
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(cell.peek()->at(3), 3000);
  EXPECT_EQ(cell.load()->at(3), 3000);
}

TEST(SnapshotCell, ViewsOfCellsThatAreGoneAreDropped) {
  auto big = std::make_shared<const Map>(Map{{1, 1}});
  std::weak_ptr<const Map> watch = big;
  {
    SnapshotCell<Map> cell(std::move(big));
    EXPECT_EQ(cell.peek()->at(1), 1);  // this thread now holds the snapshot
  }
  EXPECT_FALSE(watch.expired());
  SnapshotCell<Map> other(snapshot(2));
  other.peek();  // meeting a new cell clears the old view
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace zenvor

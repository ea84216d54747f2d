// Test helpers for the store: a temporary folder, and trade.db opened in one as a store of its own
// for the length of a test (closed and removed afterwards). Use from one test thread at a time.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/clock.hpp"

namespace zenvor {
class Store;
}

namespace zenvor::testing {

// A fresh empty folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Opens "sqlite:///<temp folder>/trade.db" as a store. The store takes its times from `clock`, or
// from the helper's own virtual clock when none is given.
class TempStore {
 public:
  explicit TempStore(const Clock* clock = nullptr);
  ~TempStore();
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;

  std::filesystem::path db_path() const { return dir_.path() / "trade.db"; }
  std::string url() const { return "sqlite:///" + db_path().string(); }
  Store& db() const { return *store_; }
  const std::shared_ptr<Store>& shared() const { return store_; }

  VirtualClock clock{1'700'000'000'000};

 private:
  TempDir dir_;
  std::shared_ptr<Store> store_;
};

}  // namespace zenvor::testing

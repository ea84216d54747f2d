// The working folder of a replay (trade.db and the log files).
#pragma once

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <system_error>

#include "simulate/scenario.hpp"

namespace zenvor {

// The replay's working folder: the given one, which must not hold a trade.db yet, or a temporary
// one removed afterwards.
class WorkDir {
 public:
  explicit WorkDir(const std::filesystem::path& given,
                   const std::function<void(const std::filesystem::path&)>& on_temporary = nullptr) {
    std::error_code ec;
    if (!given.empty()) {
      path_ = given;
      std::filesystem::create_directories(path_, ec);
      if (ec || !std::filesystem::is_directory(path_))
        throw ScenarioError("--db " + given.string() + ": not a folder that can be used");
      // The entries themselves, not what they point to: a dangling link would be written through.
      for (const char* name : {"trade.db", "trade.db-journal", "trade.db-wal", "trade.db-shm"}) {
        const auto status = std::filesystem::symlink_status(path_ / name, ec);
        if (std::filesystem::is_symlink(status))
          throw ScenarioError("--db " + given.string() + ": " + name +
                              " is a symbolic link; give an empty folder");
        if (std::filesystem::exists(status))
          throw ScenarioError("--db " + given.string() + ": already holds a " + name +
                              "; give an empty folder so that no store is mixed up");
      }
      return;
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto candidate = std::filesystem::temp_directory_path(ec) /
                       ("zenvor-simulate-" + std::to_string(random()) + std::to_string(attempt));
      if (!ec && std::filesystem::create_directory(candidate, ec) && !ec) {
        path_ = candidate;
        temporary_ = true;
        if (on_temporary) on_temporary(path_);
        return;
      }
    }
    throw ScenarioError("cannot make a temporary working folder");
  }
  ~WorkDir() {
    if (!temporary_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool temporary_ = false;
};

}  // namespace zenvor

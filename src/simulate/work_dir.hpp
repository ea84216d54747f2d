// The working folder of a replay (trade.db and the log files).
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "simulate/scenario.hpp"

namespace zenvor {

// The replay's working folder: the given one, which must not hold a trade.db yet, or a temporary
// one removed afterwards.
class WorkDir {
 public:
  explicit WorkDir(const std::filesystem::path& given) {
    std::error_code ec;
    if (!given.empty()) {
      path_ = given;
      std::filesystem::create_directories(path_, ec);
      if (ec || !std::filesystem::is_directory(path_))
        throw ScenarioError("--db " + given.string() + ": not a folder that can be used");
      if (std::filesystem::exists(path_ / "trade.db"))
        throw ScenarioError("--db " + given.string() +
                            ": already holds a trade.db; give an empty folder so that no store is mixed up");
      return;
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto candidate = std::filesystem::temp_directory_path(ec) /
                       ("zenvor-simulate-" + std::to_string(random()) + std::to_string(attempt));
      if (!ec && std::filesystem::create_directory(candidate, ec) && !ec) {
        path_ = candidate;
        temporary_ = true;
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

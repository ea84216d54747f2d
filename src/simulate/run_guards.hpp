// What a replay sets up around itself and takes down afterwards: stdout kept free for the report,
// the log files in the working folder, the working folder itself.
#pragma once

#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <streambuf>
#include <string>
#include <system_error>

#include "common/logging.hpp"
#include "simulate/scenario.hpp"

namespace zenvor {

// Discards what the engine prints on stdout while a run goes on, so that stdout carries the report.
class NullBuffer final : public std::streambuf {
 protected:
  int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class QuietStdout {
 public:
  QuietStdout() : saved_(std::cout.rdbuf(&null_)) {}
  ~QuietStdout() { std::cout.rdbuf(saved_); }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  NullBuffer null_;
  std::streambuf* saved_;
};

// The log files of the run go to its working folder, and not to stdout.
class RunLogs {
 public:
  explicit RunLogs(const std::filesystem::path& dir) : saved_dir_(logging::log_dir()) {
    logging::reset();
    logging::set_log_dir(dir);
    logging::set_stdout_mirror(false);
  }
  ~RunLogs() {
    logging::reset();
    logging::set_log_dir(saved_dir_);
    logging::set_stdout_mirror(true);
  }
  RunLogs(const RunLogs&) = delete;
  RunLogs& operator=(const RunLogs&) = delete;

 private:
  std::filesystem::path saved_dir_;
};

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

// What one running program hands its bots, adapters and store instead of process-wide state: the
// folder and mirroring of the log files, the stream diagnostics are printed to, and the serial the
// order tags count from. The program has one; each replay run makes its own, so two runs in one
// process do not share them. Safe from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <spdlog/logger.h>

#include "common/thread_annotations.hpp"

namespace zenvor {

class Environment {
 public:
  // The program's own: log files as the logging settings say (logging::set_log_dir, ...), prints to
  // stdout.
  static const std::shared_ptr<Environment>& standard();

  // Log files "{name}.log" in `log_dir`, mirrored to stdout when `stdout_mirror`; prints go to `out`
  // (null: discarded).
  Environment(std::filesystem::path log_dir, bool stdout_mirror, std::ostream* out);
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // The logger of "{name}.log", created on first use.
  std::shared_ptr<spdlog::logger> file_logger(const std::string& name);
  // Prints `text` whole and flushes it.
  void print(const std::string& text);
  // Strictly increasing, starting from the time: now_ms * 64, or one more than the previous serial
  // when that is larger, so that tags stay unique across restarts.
  std::uint64_t next_order_tag_serial(std::int64_t now_ms);

 private:
  Environment() = default;  // standard()

  // Constant after construction; no folder: the logging settings' registry
  std::optional<std::filesystem::path> log_dir_;
  bool stdout_mirror_ = true;
  std::ostream* out_ = nullptr;
  Mutex mutex_;
  std::map<std::string, std::shared_ptr<spdlog::logger>> loggers_ GUARDED_BY(mutex_);

  std::atomic<std::uint64_t> last_serial_{0};
};

}  // namespace zenvor

#include "common/environment.hpp"

#include <algorithm>
#include <iostream>

#include "common/logging.hpp"

namespace zenvor {

const std::shared_ptr<Environment>& Environment::standard() {
  // Never destroyed: background threads may still log while the process exits.
  static const auto* const env = [] {
    auto* e = new std::shared_ptr<Environment>(new Environment);
    (*e)->out_ = &std::cout;
    return e;
  }();
  return *env;
}

Environment::Environment(std::filesystem::path log_dir, bool stdout_mirror, std::ostream* out)
    : log_dir_(std::move(log_dir)), stdout_mirror_(stdout_mirror), out_(out) {}

std::shared_ptr<spdlog::logger> Environment::file_logger(const std::string& name) {
  if (!log_dir_) return logging::file_logger(name);
  MutexLock lock(mutex_);
  auto& logger = loggers_[name];
  if (!logger) logger = logging::make_file_logger(name, *log_dir_, stdout_mirror_);
  return logger;
}

void Environment::print(const std::string& text) {
  if (!out_) return;
  MutexLock lock(mutex_);
  *out_ << text << std::flush;
}

std::uint64_t Environment::next_order_tag_serial(std::int64_t now_ms) {
  const std::uint64_t from_time = static_cast<std::uint64_t>(std::max<std::int64_t>(now_ms, 0)) * 64;
  std::uint64_t prev = last_serial_.load();
  std::uint64_t next;
  do {
    next = std::max(prev + 1, from_time);
  } while (!last_serial_.compare_exchange_weak(prev, next));
  return next;
}

}  // namespace zenvor

#include "common/logging.hpp"

#include <map>
#include <mutex>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace zenvor::logging {
namespace {

struct Registry {
  std::mutex mutex;
  std::filesystem::path dir;
  bool mirror = true;
  std::map<std::string, std::shared_ptr<spdlog::logger>> loggers;
  std::shared_ptr<spdlog::logger> diagnostics;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void set_log_dir(const std::filesystem::path& dir) {
  std::lock_guard lock(registry().mutex);
  registry().dir = dir;
}

std::filesystem::path log_dir() {
  std::lock_guard lock(registry().mutex);
  return registry().dir;
}

void set_stdout_mirror(bool on) {
  std::lock_guard lock(registry().mutex);
  registry().mirror = on;
}

std::shared_ptr<spdlog::logger> make_file_logger(const std::string& name, const std::filesystem::path& dir,
                                                 bool mirror) {
  std::vector<spdlog::sink_ptr> sinks;
  // Names come from stored records: whatever they hold, the file stays in the log folder.
  std::string file = name;
  for (char& c : file) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  if (file.empty() || file.front() == '.') file = "_" + file;
  const auto path = dir.empty() ? std::filesystem::path(file + ".log") : dir / (file + ".log");
  sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string(), false));
  if (mirror) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  auto logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
  logger->set_pattern(kPattern);
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  return logger;
}

std::shared_ptr<spdlog::logger> file_logger(const std::string& name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.loggers.find(name); it != r.loggers.end()) return it->second;
  auto logger = make_file_logger(name, r.dir, r.mirror);
  r.loggers.emplace(name, logger);
  return logger;
}

std::shared_ptr<spdlog::logger> diagnostics() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (!r.diagnostics) {
    r.diagnostics =
        std::make_shared<spdlog::logger>("diagnostics", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    r.diagnostics->set_pattern("%v");
    r.diagnostics->set_level(spdlog::level::warn);
  }
  return r.diagnostics;
}

void reset() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.loggers.clear();
}

}  // namespace zenvor::logging

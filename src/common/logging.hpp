// Log files "{name}.log" (UTF-8, appended, mirrored to stdout) and the diagnostic log on stderr.
// Safe from any thread; loggers are created once per name and shared.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <spdlog/logger.h>

namespace zenvor::logging {

// Line layout: local "YYYY-MM-DD HH:MM:SS,mmm : message".
inline constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S,%e : %v";

// Folder the log files go to; the working directory unless set (tests point it at a temp folder).
void set_log_dir(const std::filesystem::path& dir);
std::filesystem::path log_dir();

// Whether file loggers also write to stdout (on by default; tests switch it off to keep output short).
void set_stdout_mirror(bool on);

// The logger of "{name}.log", created on first use with threshold info.
std::shared_ptr<spdlog::logger> file_logger(const std::string& name);
// A new logger of "{dir}/{name}.log" (the working directory when `dir` is empty) in the layout above,
// also writing to stdout when `mirror`; nobody else keeps it.
std::shared_ptr<spdlog::logger> make_file_logger(const std::string& name, const std::filesystem::path& dir,
                                                 bool mirror);

// Process-wide diagnostics on stderr, bare messages, threshold warning.
std::shared_ptr<spdlog::logger> diagnostics();

// Forgets every logger, closing its file (tests use it between cases).
void reset();

}  // namespace zenvor::logging

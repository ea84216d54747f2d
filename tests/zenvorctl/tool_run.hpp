// Runs the built zenvorctl as users do and collects its exit code, stdout and stderr.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "temp_store.hpp"

namespace zenvor::testing {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string quoted(const std::filesystem::path& p) {
  return "'" + p.string() + "'";
}

// Runs a shell command line, its stderr kept in `dir`.
inline ToolRun run_shell(const TempDir& dir, const std::string& script) {
  const auto err_file = dir.path() / "stderr.txt";
  const std::string command = "{ " + script + "; } 2>" + quoted(err_file);
  ToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err_file);
  run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

// `args` are already quoted; `env` is prepended to the command line (e.g. "ZENVOR_SECRET=x").
inline ToolRun run_zenvorctl(const TempDir& dir, const std::string& args, const std::string& env = "") {
  return run_shell(dir, env + (env.empty() ? "" : " ") + quoted(ZENVORCTL_PATH) + " " + args);
}

}  // namespace zenvor::testing

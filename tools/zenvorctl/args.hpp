// Command-line parsing shared by the zenvorctl subcommands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace zenvorctl {

// Bad usage: main prints the message and the subcommand's usage line on stderr, exit code 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A failure: main prints the message on stderr, exit code 1.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "--name value" options, "--switch" flags and positional words. Unknown options are usage errors.
class Args {
 public:
  Args(const std::vector<std::string>& words, const std::set<std::string>& options,
       const std::set<std::string>& switches);

  bool has(const std::string& name) const { return values_.count(name) > 0 || flags_.count(name) > 0; }
  bool flag(const std::string& name) const { return flags_.count(name) > 0; }
  std::optional<std::string> get(const std::string& name) const;  // the last one given
  std::vector<std::string> all(const std::string& name) const;    // every one, in order
  std::optional<double> number(const std::string& name) const;    // usage error when not a number
  // A whole number from `min` to `max`; a usage error naming the bounds otherwise.
  std::optional<std::int64_t> whole(const std::string& name, std::int64_t min, std::int64_t max) const;
  const std::vector<std::string>& positional() const { return positional_; }

 private:
  std::map<std::string, std::vector<std::string>> values_;
  std::set<std::string> flags_;
  std::vector<std::string> positional_;
};

double parse_number(const std::string& name, const std::string& text);

// The --candles options: PAIR=FILE, once for each market, or FILE alone for the scenario's only
// market (the key ""). Usage errors for a missing file name, a pair given twice, or several without
// their pairs.
std::map<std::string, std::filesystem::path> candle_files(const Args& args);

// The existing store file that --db names, as an absolute path. A usage error without --db; a
// failure when it is missing, a folder or not a regular file (the store would create a missing file,
// and a FIFO or a device would block the open).
std::filesystem::path store_file(const Args& args);

}  // namespace zenvorctl

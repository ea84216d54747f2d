#include "args.hpp"

#include <charconv>
#include <cmath>

namespace zenvorctl {

Args::Args(const std::vector<std::string>& words, const std::set<std::string>& options,
           const std::set<std::string>& switches) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.rfind("--", 0) != 0 || w.size() == 2) {
      positional_.push_back(w);
      continue;
    }
    std::string name = w.substr(2);
    std::optional<std::string> inline_value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (switches.count(name)) {
      if (inline_value) throw UsageError("--" + name + " takes no value");
      flags_.insert(name);
    } else if (options.count(name)) {
      if (inline_value) {
        values_[name].push_back(*inline_value);
      } else {
        if (i + 1 >= words.size()) throw UsageError("--" + name + " needs a value");
        values_[name].push_back(words[++i]);
      }
    } else {
      throw UsageError("unknown option --" + name);
    }
  }
}

std::optional<std::string> Args::get(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second.back();
}

std::vector<std::string> Args::all(const std::string& name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::vector<std::string>{} : it->second;
}

std::optional<double> Args::number(const std::string& name) const {
  auto v = get(name);
  if (!v) return std::nullopt;
  return parse_number(name, *v);
}

std::optional<std::int64_t> Args::whole(const std::string& name, std::int64_t min, std::int64_t max) const {
  auto v = number(name);
  if (!v) return std::nullopt;
  // Compared as doubles before any conversion: 1e300 must not wrap into the range.
  if (*v != std::floor(*v) || *v < static_cast<double>(min) || *v > static_cast<double>(max)) {
    throw UsageError("--" + name + " must be a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", got '" + *get(name) + "'");
  }
  return static_cast<std::int64_t>(*v);
}

// A plain decimal number: no hexadecimal ("0x10" is not 16), no blanks, no "inf" or "nan".
double parse_number(const std::string& name, const std::string& text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(first, last, value);
  if (text.empty() || ec != std::errc() || end != last || !std::isfinite(value)) {
    throw UsageError("--" + name + " must be a number, got '" + text + "'");
  }
  return value;
}

std::map<std::string, std::filesystem::path> candle_files(const Args& args) {
  std::map<std::string, std::filesystem::path> candles;
  const std::vector<std::string> given = args.all("candles");
  for (const std::string& c : given) {
    std::string pair;
    std::string file = c;
    const auto eq = c.find('=');
    if (eq != std::string::npos && c.substr(0, eq).find('/') != std::string::npos) {
      pair = c.substr(0, eq);
      file = c.substr(eq + 1);
    } else if (given.size() > 1) {
      throw UsageError("with several --candles, write each as PAIR=FILE");
    }
    if (file.empty()) throw UsageError("--candles needs a file name");
    if (!candles.emplace(pair, file).second) throw UsageError("--candles: " + pair + " is given twice");
  }
  return candles;
}

std::filesystem::path store_file(const Args& args) {
  const auto db = args.get("db");
  if (!db || db->empty()) throw UsageError("--db PATH is required");
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(*db, ec);
  if (ec || !std::filesystem::exists(path, ec)) throw Failure("no such file: " + *db);
  if (std::filesystem::is_directory(path, ec))
    throw Failure(path.string() + " is a folder, not a database file");
  if (!std::filesystem::is_regular_file(path, ec)) throw Failure(path.string() + " is not a regular file");
  return path;
}

}  // namespace zenvorctl

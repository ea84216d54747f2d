// The replay report's printer: two-space indented JSON with reals in their shortest round-trip form.
#include <charconv>
#include <cmath>
#include <string>

#include "simulate/runner.hpp"

namespace zenvor {
namespace {

using ojson = nlohmann::ordered_json;

std::string real_text(double v) {
  if (!std::isfinite(v)) return "null";  // JSON has no infinities
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, res.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

void print(const ojson& j, std::string& out, int depth) {
  const std::string pad(static_cast<std::size_t>(depth) * 2, ' ');
  const std::string inner(static_cast<std::size_t>(depth + 1) * 2, ' ');
  if (j.is_object()) {
    if (j.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    bool first = true;
    for (const auto& [key, value] : j.items()) {
      if (!first) out += ",\n";
      first = false;
      out += inner + ojson(key).dump() + ": ";
      print(value, out, depth + 1);
    }
    out += "\n" + pad + "}";
  } else if (j.is_array()) {
    if (j.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    bool first = true;
    for (const auto& value : j) {
      if (!first) out += ",\n";
      first = false;
      out += inner;
      print(value, out, depth + 1);
    }
    out += "\n" + pad + "]";
  } else if (j.is_number_float()) {
    out += real_text(j.get<double>());
  } else {
    out += j.dump();
  }
}

}  // namespace

std::string report_text(const ojson& report) {
  std::string out;
  print(report, out, 0);
  out += "\n";
  return out;
}

}  // namespace zenvor

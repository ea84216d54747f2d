#include "exchange/connectors/common/json_read.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/number_format.hpp"
#include "exchange/client/client_error.hpp"

namespace zenvor::connectors {

Json parse_json(std::string_view body) {
  return Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
}

std::optional<double> read_number(const Json& value) {
  if (value.is_number()) {
    const double d = value.get<double>();
    if (std::isfinite(d)) return d;
    return std::nullopt;
  }
  if (!value.is_string()) return std::nullopt;
  const auto& s = value.get_ref<const std::string&>();
  if (s.empty()) return std::nullopt;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (*first == '+') ++first;
  double d = 0.0;
  const auto [end, ec] = std::from_chars(first, last, d);
  if (end != last || (ec != std::errc() && ec != std::errc::result_out_of_range)) return std::nullopt;
  // A whole number text that is no finite value: shown as 0 it would pass for a real figure.
  if (ec == std::errc::result_out_of_range || !std::isfinite(d))
    throw ClientError(ClientErrorKind::exchange, "malformed answer: not a finite number: " + s.substr(0, 40));
  return d;
}

std::optional<double> number_at(const Json& obj, std::string_view key) {
  static constexpr std::string_view kPriceKeys[] = {"price",          "px",         "avgPx", "avgPrice",
                                                    "avg_deal_price", "fill_price", "last",  "lastPrice",
                                                    "open",           "high",       "low",   "close"};
  const auto value = read_number(member(obj, key));
  if (value && *value < 0.0 &&
      std::find(std::begin(kPriceKeys), std::end(kPriceKeys), key) != std::end(kPriceKeys))
    throw ClientError(ClientErrorKind::exchange,
                      "malformed answer: " + std::string(key) + " below 0: " + shortest_decimal(*value));
  return value;
}

std::optional<std::int64_t> read_int(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return std::nullopt;
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e18) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  if (!value.is_string()) return std::nullopt;
  const auto& s = value.get_ref<const std::string&>();
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

std::string read_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number_float()) return shortest_decimal(value.get<double>());
  return {};
}

const Json& member(const Json& obj, std::string_view key) {
  static const Json kNull;
  if (!obj.is_object()) return kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

ClientError malformed_answer(std::string_view exchange, std::string_view what) {
  return ClientError(ClientErrorKind::exchange,
                     std::string(exchange) + ": malformed answer: " + std::string(what));
}

std::int64_t whole_number(double value, std::string_view exchange) {
  if (!(value > -9.0e15 && value < 9.0e15)) throw malformed_answer(exchange, "number out of range");
  return static_cast<std::int64_t>(value);
}

const Json& data_member(const Json& doc, std::string_view exchange) {
  if (!doc.is_object()) throw malformed_answer(exchange, "answer is not an object");
  const auto it = doc.find("data");
  if (it == doc.end()) throw malformed_answer(exchange, "answer without data");
  return *it;
}

const Json& list_or_malformed(const Json& value, std::string_view what, std::string_view exchange) {
  if (!value.is_array()) throw malformed_answer(exchange, std::string(what) + " is not a list");
  return value;
}

void sort_oldest_first(std::vector<Candle>& candles) {
  std::stable_sort(candles.begin(), candles.end(),
                   [](const Candle& a, const Candle& b) { return a.time_ms < b.time_ms; });
}

std::vector<Candle> candles_from_rows(const Json& rows, std::string_view exchange) {
  auto bad = [&](const char* what) { throw malformed_answer(exchange, what); };
  if (!rows.is_array()) bad("candles are not a list");
  std::vector<Candle> candles;
  candles.reserve(rows.size());
  for (const Json& row : rows) {
    if (!row.is_array() || row.size() < 6) bad("candle row too short");
    auto t = read_int(row[0]);
    auto o = read_number(row[1]), h = read_number(row[2]), l = read_number(row[3]), c = read_number(row[4]),
         v = read_number(row[5]);
    if (!t || !o || !h || !l || !c || !v) bad("candle row with a missing value");
    candles.push_back(Candle{*t, *o, *h, *l, *c, *v});
  }
  sort_oldest_first(candles);
  return candles;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace zenvor::connectors

#include "core/entry_filters.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <exception>
#include <set>
#include <stdexcept>

#include "common/number_format.hpp"
#include "core/indicators.hpp"
#include "core/setting_ranges.hpp"

namespace zenvor {
namespace {

int parse_period(const std::string& text) {
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) {
    throw std::invalid_argument("filter size is not a whole number: " + text);
  }
  if (auto error = check_setting("filter_size", value)) throw std::invalid_argument(*error);
  return value;
}

double parse_threshold(const std::string& text) {
  const auto value = parse_filter_number(text);
  if (!value) throw std::invalid_argument("filter value is not a number: " + text);
  return *value;
}

const std::set<std::string>& timeframes() {
  static const std::set<std::string> kTimeframes{"15m", "30m", "1h", "4h"};
  return kTimeframes;
}

}  // namespace

std::optional<bool> filter_met(const std::optional<std::string>& text, double value, Strategies strategy,
                               double current_price) {
  if (!text) return std::nullopt;
  const auto f = split_filter_fields(*text);
  if (f.size() != 5) return std::nullopt;
  if (f[0] == "rsi") {
    const auto threshold = parse_filter_number(f[4]);
    if (!threshold) return std::nullopt;
    return f[3] == ">" ? value > *threshold : value < *threshold;
  }
  if (f[0] == "ema" || f[0] == "sma")
    return strategy == Strategies::LONG ? value < current_price : value > current_price;
  return std::nullopt;
}

std::string filters_line(const std::array<std::optional<std::string>, 5>& texts,
                         const std::array<double, 5>& values, Strategies strategy, double current_price) {
  std::string line;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto met = filter_met(texts[i], values[i], strategy, current_price);
    if (!met) continue;
    const auto f = split_filter_fields(*texts[i]);
    std::string name = f[0];
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool rsi = f[0] == "rsi";
    const std::string sign = rsi ? f[3] : (strategy == Strategies::LONG ? "<" : ">");
    const double threshold = rsi ? parse_filter_number(f[4]).value_or(0.0) : current_price;
    line += (line.empty() ? "Filters: " : "; ") + name + "(" + f[1] + ", " + f[2] + ") " +
            float_to_str(values[i]) + " " + sign + " " + float_to_str(threshold) +
            (*met ? " met" : " not met");
  }
  return line;
}

std::vector<std::string> split_filter_fields(const std::string& text) {
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == '|') {
      out.emplace_back();
    } else {
      out.back().push_back(c);
    }
  }
  return out;
}

std::optional<double> parse_filter_number(const std::string& field) {
  double value = 0.0;
  const char* end = field.data() + field.size();
  const auto [ptr, ec] = std::from_chars(field.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

FilterResult EntryFilters::check_filter(const std::optional<std::string>& text, Strategies strategy,
                                        double current_price, const CandleSource& candles) {
  if (!text || text->empty()) return {};
  const auto fields = split_filter_fields(*text);
  if (fields.size() != 5) return {};
  const std::string& name = fields[0];
  const std::string& timeframe = fields[2];
  const std::string& comparison = fields[3];
  const double threshold = parse_threshold(fields[4]);
  const int period = parse_period(fields[1]);
  if (!timeframes().count(timeframe)) throw std::invalid_argument("filter timeframe unknown: " + timeframe);

  auto cached = cache_.find(timeframe);
  if (cached == cache_.end()) {
    auto fetched = candles(timeframe);
    if (!fetched) return {};
    cached = cache_.emplace(timeframe, std::move(*fetched)).first;
  }
  const auto& rows = cached->second;
  if (rows.empty()) return {};

  std::vector<double> closes;
  closes.reserve(rows.size());
  for (const auto& c : rows) closes.push_back(c.close);

  std::optional<double> value;
  if (name == "rsi") {
    value = indicators::last(indicators::rsi(closes, period));
  } else if (name == "ema") {
    value = indicators::last(indicators::ema(closes, period));
  } else if (name == "sma") {
    value = indicators::last(indicators::sma(closes, period));
  } else {
    return {};
  }
  // A value that cannot be computed compares false with everything.
  if (!value) return {false, 0.0};
  bool passed = false;
  if (name == "rsi") {
    passed = comparison == ">" ? *value > threshold : *value < threshold;
  } else {
    passed = strategy == Strategies::LONG ? *value < current_price : *value > current_price;
  }
  return {passed, *value};
}

FiltersResult EntryFilters::check_filters(const std::array<std::optional<std::string>, 5>& texts,
                                          Strategies strategy, double current_price,
                                          const CandleSource& candles) {
  cache_.clear();
  FiltersResult result;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    try {
      const FilterResult r = check_filter(texts[i], strategy, current_price, candles);
      result.values[i] = r.value;
      result.met = result.met && r.passed;
    } catch (const std::exception& e) {
      result.met = false;
      result.error = e.what();
      break;
    }
  }
  return result;
}

}  // namespace zenvor

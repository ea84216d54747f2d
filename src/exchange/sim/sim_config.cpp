// Reading a simulated market from a scenario's JSON.
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "exchange/sim/sim_exchange.hpp"

namespace zenvor {
namespace {

using nlohmann::json;

[[noreturn]] void bad(const std::string& field, const std::string& why) {
  throw std::invalid_argument("scenario field \"" + field + "\": " + why);
}

double number_at(const json& j, const std::string& field) {
  if (!j.is_number()) bad(field, "a number is expected");
  return j.get<double>();
}

// A number that cannot be negative: a balance, a fee, a precision, a limit.
double not_negative(const json& j, const std::string& field) {
  const double v = number_at(j, field);
  if (!(v >= 0.0)) bad(field, "must not be negative");
  return v;
}

// A whole number from `lo` to `hi`, checked as a double before any conversion so that 1e300 is refused
// rather than wrapped into the range.
std::int64_t whole_at(const json& j, const std::string& field, std::int64_t lo, std::int64_t hi) {
  const double v = number_at(j, field);
  if (v != std::floor(v)) bad(field, "a whole number is expected");
  if (v < static_cast<double>(lo) || v > static_cast<double>(hi))
    bad(field, "must be from " + std::to_string(lo) + " to " + std::to_string(hi));
  return j.is_number_integer() ? j.get<std::int64_t>() : static_cast<std::int64_t>(v);
}

// Times are milliseconds, from a scenario's start or since 1970; none lies beyond the year 2250.
constexpr std::int64_t kMaxTimeMs = 9'000'000'000'000;

// Optional numbers of a market are figures that cannot be negative, unless the caller checks its own.
std::optional<double> optional_number(const json& obj, const char* key, const std::string& field,
                                      bool checked_by_caller = false) {
  if (!obj.contains(key) || obj.at(key).is_null()) return std::nullopt;
  const std::string at = field + "." + key;
  return checked_by_caller ? number_at(obj.at(key), at) : not_negative(obj.at(key), at);
}

MinMax min_max(const json& obj, const char* key, const std::string& field) {
  MinMax out;
  if (!obj.contains(key) || obj.at(key).is_null()) return out;
  const json& j = obj.at(key);
  if (!j.is_object()) bad(field + "." + key, "an object with min and max is expected");
  out.min = optional_number(j, "min", field + "." + key);
  out.max = optional_number(j, "max", field + "." + key);
  return out;
}

ClientErrorKind fault_kind(const std::string& name, const std::string& field) {
  static const std::map<std::string, ClientErrorKind> kKinds{
      {"network", ClientErrorKind::network},
      {"throttle", ClientErrorKind::throttling},
      {"auth", ClientErrorKind::authentication},
      {"exchange", ClientErrorKind::exchange},
      {"bad_request", ClientErrorKind::bad_request},
      {"invalid_order", ClientErrorKind::invalid_order},
      {"insufficient_funds", ClientErrorKind::insufficient_funds},
  };
  auto it = kKinds.find(name);
  if (it == kKinds.end()) bad(field, "unknown fault kind \"" + name + "\"");
  return it->second;
}

Candle candle_of(const std::vector<double>& v, const std::string& field) {
  if (v.size() != 6) bad(field, "a candle has six numbers: time_ms, open, high, low, close, volume");
  if (!(v[0] >= 0.0 && v[0] <= static_cast<double>(kMaxTimeMs)) || v[0] != std::floor(v[0]))
    bad(field, "the time is a whole number of milliseconds from 0 to " + std::to_string(kMaxTimeMs));
  for (std::size_t i = 1; i < 5; ++i) {
    if (!(v[i] > 0.0) || !std::isfinite(v[i])) bad(field, "prices must be above 0");
  }
  if (!(v[5] >= 0.0) || !std::isfinite(v[5])) bad(field, "the volume must not be negative");
  return Candle{static_cast<std::int64_t>(v[0]), v[1], v[2], v[3], v[4], v[5]};
}

// One line of a candle file, at most kMaxLine characters: a file with no line breaks cannot take
// the memory with it. False at the end of the file.
constexpr std::size_t kMaxLine = 4096;
bool read_line(std::istream& in, std::string& line, const std::string& field, int number) {
  line.clear();
  std::istream::int_type c = 0;
  while ((c = in.get()) != std::istream::traits_type::eof()) {
    if (c == '\n') return true;
    if (line.size() == kMaxLine)
      bad(field,
          "line " + std::to_string(number) + " is longer than " + std::to_string(kMaxLine) + " characters");
    line.push_back(static_cast<char>(c));
  }
  return !line.empty();
}

std::vector<Candle> candles_from_csv(std::istream& in, const std::string& field) {
  std::vector<Candle> out;
  std::string line;
  int number = 0;
  while (read_line(in, line, field, number + 1)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<double> v;
    std::stringstream cells(line);
    std::string cell;
    bool numeric = true;
    while (std::getline(cells, cell, ',')) {
      try {
        std::size_t used = 0;
        v.push_back(std::stod(cell, &used));
      } catch (const std::exception&) {
        numeric = false;
        break;
      }
    }
    if (!numeric) {
      if (out.empty() && number == 1) continue;  // a header line
      bad(field, "line " + std::to_string(number) + " is not six numbers");
    }
    out.push_back(candle_of(v, field + " line " + std::to_string(number)));
  }
  if (out.empty()) bad(field, "no candles");
  return out;
}

std::vector<Candle> candles_of(const json& j, const std::string& field,
                               const std::filesystem::path& base_dir) {
  if (j.is_array()) {
    std::vector<Candle> out;
    for (std::size_t i = 0; i < j.size(); ++i) {
      const std::string at = field + "[" + std::to_string(i) + "]";
      if (!j[i].is_array()) bad(at, "a candle array is expected");
      std::vector<double> v;
      for (const auto& x : j[i]) v.push_back(number_at(x, at));
      out.push_back(candle_of(v, at));
    }
    return out;
  }
  if (!j.is_string()) bad(field, "candle arrays, CSV text or a CSV file name is expected");
  const std::string s = j.get<std::string>();
  if (s.find('\n') != std::string::npos || (!s.empty() && std::isdigit(static_cast<unsigned char>(s[0])))) {
    std::stringstream in(s);
    return candles_from_csv(in, field);
  }
  const std::filesystem::path file = base_dir.empty() ? std::filesystem::path(s) : base_dir / s;
  std::error_code ec;
  if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec))
    bad(field, file.string() + ": not a regular file");
  std::ifstream in(file, std::ios::binary);
  if (!in) bad(field, "cannot read the candle file " + file.string());
  return candles_from_csv(in, field + " (" + file.string() + ")");
}

// The object under `key`, or an empty one; kept alive by the scenario itself.
const json& section(const json& scenario, const char* key) {
  static const json kEmpty = json::object();
  if (!scenario.contains(key) || scenario.at(key).is_null()) return kEmpty;
  const json& j = scenario.at(key);
  if (!j.is_object()) bad(key, "an object is expected");
  return j;
}

SimConfig read_config(const json& scenario, const std::filesystem::path& base_dir);

}  // namespace

SimMarket spot_market(const std::string& base, const std::string& quote, int price_decimals,
                      int amount_decimals, double min_cost, double fee_rate) {
  SimMarket m;
  m.market.symbol = base + "/" + quote;
  m.market.base = base;
  m.market.quote = quote;
  m.market.exchange_symbol = base + quote;
  m.market.precision.price = price_decimals;
  m.market.precision.amount = amount_decimals;
  m.market.limits.cost.min = min_cost;
  m.market.maker = fee_rate;
  m.market.taker = fee_rate;
  return m;
}

SimConfig SimConfig::from_json(const json& scenario, const std::filesystem::path& base_dir) {
  try {
    return read_config(scenario, base_dir);
  } catch (const json::exception& e) {
    // A value of the wrong type somewhere the reader did not check by hand.
    throw std::invalid_argument(std::string("scenario: ") + e.what());
  }
}

namespace {

SimConfig read_config(const json& scenario, const std::filesystem::path& base_dir) {
  if (!scenario.is_object()) throw std::invalid_argument("a scenario is a JSON object");
  SimConfig config;
  if (scenario.contains("exchange")) {
    if (!scenario["exchange"].is_string()) bad("exchange", "an exchange name is expected");
    config.exchange_id = scenario["exchange"].get<std::string>();
  }
  std::optional<PrecisionMode> mode;
  for (const auto& [symbol, m] : section(scenario, "markets").items()) {
    const std::string field = "markets." + symbol;
    if (!m.is_object()) bad(field, "an object is expected");
    if (symbol.find('/') == std::string::npos) bad(field, "a pair is written BASE/QUOTE");
    SimMarket market;
    market.market.symbol = symbol;
    if (m.contains("precision_mode")) {
      const auto pm = precision_mode_from_name(m["precision_mode"].get<std::string>());
      if (!pm) bad(field + ".precision_mode", "decimal_places, significant_digits or tick_size is expected");
      if (mode && *mode != *pm)
        bad(field + ".precision_mode", "every market of one exchange has the same mode");
      mode = pm;
    }
    if (m.contains("precision")) {
      market.market.precision.price = optional_number(m["precision"], "price", field + ".precision");
      market.market.precision.amount = optional_number(m["precision"], "amount", field + ".precision");
    }
    if (m.contains("limits")) {
      const json& l = m["limits"];
      market.market.limits.amount = min_max(l, "amount", field + ".limits");
      market.market.limits.price = min_max(l, "price", field + ".limits");
      market.market.limits.cost = min_max(l, "cost", field + ".limits");
    }
    market.market.maker = optional_number(m, "maker", field);
    market.market.taker = optional_number(m, "taker", field);
    if (m.contains("fee_currency")) {
      market.fee_currency = m["fee_currency"].get<std::string>();
      if (market.fee_currency != "base" && market.fee_currency != "quote") {
        bad(field + ".fee_currency", "\"base\" or \"quote\" is expected");
      }
    }
    market.liquidity = optional_number(m, "liquidity", field, true);
    if (market.liquidity && !(*market.liquidity > 0.0 && std::isfinite(*market.liquidity)))
      bad(field + ".liquidity", "base units per second above 0 are expected");
    config.markets.emplace(symbol, std::move(market));
  }
  if (mode) config.precision_mode = *mode;
  for (const auto& [currency, amount] : section(scenario, "balances").items()) {
    config.balances[currency] = not_negative(amount, "balances." + currency);
  }
  for (const auto& [pair, points] : section(scenario, "prices").items()) {
    const std::string field = "prices." + pair;
    if (!points.is_array()) bad(field, "an array of [time_ms, price] is expected");
    for (const auto& p : points) {
      if (!p.is_array() || p.size() != 2) bad(field, "each point is [time_ms, price]");
      const std::int64_t time_ms = whole_at(p[0], field, 0, kMaxTimeMs);
      const double price = number_at(p[1], field);
      if (!(price > 0.0)) bad(field, "prices must be above 0");
      config.prices[pair].push_back({time_ms, price});
    }
  }
  for (const auto& [pair, candles] : section(scenario, "candles").items()) {
    config.candles[pair] = candles_of(candles, "candles." + pair, base_dir);
  }
  if (scenario.contains("weight_limit_per_minute")) {
    config.weight_limit_per_minute = static_cast<int>(whole_at(
        scenario["weight_limit_per_minute"], "weight_limit_per_minute", 1, std::numeric_limits<int>::max()));
  }
  if (scenario.contains("stream")) {
    if (!scenario["stream"].is_boolean()) bad("stream", "true or false is expected");
    config.stream = scenario["stream"].get<bool>();
  }
  if (scenario.contains("stream_latency_ms")) {
    config.stream_latency_ms = whole_at(scenario["stream_latency_ms"], "stream_latency_ms", 0, kMaxTimeMs);
  }
  const json faults = scenario.value("faults", json::array());
  if (!faults.is_array()) bad("faults", "an array is expected");
  for (std::size_t i = 0; i < faults.size(); ++i) {
    const std::string field = "faults[" + std::to_string(i) + "]";
    const json& f = faults[i];
    if (!f.is_object() || !f.contains("op") || !f.contains("kind")) bad(field, "op and kind are needed");
    SimFault fault;
    fault.op = f["op"].get<std::string>();
    if (!SimConfig::default_weights().count(fault.op))
      bad(field + ".op", "unknown operation \"" + fault.op + "\"");
    fault.kind = fault_kind(f["kind"].get<std::string>(), field + ".kind");
    const auto count = [&](const char* key) {
      return f.contains(key)
                 ? static_cast<int>(whole_at(f[key], field + "." + key, 0, std::numeric_limits<int>::max()))
                 : 0;
    };
    fault.nth = count("nth");
    fault.every = count("every");
    if (fault.nth <= 0 && fault.every <= 0) bad(field, "nth or every is needed");
    fault.after_effect = f.value("after_effect", false);
    fault.message = f.value("message", std::string());
    config.faults.push_back(std::move(fault));
  }
  return config;
}

}  // namespace

}  // namespace zenvor

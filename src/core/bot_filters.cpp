// The bot's entry filters: one check of its five filter texts against the adapter's candles.
#include "core/bot.hpp"
#include "exchange/exchange.hpp"

namespace zenvor {

namespace {
CandleSource candles_of(const std::shared_ptr<Exchange>& ex, const std::string& pair) {
  return [ex, pair](const std::string& timeframe) -> std::optional<std::vector<Candle>> {
    if (!ex) return std::nullopt;
    return ex->ohlcv(pair, timeframe);
  };
}

std::array<std::optional<std::string>, 5> texts_of(const BotSettingsModel& s) {
  return {s.filter1.get(), s.filter2.get(), s.filter3.get(), s.filter4.get(), s.filter5.get()};
}
}  // namespace

bool Bot::check_filters() {
  auto s = bot_settings();
  const FiltersResult r = _filters.check_filters(texts_of(*s), strategy.value_or(Strategies::LONG),
                                                 current_price, candles_of(adapter(), pair));
  Shared<double>* slots[] = {&filter1_value, &filter2_value, &filter3_value, &filter4_value, &filter5_value};
  for (std::size_t i = 0; i < 5; ++i) *slots[i] = r.values[i];
  if (r.error) log_info("Filters check error: " + *r.error, false);
  // The short log says where the filters stand whenever one of them turns (and at the first check).
  std::string met_pattern;
  const auto texts = texts_of(*s);
  for (std::size_t i = 0; i < 5; ++i) {
    const auto met = filter_met(texts[i], r.values[i], strategy.value_or(Strategies::LONG), current_price);
    met_pattern += met ? (*met ? '+' : '-') : ' ';
  }
  if (met_pattern != _last_filters_pattern) {
    _last_filters_pattern = met_pattern;
    const std::string line =
        filters_line(texts, r.values, strategy.value_or(Strategies::LONG), current_price.get());
    if (!line.empty()) log_info(line);
  }
  return r.met;
}

std::pair<bool, double> Bot::check_filter(const std::optional<std::string>& filter) {
  try {
    const FilterResult r = _filters.check_filter(filter, strategy.value_or(Strategies::LONG), current_price,
                                                 candles_of(adapter(), pair));
    return {r.passed, r.value};
  } catch (const std::exception&) {
    return {false, 0.0};
  }
}

}  // namespace zenvor

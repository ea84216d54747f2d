// The profit report: one form post per profitable round to the service named by the setting
// `service_url`. Build a Gateway per report from the bot's worker thread; send_profit never throws,
// never retries, and several Gateways may post at once.
#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>

namespace zenvor {

class Settings;

// One round, as the take-profit accounting books it.
struct ProfitReport {
  double profit = 0.0;        // the round's profit (stake currency for LONG, base for SHORT)
  double profit_total = 0.0;  // the bot's total, this round included
  std::string pair;           // "BTC/USDT"
  std::string strategy;       // "LONG" or "SHORT"
  std::string exchange;       // the adapter's id, "binance"
  // Of the filled take-profit order; a field the exchange did not report stays null and is left out.
  std::optional<double> price;
  std::optional<double> amount;
  std::optional<double> cost;
  std::optional<double> start_price;  // start price of the round's grid
};

struct GatewayOptions {
  std::chrono::milliseconds timeout{10'000};  // the whole post; expiry counts as a failure
  std::ostream* out = nullptr;                // where a failure is printed; standard output when null
};

class Gateway {
 public:
  explicit Gateway(Settings& settings, GatewayOptions options = {});

  // Posts the report when the setting `send_profit` is on, the profit is above 0 and `service_url`
  // is set (otherwise nothing is sent or printed). The answer is not read; a failure prints one line.
  void send_profit(const ProfitReport& report);

 private:
  Settings& settings_;
  GatewayOptions options_;
};

// The number text of the report: the shortest text that reads back to the same double, positional
// with at least one decimal for 0 and magnitudes in [0.0001, 1e16) ("100.0", "0.12345679"), else
// with a signed exponent of two or more digits ("1e-05", "1.5e+16").
std::string report_number(double value);

// The form body, fields in the service's order; profit and profit_total reduced to 8 significant
// digits; null fields left out.
std::string profit_report_body(const std::string& account, const ProfitReport& report);

// The post address for a `service_url`: "https://host[:port]" (a trailing "/" allowed), or
// "http://" for this computer only. None, with the reason in `error`, for anything else.
std::optional<std::string> profit_report_url(const std::string& service_url, std::string& error);

// Posts a form body with TLS peer verification on and no redirects. Empty on success (whatever the
// status), else the failure's message.
std::string post_form(const std::string& url, const std::string& body, std::chrono::milliseconds timeout);

}  // namespace zenvor

#include "gateway/gateway.hpp"

#include <iostream>

#include "settings/settings.hpp"

namespace zenvor {

Gateway::Gateway(Settings& settings, GatewayOptions options) : settings_(settings), options_(options) {}

void Gateway::send_profit(const ProfitReport& report) {
  // Any failure, the store's included, is printed: the report must never disturb the round.
  std::string failure;
  try {
    if (!(report.profit > 0.0) || !settings_.send_profit()) return;
    const std::string service = settings_.service_url();
    if (service.empty()) return;  // no service named: nothing leaves the machine
    std::string error;
    const auto url = profit_report_url(service, error);
    if (!url) {
      failure = error;
    } else {
      failure = post_form(*url, profit_report_body(settings_.account_id(), report), options_.timeout);
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure.empty()) return;
  std::ostream& out = options_.out ? *options_.out : std::cout;
  // One write, so that reports of several bots do not interleave within a line.
  out << ("Profit report not sent: " + failure + "\n") << std::flush;
}

}  // namespace zenvor

#include "gateway/gateway.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "fake_service.hpp"
#include "settings/settings.hpp"
#include "temp_store.hpp"

namespace zenvor {
namespace {

using testing::FakeService;
using testing::SilentPort;

ProfitReport round_report(double profit) {
  ProfitReport r;
  r.profit = profit;
  r.profit_total = 5.5;
  r.pair = "ETH/USDT";
  r.strategy = "SHORT";
  r.exchange = "okx";
  r.price = 2250.0;
  r.amount = 0.01;
  r.cost = 22.5;
  r.start_price = 2300.0;
  return r;
}

class GatewayReport : public ::testing::Test {
 protected:
  // The settings as a start-up would load them with these stored values.
  std::unique_ptr<Settings> settings_with(const std::string& service_url, const std::string& send = "True") {
    if (!service_url.empty()) SettingsModel::save(store.db(), "service_url", service_url);
    SettingsModel::save(store.db(), "send_profit", send);
    return std::make_unique<Settings>(store.shared(), store.db_path().parent_path(), 10);
  }

  std::string send(Settings& settings, const ProfitReport& report,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(300)) {
    std::ostringstream out;
    Gateway(settings, {timeout, &out}).send_profit(report);
    return out.str();
  }

  testing::TempStore store;
};

TEST_F(GatewayReport, PostsTheRoundWithTheInstallationAccount) {
  FakeService service;
  auto settings = settings_with(service.url());
  ProfitReport no_cost = round_report(0.00001);
  no_cost.cost.reset();
  EXPECT_EQ(send(*settings, round_report(0.123456789)), "");
  EXPECT_EQ(send(*settings, no_cost), "");

  const std::string account = settings->account_id();
  const auto got = service.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].path, "/bot-profit");
  EXPECT_EQ(got[0].body, "account=" + account +
                             "&profit=0.12345679&profit_total=5.5&pair=ETH%2FUSDT&strategy=SHORT&exchange=okx"
                             "&price=2250.0&amount=0.01&cost=22.5&start_price=2300.0");
  EXPECT_EQ(got[1].body, "account=" + account +
                             "&profit=1e-05&profit_total=5.5&pair=ETH%2FUSDT&strategy=SHORT&exchange=okx"
                             "&price=2250.0&amount=0.01&start_price=2300.0");
}

TEST_F(GatewayReport, SendsNothingWithoutProfitSwitchOrService) {
  struct Case {
    const char* send_profit;
    double profit;
    bool service_named;
  };
  const Case kCases[] = {
      {"True", 0.0, true},  {"True", -0.5, true}, {"True", std::nan(""), true},
      {"False", 1.0, true}, {"True", 1.0, false},
  };
  for (const auto& c : kCases) {
    FakeService service;
    SettingsModel::save(store.db(), "service_url", "");
    auto settings = settings_with(c.service_named ? service.url() : "", c.send_profit);
    EXPECT_EQ(send(*settings, round_report(c.profit)), "") << c.profit;
    EXPECT_TRUE(service.received().empty()) << c.send_profit << " " << c.profit;
    if (!c.service_named) {
      EXPECT_EQ(settings->get_setting("account_id"), "") << "no id is made while nothing is sent";
    }
  }
}

TEST_F(GatewayReport, AFailedReportCostsOneLine) {
  SilentPort refused(false);
  SilentPort mute(true);
  for (const auto& url : {refused.url(), mute.url(), std::string("http://reports.example.com")}) {
    auto settings = settings_with(url);
    const std::string out = send(*settings, round_report(1.0));
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(out.rfind("Profit report not sent: ", 0), 0u) << out;
  }
}

}  // namespace
}  // namespace zenvor

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "args.hpp"
#include "commands.hpp"

namespace zenvorctl {
namespace {

const Words kExample = {
    "--balance", "1000",       "--price", "100",   "--price-precision", "2", "--amount-precision",
    "3",         "--min-cost", "5",       "--json"};

Words with(Words words, const Words& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

nlohmann::json run_json(const Words& words) {
  std::ostringstream out;
  EXPECT_EQ(run_grid(words, out), 0);
  return nlohmann::json::parse(out.str());
}

// A grid the builder could not lay out: the answer is still printed, and the command fails with its error.
nlohmann::json run_failed_json(const Words& words, const std::string& error) {
  std::ostringstream out;
  try {
    run_grid(words, out);
    ADD_FAILURE() << "no failure for " << ::testing::PrintToString(words);
  } catch (const Failure& e) {
    EXPECT_EQ(e.what(), error);
  }
  return nlohmann::json::parse(out.str());
}

std::vector<double> column(const nlohmann::json& grid, const char* name) {
  std::vector<double> values;
  for (const auto& row : grid["rows"]) values.push_back(row[name].get<double>());
  return values;
}

TEST(CmdGrid, PrintsTheWorkedExample) {
  const nlohmann::json grid = run_json(with(kExample, {"--strategy", "LONG"}));
  EXPECT_EQ(column(grid, "price"),
            (std::vector<double>{99.9, 99.31, 98.32, 96.95, 95.21, 93.12, 90.7, 87.98, 84.99, 81.77, 78.34}));
  EXPECT_EQ(column(grid, "amount"), (std::vector<double>{0.34, 0.401, 0.473, 0.558, 0.658, 0.776, 0.915,
                                                         1.079, 1.273, 1.502, 1.772}));
  EXPECT_EQ(column(grid, "profit_price"), (std::vector<double>{100.4, 100.08, 99.59, 98.91, 98.04, 96.96,
                                                               95.67, 94.17, 92.45, 90.52, 88.37}));
  EXPECT_TRUE(grid["error"].is_null());
  EXPECT_EQ(grid["balance_limit"].get<double>(), 1000.0);
  EXPECT_EQ(grid["rows"][0]["step"].get<int>(), 1);
  EXPECT_EQ(grid["rows"][0]["cost"].get<double>(), 33.966);
  EXPECT_EQ(grid["rows"][0]["sum_cost"].get<double>(), 33.966);
  EXPECT_EQ(grid["total_amount"].get<double>(), 9.747);

  const nlohmann::json short_grid = run_json(with(kExample, {"--strategy", "SHORT"}));
  const std::vector<double> prices = column(short_grid, "price");
  ASSERT_GE(prices.size(), 4u);
  EXPECT_EQ(std::vector<double>(prices.begin(), prices.begin() + 4),
            (std::vector<double>{100.1, 100.71, 101.72, 103.15}));
}

TEST(CmdGrid, FlagsReachTheBuilder) {
  // An absolute limit that fits one level: the build fails and says so.
  nlohmann::json grid = run_failed_json(with(kExample, {"--limit-amount", "6"}), "Calculated rows < 2");
  EXPECT_TRUE(grid["rows"].empty());
  EXPECT_EQ(grid["error"], "Calculated rows < 2");
  EXPECT_EQ(grid["balance_limit"].get<double>(), 6.0);

  grid = run_failed_json(with(kExample, {"--limit-percent", "0.4"}), "STAKE limit < 5");
  EXPECT_EQ(grid["error"], "STAKE limit < 5");
  run_failed_json({"--balance", "0", "--price", "100", "--json"}, "Calculated rows < 2");

  // A maximum price ends the short ladder on it; tick sizes replace the digit counts.
  grid =
      run_json({"--strategy", "SHORT", "--balance", "1000", "--price", "100", "--precision-mode", "tick_size",
                "--price-precision", "0.01", "--amount-precision", "0.001", "--max-price", "101", "--json"});
  EXPECT_EQ(column(grid, "price"), (std::vector<double>{100.1, 100.71, 101.0}));

  // Grid settings: no growth of steps and amounts.
  grid = run_json(with(kExample, {"--first-step", "1", "--order-step", "1", "--step-plus", "0",
                                  "--martingale", "0", "--order-size", "10", "--profit", "1"}));
  const std::vector<double> prices = column(grid, "price");
  ASSERT_GE(prices.size(), 3u);
  EXPECT_EQ(std::vector<double>(prices.begin(), prices.begin() + 3),
            (std::vector<double>{99.0, 98.01, 97.03}));
  EXPECT_EQ(grid["rows"][1]["amount"].get<double>(), grid["rows"][0]["amount"].get<double>());
}

TEST(CmdGrid, StopLossPriceAndTheLossWithEveryLevelFilled) {
  for (const char* strategy : {"LONG", "SHORT"}) {
    SCOPED_TRACE(strategy);
    const nlohmann::json grid = run_json(with(kExample, {"--strategy", strategy, "--stop-loss", "10"}));
    const double amount = grid["total_amount"].get<double>();
    const double cost = grid["total_cost"].get<double>();
    const double average = cost / amount;
    const bool is_long = std::string(strategy) == "LONG";
    const double trigger = is_long ? average * 0.9 : average * 1.1;
    EXPECT_NEAR(grid["stop_loss"]["price"].get<double>(), trigger, 1e-9);
    // Long: the base sold at the trigger brings less quote than it cost; short: the quote received
    // buys back less base than was sold.
    EXPECT_NEAR(grid["stop_loss"]["loss"].get<double>(), is_long ? cost * 0.1 : amount - cost / trigger,
                1e-9);
  }
  EXPECT_FALSE(run_json(kExample).contains("stop_loss"));  // off
  std::ostringstream out;
  ASSERT_EQ(run_grid({"--balance", "1000", "--price", "100", "--stop-loss", "10"}, out), 0);
  EXPECT_NE(out.str().find("stop loss at "), std::string::npos) << out.str();
}

TEST(CmdGrid, TableWithoutJson) {
  std::ostringstream out;
  Words words(kExample.begin(), kExample.end() - 1);
  ASSERT_EQ(run_grid(words, out), 0);
  const std::string text = out.str();
  EXPECT_NE(text.find("profit_price"), std::string::npos);
  EXPECT_NE(text.find("99.31"), std::string::npos);
  EXPECT_NE(text.find("balance limit 1000.0"), std::string::npos);
  EXPECT_EQ(text.find("error"), std::string::npos);
}

TEST(CmdGrid, SettingsOutsideTheFormsRangesAreRefusedByName) {
  struct Case {
    Words more;
    const char* message;
  };
  const Case cases[] = {
      {{"--first-step", "-50"}, "--first-step: First step must be from 0 to 99.99, got -50"},
      {{"--profit", "0"}, "--profit: Profit, % must be from 0.01 to 99.99, got 0"},
      {{"--order-step", "0"}, "--order-step: Order step, % must be from 0.01 to 99.99, got 0"},
      {{"--martingale", "1e300"}, "--martingale: Martingale, % must be from 0 to 99.99, got 1e+300"},
      {{"--limit-percent", "99999999"},
       "--limit-percent: Balance limit, % must be from 0 to 100, got 99999999"},
      {{"--limit-amount", "-1"}, "--limit-amount: Balance limit must be from 0 to 99999999, got -1"},
      {{"--balance", "0x10"}, "--balance must be a number, got '0x10'"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    try {
      run_grid(with(kExample, c.more), out);
      ADD_FAILURE() << "accepted " << ::testing::PrintToString(c.more);
    } catch (const UsageError& e) {
      EXPECT_EQ(e.what(), std::string(c.message));
    }
    EXPECT_TRUE(out.str().empty());
  }
}

TEST(CmdGrid, BadArgumentsAreUsageErrors) {
  const std::vector<Words> cases = {
      {"--price", "100"},                               // no balance
      {"--balance", "1000"},                            // no price
      with(kExample, {"--strategy", "SIDEWAYS"}),       //
      with(kExample, {"--precision-mode", "rounded"}),  //
      with(kExample, {"--limit-percent", "50", "--limit-amount", "10"}),
      with(kExample, {"--price", "0"}),               //
      with(kExample, {"--balance", "-1"}),            //
      with(kExample, {"--martingale", "lots"}),       //
      with(kExample, {"--amount-precision", "2.5"}),  // digits must be whole
      with(kExample, {"--price-precision", "-1"}),    //
      with(kExample, {"--unknown", "1"}),             //
      with(kExample, {"extra"}),                      //
  };
  for (const auto& words : cases) {
    std::ostringstream out;
    EXPECT_THROW(run_grid(words, out), UsageError) << ::testing::PrintToString(words);
    EXPECT_TRUE(out.str().empty());
  }
}

}  // namespace
}  // namespace zenvorctl

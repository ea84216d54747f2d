#include "common/exchange_info.hpp"

#include <set>

#include <gtest/gtest.h>

namespace zenvor {
namespace {

TEST(ExchangeInfo, EveryRowIsFoundByItsIdInTheTablesOrder) {
  std::set<std::string_view> seen;
  ASSERT_EQ(exchange_ids().size(), kExchangeInfo.size());
  for (std::size_t i = 0; i < kExchangeInfo.size(); ++i) {
    const ExchangeInfo& row = kExchangeInfo[i];
    EXPECT_TRUE(seen.insert(row.id).second) << row.id;
    EXPECT_EQ(exchange_info(row.id), &row);
    EXPECT_EQ(exchange_ids()[i], row.id);
    EXPECT_FALSE(row.display_name.empty()) << row.id;
  }
  EXPECT_EQ(exchange_ids(), (std::vector<std::string>{"binance", "okx", "bybit", "gate", "huobi", "kucoin"}));
  for (const char* other : {"paper", "Binance", ""}) EXPECT_EQ(exchange_info(other), nullptr) << other;
}

TEST(ExchangeInfo, PrecisionModeNamesRoundTrip) {
  for (PrecisionMode m :
       {PrecisionMode::decimal_places, PrecisionMode::significant_digits, PrecisionMode::tick_size}) {
    EXPECT_EQ(precision_mode_from_name(to_name(m)), m);
  }
  EXPECT_FALSE(precision_mode_from_name("ticks"));
}

}  // namespace
}  // namespace zenvor

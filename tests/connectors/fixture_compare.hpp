// Comparing our records with the parsed form stored beside each recorded answer: the forms differ,
// the values (id, status, side, price, amount, filled, cost, fee) must agree.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "exchange/client/records.hpp"

namespace zenvor::testkit {

inline double num(const nlohmann::json& v) {
  if (v.is_string()) return std::stod(v.get<std::string>());
  return v.get<double>();
}

inline void expect_near_value(double ours, const nlohmann::json& theirs, const char* field) {
  if (theirs.is_null()) return;
  const double t = num(theirs);
  EXPECT_NEAR(ours, t, 1e-9 * std::max(1.0, std::fabs(t))) << field;
}

inline void expect_order_matches(const Order& ours, const nlohmann::json& exp) {
  EXPECT_EQ(ours.id, exp.at("id").get<std::string>());
  if (exp.contains("clientOrderId") && exp["clientOrderId"].is_string()) {
    EXPECT_EQ(ours.client_order_id, exp["clientOrderId"].get<std::string>());
  }
  if (exp.value("status", nlohmann::json()).is_string()) {
    EXPECT_EQ(to_name(ours.status), exp["status"].get<std::string>());
  }
  if (exp.value("side", nlohmann::json()).is_string()) {
    EXPECT_EQ(ours.side_name(), exp["side"].get<std::string>());
  }
  if (exp.value("type", nlohmann::json()).is_string()) {
    EXPECT_EQ(ours.type_name(), exp["type"].get<std::string>());
  }
  if (exp.contains("price")) {
    if (exp["price"].is_null()) {
      EXPECT_EQ(ours.price, 0.0);
    } else {
      expect_near_value(ours.price, exp["price"], "price");
    }
  }
  if (exp.contains("amount")) expect_near_value(ours.amount, exp["amount"], "amount");
  if (exp.contains("filled")) expect_near_value(ours.filled, exp["filled"], "filled");
  if (exp.contains("cost")) expect_near_value(ours.cost, exp["cost"], "cost");
  if (exp.contains("timestamp") && exp["timestamp"].is_number() && exp["timestamp"].get<double>() > 0) {
    EXPECT_EQ(ours.timestamp_ms, exp["timestamp"].get<std::int64_t>());
  }
  if (exp.contains("fee")) {
    if (exp["fee"].is_null()) {
      EXPECT_FALSE(ours.fee.has_value());
    } else {
      ASSERT_TRUE(ours.fee.has_value());
      EXPECT_EQ(ours.fee->currency, exp["fee"]["currency"].get<std::string>());
      expect_near_value(ours.fee->cost, exp["fee"]["cost"], "fee cost");
    }
  }
}

inline void expect_balances_match(const Balances& ours, const nlohmann::json& exp) {
  for (const auto& [code, entry] : exp.items()) {
    if (!entry.is_object() || !entry.contains("free") || code == "free" || code == "used" || code == "total")
      continue;
    SCOPED_TRACE(code);
    ASSERT_TRUE(ours.count(code));
    const BalanceEntry& b = ours.at(code);
    ASSERT_TRUE(b.free && b.used && b.total);
    expect_near_value(*b.free, entry["free"], "free");
    expect_near_value(*b.used, entry["used"], "used");
    expect_near_value(*b.total, entry["total"], "total");
  }
}

inline void expect_candles_match(const std::vector<Candle>& ours, const nlohmann::json& exp) {
  ASSERT_EQ(ours.size(), exp.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(ours[i].time_ms, exp[i][0].get<std::int64_t>());
    expect_near_value(ours[i].open, exp[i][1], "open");
    expect_near_value(ours[i].high, exp[i][2], "high");
    expect_near_value(ours[i].low, exp[i][3], "low");
    expect_near_value(ours[i].close, exp[i][4], "close");
    expect_near_value(ours[i].volume, exp[i][5], "volume");
  }
}

// The stored parsed market against ours; `decimal_places` when the store gives digits, not steps.
inline void expect_market_matches(const Market& ours, const nlohmann::json& exp, bool decimal_places) {
  EXPECT_EQ(ours.symbol, exp.at("symbol").get<std::string>());
  EXPECT_EQ(ours.exchange_symbol, exp.at("id").get<std::string>());
  EXPECT_EQ(ours.base, exp.at("base").get<std::string>());
  EXPECT_EQ(ours.quote, exp.at("quote").get<std::string>());
  EXPECT_EQ(ours.active, exp.at("active").get<bool>());
  auto step = [&](const nlohmann::json& v) {
    return decimal_places ? std::pow(10.0, -v.get<double>()) : num(v);
  };
  ASSERT_TRUE(ours.precision.amount && ours.precision.price);
  EXPECT_NEAR(*ours.precision.amount, step(exp["precision"]["amount"]), 1e-15);
  EXPECT_NEAR(*ours.precision.price, step(exp["precision"]["price"]), 1e-15);
  const auto& limits = exp["limits"];
  auto check = [](const std::optional<double>& o, const nlohmann::json& v, const char* what) {
    if (!v.is_number()) return;
    ASSERT_TRUE(o.has_value()) << what;
    EXPECT_NEAR(*o, v.get<double>(), 1e-12 * std::max(1.0, v.get<double>())) << what;
  };
  check(ours.limits.amount.min, limits["amount"].value("min", nlohmann::json()), "amount min");
  check(ours.limits.amount.max, limits["amount"].value("max", nlohmann::json()), "amount max");
  check(ours.limits.cost.min, limits["cost"].value("min", nlohmann::json()), "cost min");
  check(ours.limits.cost.max, limits["cost"].value("max", nlohmann::json()), "cost max");
  if (limits.contains("price")) {
    check(ours.limits.price.min, limits["price"].value("min", nlohmann::json()), "price min");
    check(ours.limits.price.max, limits["price"].value("max", nlohmann::json()), "price max");
  }
  check(ours.taker, exp.value("taker", nlohmann::json()), "taker");
}

}  // namespace zenvor::testkit

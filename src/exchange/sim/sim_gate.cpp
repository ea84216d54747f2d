// The gate every client call of the simulated exchange passes: settle, count, weigh, authenticate,
// play the scripted faults.
#include <algorithm>
#include <string>

#include "exchange/sim/sim_state.hpp"

namespace zenvor {
namespace {

std::string fault_message(const SimFault& f) {
  if (!f.message.empty()) return f.message;
  return "simulated " + std::string(to_name(f.kind)) + " failure of " + f.op;
}

bool keys_match(const Credentials& account, const Credentials& who) {
  if (account.api_key.empty()) return true;
  return account.api_key == who.api_key && account.secret == who.secret &&
         (account.password.empty() || account.password == who.password);
}

}  // namespace

const std::map<std::string, int>& SimConfig::default_weights() {
  static const std::map<std::string, int> kWeights{
      {"fetch_orders", 20}, {"open_orders", 6},  {"open_orders_all", 80}, {"closed_orders", 6},
      {"fetch_order", 4},   {"create_order", 1}, {"cancel_order", 1},     {"tickers", 4},
      {"balance", 20},      {"ohlcv", 2},        {"markets", 20},
  };
  return kWeights;
}

const SimFault* SimExchange::gate_locked(const std::string& op, const Credentials* who, std::int64_t now) {
  State& s = *state_;
  s.settle_all(now);
  const std::int64_t n = ++s.counts[op];
  const std::int64_t minute = floor_to(now, 60'000);
  if (minute != s.minute) {
    s.minute = minute;
    s.minute_weight = 0;
  }
  auto w = s.config.weights.find(op);
  const std::int64_t weight = w == s.config.weights.end() ? 1 : w->second;
  if (s.minute_weight + weight > s.config.weight_limit_per_minute) {
    throw ClientError(ClientErrorKind::throttling,
                      "Too many requests; the request weight limit of " +
                          std::to_string(s.config.weight_limit_per_minute) + " per minute is used up",
                      minute + 60'000 - now);
  }
  s.minute_weight += weight;
  s.total_weight += weight;
  s.max_weight = std::max(s.max_weight, s.minute_weight);
  if (who && !keys_match(s.config.account, *who)) {
    throw ClientError(ClientErrorKind::authentication, "Invalid API-key, IP, or permissions for action");
  }
  for (const SimFault& f : s.config.faults) {
    if (f.op != op) continue;
    if (!((f.nth > 0 && f.nth == n) || (f.every > 0 && n % f.every == 0))) continue;
    if (f.after_effect) return &f;
    throw ClientError(f.kind, fault_message(f));
  }
  return nullptr;
}

void raise_late(const SimFault* f) {
  if (f) throw ClientError(f->kind, fault_message(*f));
}

}  // namespace zenvor

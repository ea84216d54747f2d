#include "simulate/round_book.hpp"

#include <algorithm>

namespace zenvor {

void RoundBook::on_event(const Bot& bot, const RoundEvent& e) {
  MutexLock lock(mutex_);
  auto& list = rounds_[bot.id.get()];
  RoundSeen* open = !list.empty() && list.back().open ? &list.back() : nullptr;
  switch (e.kind) {
    case RoundEvent::Kind::started:
      if (e.recovered && !list.empty() && (open || list.back().end == RoundEnd::error)) {
        list.back().open = true;  // the same round, taken up again
        list.back().end.reset();
        return;
      }
      if (open) close(*open, RoundEnd::error, 0.0, false);  // given up without an end of its own
      list.push_back(RoundSeen{});
      list.back().start_price = e.start_price;
      list.back().balance_limit = e.balance_limit;
      list.back().levels = e.levels;
      return;
    case RoundEvent::Kind::fill:
      if (open && e.order && std::none_of(open->fills.begin(), open->fills.end(), [&](const FillSeen& f) {
            return f.id == e.order->id;
          })) {
        open->fills.push_back({e.order->id, e.step, e.order->price, e.amount});
      }
      return;
    case RoundEvent::Kind::take_profit_placed:
      if (open && e.order) {
        open->take_profit = e.order;
        open->take_profits.push_back(*e.order);
      }
      return;
    case RoundEvent::Kind::ended:
      if (open) close(*open, e.end, e.last_profit, e.booked);
      return;
  }
}

std::vector<RoundSeen> RoundBook::rounds(std::int64_t bot_id) const {
  MutexLock lock(mutex_);
  auto it = rounds_.find(bot_id);
  return it == rounds_.end() ? std::vector<RoundSeen>{} : it->second;
}

RoundBook::Position RoundBook::open_position(std::int64_t bot_id) const {
  MutexLock lock(mutex_);
  Position p;
  auto it = rounds_.find(bot_id);
  if (it == rounds_.end() || it->second.empty() || !it->second.back().open) return p;
  for (const FillSeen& f : it->second.back().fills) {
    p.amount += f.amount;
    p.cost += f.amount * f.price;
  }
  return p;
}

std::string RoundBook::end_name(const RoundSeen& r) {
  return r.end ? std::string(to_name(*r.end)) : "running";
}

void RoundBook::close(RoundSeen& r, RoundEnd end, double last_profit, bool booked) {
  r.open = false;
  r.end = end;
  r.last_profit = booked ? last_profit : 0.0;
}

}  // namespace zenvor

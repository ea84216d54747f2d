#include "app/bot_page/price_chart_model.hpp"

#include "core/bot.hpp"

namespace zenvor::app {

namespace {
LevelStyle style_of(const std::optional<Order>& o) {
  if (!o) return LevelStyle::planned;
  if (o->status == OrderStatus::closed || o->filled > 0.0) return LevelStyle::filled;
  return o->status == OrderStatus::open ? LevelStyle::open : LevelStyle::planned;
}
}  // namespace

ChartLines chart_lines(const BotSnapshot& s, FillTimes& seen, std::int64_t now_ms) {
  ChartLines lines;
  if (!s.grid) return lines;
  const GridSnapshot& g = *s.grid;
  const bool first_look = !seen.looked;
  seen.looked = true;
  auto add_fill = [&](const Order& o, bool entry) {
    auto [it, fresh] = seen.at_ms.try_emplace(o.id, now_ms);
    if (fresh && first_look && o.timestamp_ms > 0) it->second = o.timestamp_ms;
    lines.fills.push_back({o.id, it->second, o.price, entry});
  };
  bool any_filled = false;
  for (const RowModel& row : s.rows) {
    const LevelStyle style = style_of(row.order);
    lines.levels.push_back({row.step, row.price, style});
    if (style == LevelStyle::filled) {
      any_filled = true;
      add_fill(*row.order, true);
    }
  }
  const std::optional<Order>& tp = g.take_profit_order;
  if (tp && !g.take_profit_order_id.empty()) {
    lines.take_profit = tp->price;
    if (tp->filled > 0.0) add_fill(*tp, false);
  } else if (g.take_profit_price > 0.0) {
    lines.take_profit = g.take_profit_price;
  }
  if (!any_filled && !tp && g.reload_price > 0.0) lines.reload = g.reload_price;
  if (s.stop_loss_price > 0.0) lines.stop_loss = s.stop_loss_price;
  return lines;
}

}  // namespace zenvor::app

// The risk controls in the round: the stop loss, the trailing take profit and the round timeout at
// every pass, the cooldown and the start price band before a new round, and the round limit after one.
#include <algorithm>
#include <cmath>

#include <spdlog/fmt/fmt.h>

#include "common/clock.hpp"
#include "core/bot.hpp"
#include "core/bot_text.hpp"
#include "core/risk_controls.hpp"
#include "exchange/exchange.hpp"

namespace zenvor {

namespace {

bool booked_end(RoundEnd end) {
  return end == RoundEnd::take_profit || end == RoundEnd::trailing_take_profit ||
         end == RoundEnd::stop_loss || end == RoundEnd::timeout ||
         end == RoundEnd::resumed_take_profit_closed;
}

}  // namespace

bool Bot::take_profit_held_back(const GridModel& g) {
  return bot_settings()->trailing_profit > 0.0 && g.take_profit_order_id.get().empty() &&
         !trailing_limit_due_;
}

std::optional<RoundEnd> Bot::_check_risk(GridModel& g) {
  auto s = bot_settings();
  auto ex = adapter();
  if (!ex) return std::nullopt;
  const Direction dir = direction();
  if (!round_has_fills(g)) {
    stop_loss_trigger = 0.0;
    trailing_exit_price = 0.0;
    return std::nullopt;
  }
  const std::int64_t now = deps_.clock->now_ms();
  if (g.position_at == 0) {
    g.position_at = now;
    Record::commit(db());
  }
  std::optional<RoundEnd> exit;
  if (round_timed_out(s->round_timeout, g.position_at, now)) {
    log_info(fmt::format("Round timeout: the round held a position for {} h. Exit at market",
                         num(s->round_timeout)));
    exit = RoundEnd::timeout;
  }

  const bool trailing = take_profit_held_back(g);
  if (!exit && (s->stop_loss > 0.0 || trailing)) {
    ex->tickers_refresh();
    const double price = ex->get_price(pair);
    if (price > 0.0) {
      current_price = price;
      const double best_before = g.best_price;
      const double trail_before = g.trailing_profit_price;
      if (s->trailing_stop_loss) g.best_price = follow_best(dir, g.best_price, price);
      const double trigger = stop_loss_price(dir, s->stop_loss, average_entry_price(dir, held_position()),
                                             g.best_price, s->trailing_stop_loss);
      stop_loss_trigger = trigger;
      if (stop_loss_hit(dir, trigger, price)) {
        log_info(fmt::format("Stop loss: price {} passed the trigger {}. Exit at market", num(price),
                             num(trigger)));
        exit = RoundEnd::stop_loss;
      } else if (trailing) {
        const TrailingStep step =
            trail_take_profit(dir, s->trailing_profit, g.take_profit_price, trail_before, price);
        g.trailing_profit_price = step.best;
        trailing_exit_price = step.exit_price;
        if (trail_before <= 0.0 && step.best > 0.0) {
          log_info(fmt::format("Trailing take profit: price {} reached the take-profit price {}", num(price),
                               num(g.take_profit_price)));
        }
        if (step.action == TrailingAction::market_exit) {
          log_info(fmt::format("Trailing take profit: price {} fell back to {}. Exit at market", num(price),
                               num(step.exit_price)));
          exit = RoundEnd::trailing_take_profit;
        } else if (step.action == TrailingAction::limit_at_take_profit) {
          log_info(
              fmt::format("Trailing take profit: price {} fell back to the take-profit price", num(price)));
          trailing_limit_due_ = true;
        }
      }
      // Stored when it moves: a restart goes on from the same trigger.
      if (g.best_price != best_before || g.trailing_profit_price != trail_before) Record::commit(db());
    }
  }
  if (!exit) return std::nullopt;

  const std::optional<Order> sold = exit_at_market(g);
  // A trailing take profit is a take profit: its profit is reported like one. A stop loss or a
  // timeout is a forced exit and reports nothing.
  if (sold && exit == RoundEnd::trailing_take_profit) report_profit(*sold, last_profit, g.start_price);
  close_round(g);
  stop_loss_trigger = 0.0;
  trailing_exit_price = 0.0;
  Record::commit(db());
  return exit;
}

bool Bot::wait_start_conditions() {
  auto ex = adapter();
  if (!ex) return true;
  auto s = bot_settings();
  auto waiting = [&] { return state == State::RUNNING; };
  if (auto g = grid.get(); g && g->cooldown_until > deps_.clock->now_ms() && waiting()) {
    cooldown_until_ms = g->cooldown_until.get();
    log_info(
        fmt::format("Cooldown: the next round starts in {} s",
                    num(std::ceil(static_cast<double>(g->cooldown_until - deps_.clock->now_ms()) / 1000.0))));
    while (waiting()) {
      const double left = static_cast<double>(g->cooldown_until - deps_.clock->now_ms()) / 1000.0;
      if (left <= 0.0) break;
      wait(std::min(left, 1.0));
    }
  }
  cooldown_until_ms = 0;
  bool told = false;
  while (waiting() && (s->start_price_min > 0.0 || s->start_price_max > 0.0)) {
    const double min = s->start_price_min;
    const double max = s->start_price_max;
    ex->tickers_refresh();
    const double price = ex->get_price(pair);
    current_price = price;
    if (in_start_band(min, max, price)) break;
    if (!told) {
      wait_start_price = true;
      told = true;
      log_info(fmt::format("Price {} is outside the start band {} - {}. Wait for the price...", num(price),
                           min > 0.0 ? num(min) : std::string("any"),
                           max > 0.0 ? num(max) : std::string("any")));
    }
    for (int i = 0; i < 15 && waiting(); ++i) wait(1.0);
  }
  wait_start_price = false;
  return state != State::STOPPING;
}

void Bot::after_round(RoundEnd end) {
  auto g = books_.grid_record;
  auto s = bot_settings();
  if (!g || !booked_end(end)) return;
  // A round whose exit could not be sold (its position released) ends without a booking.
  if (last_round_booked_) g->booked_rounds = g->booked_rounds + 1;
  if (s->cooldown > 0.0) {
    g->cooldown_until = deps_.clock->now_ms() + static_cast<std::int64_t>(std::llround(s->cooldown * 1000.0));
  }
  Record::commit(db());
  if (state != State::RUNNING) return;
  if (end == RoundEnd::stop_loss && !s->continue_after_stop_loss()) {
    log_info("Stop loss: the bot stops");
    on_stopped_bot();
  } else if (s->max_rounds > 0 && g->booked_rounds >= s->max_rounds) {
    log_info(fmt::format("Round limit reached: {} rounds", g->booked_rounds.get()));
    on_stopped_bot();
  }
}

}  // namespace zenvor

#include "core/round_statistics.hpp"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>

#include "common/clock.hpp"
#include "core/bot_text.hpp"

namespace zenvor {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

std::int64_t day_index(std::int64_t ms) {
  return ms / kDayMs - (ms % kDayMs < 0 ? 1 : 0);
}

void count_round(ProfitSum& sum, const RoundModel& r) {
  sum.profit += r.profit;
  if (traded(r)) ++sum.rounds;
  if (r.profit > 0.0) ++sum.won;
  if (r.profit < 0.0) ++sum.lost;
}

void add_sum(ProfitSum& into, const ProfitSum& from) {
  into.profit += from.profit;
  into.rounds += from.rounds;
  into.won += from.won;
  into.lost += from.lost;
}

// Sums keyed by (key, currency), sorted that way.
using Sums = std::map<std::pair<std::string, std::string>, ProfitSum>;

ProfitSum& sum_at(Sums& sums, const std::string& key, const std::string& currency) {
  auto [it, fresh] = sums.try_emplace({key, currency});
  if (fresh) {
    it->second.key = key;
    it->second.currency = currency;
  }
  return it->second;
}

std::vector<ProfitSum> listed(const Sums& sums) {
  std::vector<ProfitSum> out;
  out.reserve(sums.size());
  for (const auto& [key, sum] : sums) out.push_back(sum);
  return out;
}

}  // namespace

bool traded(const RoundModel& round) {
  return round.bought_amount > 0.0 || round.sold_amount > 0.0;
}

Statistics compute_statistics(const StatsInput& input, const StatsPeriod& period) {
  Statistics out;
  std::unordered_map<std::int64_t, std::size_t> bot_at;
  out.per_bot.reserve(input.bots.size());
  std::vector<const StatsBot*> bots;
  for (const StatsBot& bot : input.bots) bots.push_back(&bot);
  std::sort(bots.begin(), bots.end(), [](const StatsBot* a, const StatsBot* b) { return a->id < b->id; });
  for (const StatsBot* bot : bots) {
    if (!bot_at.emplace(bot->id, out.per_bot.size()).second) continue;  // listed twice: once
    BotFigures f;
    f.bot = *bot;
    f.sum.key = std::to_string(bot->id);
    f.sum.currency = bot->currency();
    out.per_bot.push_back(std::move(f));
  }

  // Per day and bot first (few distinct keys), then rolled up: no text is made per round.
  std::map<std::tuple<std::int64_t, std::size_t>, ProfitSum> by_day_bot;
  std::vector<double> duration_s(out.per_bot.size(), 0.0);
  double all_duration_s = 0.0;
  for (const RoundModel& r : input.rounds) {
    const auto at = bot_at.find(r.bot_id);
    if (at == bot_at.end()) continue;
    BotFigures& f = out.per_bot[at->second];
    const bool running = r.end_at_ms == 0;
    const bool in_period = !running && r.end_at_ms >= period.since_ms && r.end_at_ms < period.until_ms;
    if (!running && !in_period) continue;
    if (r.max_drawdown > f.max_drawdown) {
      f.max_drawdown = r.max_drawdown;
      f.max_drawdown_percent = r.max_drawdown_cost > 0.0 ? r.max_drawdown / r.max_drawdown_cost * 100.0 : 0.0;
    }
    if (running) continue;
    count_round(f.sum, r);
    count_round(by_day_bot[{day_index(r.end_at_ms), at->second}], r);
    if (traded(r)) {
      const double s = static_cast<double>(std::max<std::int64_t>(0, r.end_at_ms - r.start_at_ms)) / 1000.0;
      duration_s[at->second] += s;
      all_duration_s += s;
    }
  }
  for (const OpenPosition& p : input.open) {
    const auto at = bot_at.find(p.bot_id);
    if (at != bot_at.end()) out.per_bot[at->second].open += p.held;
  }

  Sums per_day, per_pair, per_exchange, per_currency, open_capital;
  std::int64_t last_day = 0;
  std::string day_text;
  for (const auto& [key, sum] : by_day_bot) {
    const auto& [day, bot] = key;
    if (day_text.empty() || day != last_day) {
      last_day = day;
      day_text = utc_day(day * kDayMs);
    }
    add_sum(sum_at(per_day, day_text, out.per_bot[bot].sum.currency), sum);
  }
  for (std::size_t i = 0; i < out.per_bot.size(); ++i) {
    BotFigures& f = out.per_bot[i];
    const std::string& currency = f.sum.currency;
    if (f.sum.rounds > 0) f.average_duration_s = duration_s[i] / f.sum.rounds;
    if (f.sum.rounds > 0 || f.sum.profit != 0.0) {
      add_sum(sum_at(per_pair, f.bot.pair(), currency), f.sum);
      add_sum(sum_at(per_exchange, f.bot.exchange, currency), f.sum);
      add_sum(sum_at(per_currency, currency, currency), f.sum);
    }
    if (f.open.cost > 0.0) sum_at(open_capital, currency, currency).profit += f.open.cost;
    out.rounds += f.sum.rounds;
    out.won += f.sum.won;
    out.lost += f.sum.lost;
  }
  if (out.rounds > 0) out.average_duration_s = all_duration_s / out.rounds;
  out.per_day = listed(per_day);
  out.per_pair = listed(per_pair);
  out.per_exchange = listed(per_exchange);
  out.per_currency = listed(per_currency);
  out.open_capital = listed(open_capital);
  return out;
}

Position carried_into(const RoundModel& running, const std::optional<RoundModel>& before) {
  if (running.released_amount > 0.0 || !before) return {};
  return {before->carried_amount, before->carried_cost};
}

Position running_position(const Direction& dir, const PairCurrencies& pair, const Position& carried,
                          const std::vector<LedgerOrder>& rows) {
  std::vector<Position> lots{carried};
  ExitPart out;
  for (const LedgerOrder& row : rows) {
    if (row.handed_over || row.filled <= 0.0) continue;
    const FilledPart part{row.filled, row.cost, row.fee};
    if (row.role == OrderRole::entry || row.role == OrderRole::adopted) {
      lots.push_back(entry_position(dir, pair, part));
    } else {
      out += exit_part(dir, pair, part);
    }
  }
  return book(lots, out).carried;
}

StatsInput load_statistics_input(const History& history, std::int64_t since_ms) {
  StatsInput in;
  if (!history.has_ledger()) return in;
  for (const HistoryBot& b : history.bots()) {
    StatsBot bot;
    bot.id = b.id;
    bot.exchange = b.exchange_name;
    bot.base = b.base_currency;
    bot.quote = b.stake_currency;
    bot.strategy = strategy_from_name(b.strategy).value_or(Strategies::LONG);
    bot.name = bot_name(bot.base, bot.quote, bot.strategy, bot.exchange);
    in.bots.push_back(std::move(bot));
  }
  in.rounds = history.round_figures(since_ms);
  for (const RoundModel& r : in.rounds) {
    if (r.end_at_ms != 0) continue;
    const auto bot =
        std::find_if(in.bots.begin(), in.bots.end(), [&](const StatsBot& b) { return b.id == r.bot_id; });
    if (bot == in.bots.end()) continue;
    const Position held = running_position(Direction(bot->strategy), PairCurrencies{bot->base, bot->quote},
                                           carried_into(r, history.round_before(r.bot_id, r.round)),
                                           history.orders_of_round(r.id));
    if (held.amount > 0.0 || held.cost > 0.0) in.open.push_back({r.bot_id, held});
  }
  return in;
}

}  // namespace zenvor

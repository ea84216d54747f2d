#include "exceptions/exceptions.hpp"
#include "repository/records.hpp"
#include "repository/store.hpp"

namespace zenvor {

namespace detail {
const TableLayout& bots_layout() {
  static const TableLayout layout{"bots",
                                  {{"exchange_name", false},
                                   {"trading_mode", false},
                                   {"base_currency", false},
                                   {"stake_currency", false},
                                   {"strategy", false},
                                   {"state", true},
                                   {"profit", true},
                                   {"last_activity", true}}};
  return layout;
}
}  // namespace detail

namespace {

template <typename E>
DbValue name_or_null(const std::optional<E>& e) {
  return e ? DbValue(std::string(to_name(*e))) : DbValue{};
}

}  // namespace

const TableLayout& BotModel::layout_() const {
  return detail::bots_layout();
}

std::vector<DbValue> BotModel::values_(bool with_plain) const {
  auto plain = [with_plain](DbValue v) { return with_plain ? std::move(v) : DbValue{}; };
  return {plain(exchange_name),
          plain(name_or_null(trading_mode)),
          plain(base_currency),
          plain(stake_currency),
          plain(name_or_null(strategy)),
          std::string(to_name(state.get())),
          profit.get(),
          last_activity.get()};
}

void BotModel::load_(RowReader& row) {
  exchange_name = row.text();
  const auto mode = row.opt_text();
  trading_mode = mode ? trading_mode_from_name(*mode) : std::nullopt;
  base_currency = row.text();
  stake_currency = row.text();
  const auto direction = row.opt_text();
  strategy = direction ? strategy_from_name(*direction) : std::nullopt;
  // A state that is missing or unknown reads as stopped: such a bot is not started on its own.
  const auto stored_state = row.opt_text();
  state = stored_state ? state_from_name(*stored_state).value_or(State::STOPPED) : State::STOPPED;
  profit = row.real();
  last_activity = row.integer();
}

std::shared_ptr<BotSettingsModel> BotModel::settings() {
  std::lock_guard lock(settings_mutex_);
  // A bot without a settings row is asked again next time: the row may be created after the bot.
  const auto db = store();  // the bot's own; none for a bot that was never stored
  if (settings_loaded_ || id == 0 || !db) return settings_;
  auto found = detail::load_records<BotSettingsModel>(*db, detail::bot_settings_layout(),
                                                      "WHERE bot_id = ? ORDER BY id LIMIT 1", {id.get()});
  if (!found.empty()) {
    settings_ = std::move(found.front());
    settings_loaded_ = true;
  }
  return settings_;
}

void BotModel::set_settings(std::shared_ptr<BotSettingsModel> s) {
  std::lock_guard lock(settings_mutex_);
  settings_ = std::move(s);
  settings_loaded_ = true;
}

std::shared_ptr<BotModel> BotModel::get(Store& store, std::int64_t bot_id, const Factory& make) {
  auto found = detail::load_records<BotModel>(store, detail::bots_layout(), "WHERE id = ?", {bot_id}, make);
  return found.empty() ? nullptr : found.front();
}

std::vector<std::shared_ptr<BotModel>> BotModel::get_all(Store& store, const Factory& make) {
  return detail::load_records<BotModel>(store, detail::bots_layout(), "ORDER BY last_activity DESC, id DESC",
                                        {}, make);
}

std::int64_t BotModel::count(Store& store, const std::string& base, const std::string& stake,
                             const std::string& strategy, const std::string& exchange_name) {
  const auto rows = store.query(
      "SELECT count(*) FROM bots WHERE base_currency = ? AND stake_currency = ? AND strategy = ? "
      "AND exchange_name = ?",
      {base, stake, strategy, exchange_name});
  return RowReader(rows.at(0)).integer();
}

void BotModel::updated(Store& store, std::int64_t bot_id, std::int64_t last_activity) {
  store.run("UPDATE bots SET last_activity = ? WHERE id = ?", {last_activity, bot_id});
}

void BotModel::update_state(Store& store, std::int64_t bot_id, const std::string& state) {
  try {
    if (!state_from_name(state)) throw OperationalException("Unknown bot state '" + state + "'");
    store.run("UPDATE bots SET state = ?, last_activity = ? WHERE id = ?", {state, store.now_s(), bot_id});
  } catch (const std::exception& e) {
    store.print(std::string(e.what()) + "\n");
  } catch (...) {
    store.print("Unknown error while storing the state of bot " + std::to_string(bot_id) + "\n");
  }
}

void BotModel::update_profit(Store& store, std::int64_t bot_id, double profit) {
  store.run("UPDATE bots SET profit = ?, last_activity = ? WHERE id = ?", {profit, store.now_s(), bot_id});
}

void BotModel::delete_(Store& store, std::int64_t bot_id) {
  store.run("DELETE FROM bots WHERE id = ?", {bot_id});
}

bool BotModel::create(Store& store, const std::shared_ptr<BotModel>& bot,
                      const std::shared_ptr<BotSettingsModel>& settings, bool unique) {
  RecursiveMutexLock lock(store.mutex());
  const auto owner_before = settings->bot_id.get();
  bool duplicate = false;
  std::int64_t bot_id = 0;
  std::int64_t settings_id = 0;
  try {
    store.write(
        [&](db::Connection& c) {
          if (unique) {
            const auto rows = c.query(
                "SELECT count(*) FROM bots WHERE base_currency = ? AND stake_currency = ? AND strategy = ? "
                "AND exchange_name = ?",
                {bot->base_currency, bot->stake_currency, name_or_null(bot->strategy), bot->exchange_name});
            duplicate = RowReader(rows.at(0)).integer() > 0;
            if (duplicate) return;
          }
          bot_id = store.insert_row(c, *bot);
          settings->bot_id = bot_id;
          settings_id = store.insert_row(c, *settings);
        },
        Store::Report::own);
  } catch (...) {
    settings->bot_id = owner_before;
    throw;
  }
  if (duplicate) return false;
  store.adopt(bot, bot_id);
  store.adopt(settings, settings_id);
  bot->set_settings(settings);
  return true;
}

void BotModel::delete_with_rows(Store& store, std::int64_t bot_id) {
  store.write(
      [bot_id](db::Connection& c) {
        for (const char* sql :
             {"DELETE FROM bots WHERE id = ?", "DELETE FROM bot_settings WHERE bot_id = ?",
              "DELETE FROM grids WHERE bot_id = ?", "DELETE FROM orders WHERE bot_id = ?",
              "DELETE FROM bot_orders WHERE bot_id = ?", "DELETE FROM bot_rounds WHERE bot_id = ?"}) {
          db::Statement(c.handle(), sql).bind({DbValue(bot_id)}).run();
        }
      },
      Store::Report::own);
}

}  // namespace zenvor

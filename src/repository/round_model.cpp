#include "repository/round_model.hpp"

#include "repository/store.hpp"

namespace zenvor {

const char* const RoundModel::kColumns =
    "id, bot_id, round, start_at_ms, end_at_ms, end_reason, bought_amount, bought_cost, sold_amount, "
    "sold_proceeds, fee_base, fee_quote, profit, carried_amount, carried_cost, released_amount, "
    "released_cost, end_price";

RoundModel RoundModel::from_row(const std::vector<DbValue>& values) {
  RowReader r(values);
  RoundModel m;
  m.id = r.integer();
  m.bot_id = r.integer();
  m.round = static_cast<int>(r.integer());
  m.start_at_ms = r.integer();
  m.end_at_ms = r.integer();
  m.end_reason = r.text();
  m.bought_amount = r.real();
  m.bought_cost = r.real();
  m.sold_amount = r.real();
  m.sold_proceeds = r.real();
  m.fee_base = r.real();
  m.fee_quote = r.real();
  m.profit = r.real();
  m.carried_amount = r.real();
  m.carried_cost = r.real();
  m.released_amount = r.real();
  m.released_cost = r.real();
  m.end_price = r.real();
  return m;
}

namespace {

std::optional<RoundModel> select_one(Store& store, const std::string& tail,
                                     const std::vector<DbValue>& args) {
  const auto rows =
      store.query(std::string("SELECT ") + RoundModel::kColumns + " FROM bot_rounds " + tail, args);
  if (rows.empty()) return std::nullopt;
  return RoundModel::from_row(rows.front());
}

std::vector<DbValue> figures(const RoundModel& m) {
  std::vector<DbValue> out;
  out.reserve(16);
  out.emplace_back(m.end_at_ms);
  out.emplace_back(m.end_reason);
  for (double v :
       {m.bought_amount, m.bought_cost, m.sold_amount, m.sold_proceeds, m.fee_base, m.fee_quote, m.profit,
        m.carried_amount, m.carried_cost, m.released_amount, m.released_cost, m.end_price}) {
    out.emplace_back(v);
  }
  return out;
}
}  // namespace

void RoundModel::insert(Store& store, RoundModel& row) {
  RecursiveMutexLock lock(store.mutex());
  const auto previous = last(store, row.bot_id);
  row.round = previous ? previous->round + 1 : 1;
  std::vector<DbValue> args{row.bot_id, std::int64_t{row.round}, row.start_at_ms};
  for (DbValue& v : figures(row)) args.push_back(std::move(v));
  store.write(
      [&](db::Connection& c) {
        db::Statement(c.handle(),
                      "INSERT INTO bot_rounds (bot_id, round, start_at_ms, end_at_ms, end_reason, "
                      "bought_amount, bought_cost, sold_amount, sold_proceeds, fee_base, fee_quote, profit, "
                      "carried_amount, carried_cost, released_amount, released_cost, end_price) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bind(args)
            .run();
        row.id = c.last_insert_rowid();
      },
      Store::Report::own);
}

void RoundModel::update(Store& store, const RoundModel& row) {
  std::vector<DbValue> args = figures(row);
  args.push_back(row.start_at_ms);
  args.push_back(row.id);
  store.run(
      "UPDATE bot_rounds SET end_at_ms = ?, end_reason = ?, bought_amount = ?, bought_cost = ?, "
      "sold_amount = ?, sold_proceeds = ?, fee_base = ?, fee_quote = ?, profit = ?, carried_amount = ?, "
      "carried_cost = ?, released_amount = ?, released_cost = ?, end_price = ?, start_at_ms = ? WHERE id = ?",
      args);
}

std::vector<RoundModel> RoundModel::of_bot(Store& store, std::int64_t bot_id) {
  std::vector<RoundModel> out;
  for (const auto& row :
       store.query(std::string("SELECT ") + kColumns + " FROM bot_rounds WHERE bot_id = ? ORDER BY round, id",
                   {bot_id})) {
    out.push_back(from_row(row));
  }
  return out;
}

std::optional<RoundModel> RoundModel::get(Store& store, std::int64_t id) {
  return select_one(store, "WHERE id = ?", {id});
}

std::optional<RoundModel> RoundModel::last(Store& store, std::int64_t bot_id) {
  return select_one(store, "WHERE bot_id = ? ORDER BY round DESC, id DESC LIMIT 1", {bot_id});
}

std::optional<RoundModel> RoundModel::before(Store& store, std::int64_t bot_id, int round) {
  return select_one(store, "WHERE bot_id = ? AND round < ? ORDER BY round DESC, id DESC LIMIT 1",
                    {bot_id, std::int64_t{round}});
}

}  // namespace zenvor

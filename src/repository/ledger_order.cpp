#include "repository/ledger_order.hpp"

#include <array>
#include <utility>

#include "repository/store.hpp"

namespace zenvor {

namespace {
constexpr std::array<std::pair<OrderRole, std::string_view>, 4> kRoleNames{{
    {OrderRole::entry, "entry"},
    {OrderRole::take_profit, "take_profit"},
    {OrderRole::exit, "exit"},
    {OrderRole::adopted, "adopted"},
}};

constexpr std::array<std::pair<LedgerStatus, std::string_view>, 5> kStatusNames{{
    {LedgerStatus::pending, "pending"},
    {LedgerStatus::open, "open"},
    {LedgerStatus::closed, "closed"},
    {LedgerStatus::canceled, "canceled"},
    {LedgerStatus::failed, "failed"},
}};

DbValue text_or_null(const std::optional<Fee>& fee) {
  if (!fee) return std::monostate{};
  return fee->currency;
}

}  // namespace

const char* const LedgerOrder::kColumns =
    "id, bot_id, round_id, role, step, pair, side, type, price, amount, filled, cost, fee_currency, "
    "fee_cost, status, client_order_id, exchange_id, handed_over, created_at_ms, updated_at_ms";

LedgerOrder LedgerOrder::from_row(const std::vector<DbValue>& values) {
  RowReader r(values);
  LedgerOrder o;
  o.id = r.integer();
  o.bot_id = r.integer();
  o.round_id = r.integer();
  o.role = order_role_from_name(r.text()).value_or(OrderRole::entry);
  o.step = static_cast<int>(r.integer());
  o.pair = r.text();
  o.side = r.text();
  o.type = r.text();
  o.price = r.real();
  o.amount = r.real();
  o.filled = r.real();
  o.cost = r.real();
  const std::optional<std::string> fee_currency = r.opt_text();
  const double fee_cost = r.real();
  if (fee_currency) o.fee = Fee{*fee_currency, fee_cost};
  // A word this program never writes is read as pending, so the bot asks the exchange again.
  o.status = ledger_status_from_name(r.text()).value_or(LedgerStatus::pending);
  o.client_order_id = r.text();
  o.exchange_id = r.text();
  o.handed_over = r.integer() != 0;
  o.created_at_ms = r.integer();
  o.updated_at_ms = r.integer();
  return o;
}

namespace {

std::vector<LedgerOrder> select(Store& store, const std::string& tail, const std::vector<DbValue>& args) {
  std::vector<LedgerOrder> out;
  for (const auto& row :
       store.query(std::string("SELECT ") + LedgerOrder::kColumns + " FROM bot_orders " + tail, args)) {
    out.push_back(LedgerOrder::from_row(row));
  }
  return out;
}
}  // namespace

std::string_view to_name(OrderRole role) {
  for (const auto& [r, name] : kRoleNames) {
    if (r == role) return name;
  }
  return "";
}

std::optional<OrderRole> order_role_from_name(std::string_view name) {
  for (const auto& [r, n] : kRoleNames) {
    if (n == name) return r;
  }
  return std::nullopt;
}

std::string_view to_name(LedgerStatus status) {
  for (const auto& [s, name] : kStatusNames) {
    if (s == status) return name;
  }
  return "";
}

std::optional<LedgerStatus> ledger_status_from_name(std::string_view name) {
  for (const auto& [s, n] : kStatusNames) {
    if (n == name) return s;
  }
  return std::nullopt;
}

LedgerStatus ledger_status(OrderStatus status) {
  switch (status) {
    case OrderStatus::open:
      return LedgerStatus::open;
    case OrderStatus::closed:
      return LedgerStatus::closed;
    case OrderStatus::canceled:
      return LedgerStatus::canceled;
  }
  return LedgerStatus::pending;
}

bool LedgerOrder::final() const {
  return status == LedgerStatus::closed || status == LedgerStatus::canceled || status == LedgerStatus::failed;
}

bool LedgerOrder::take(const Order& order) {
  // An order that closed with no fill figure (some answers give only the status) filled whole.
  const double order_filled =
      order.status == OrderStatus::closed && order.filled == 0.0 ? order.amount : order.filled;
  const bool changed = exchange_id != order.id || status != ledger_status(order.status) ||
                       filled != order_filled || cost != order.cost || fee != order.fee;
  exchange_id = order.id;
  status = ledger_status(order.status);
  filled = order_filled;
  cost = order.cost;
  fee = order.fee;
  return changed;
}

void LedgerOrder::insert(Store& store, LedgerOrder& row) {
  RecursiveMutexLock lock(store.mutex());
  store.write(
      [&](db::Connection& c) {
        db::Statement(
            c.handle(),
            "INSERT INTO bot_orders (bot_id, round_id, role, step, pair, side, type, price, amount, "
            "filled, cost, fee_currency, fee_cost, status, client_order_id, exchange_id, "
            "handed_over, created_at_ms, updated_at_ms) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bind({row.bot_id, row.round_id, std::string(to_name(row.role)), std::int64_t{row.step}, row.pair,
                   row.side, row.type, row.price, row.amount, row.filled, row.cost, text_or_null(row.fee),
                   row.fee ? row.fee->cost : 0.0, std::string(to_name(row.status)), row.client_order_id,
                   row.exchange_id, std::int64_t{row.handed_over ? 1 : 0}, row.created_at_ms,
                   row.updated_at_ms})
            .run();
        row.id = c.last_insert_rowid();
      },
      Store::Report::own);
}

void LedgerOrder::update(Store& store, const LedgerOrder& row) {
  store.run(
      "UPDATE bot_orders SET exchange_id = ?, status = ?, filled = ?, cost = ?, fee_currency = ?, "
      "fee_cost = ?, handed_over = ?, updated_at_ms = ? WHERE id = ?",
      {row.exchange_id, std::string(to_name(row.status)), row.filled, row.cost, text_or_null(row.fee),
       row.fee ? row.fee->cost : 0.0, std::int64_t{row.handed_over ? 1 : 0}, row.updated_at_ms, row.id});
}

std::vector<LedgerOrder> LedgerOrder::of_round(Store& store, std::int64_t round_id) {
  return select(store, "WHERE round_id = ? ORDER BY id", {round_id});
}

std::vector<LedgerOrder> LedgerOrder::of_bot(Store& store, std::int64_t bot_id) {
  return select(store, "WHERE bot_id = ? ORDER BY id", {bot_id});
}

std::vector<LedgerOrder> LedgerOrder::unfinished(Store& store, std::int64_t bot_id) {
  return select(store,
                "WHERE bot_id = ? AND handed_over = 0 AND status NOT IN ('closed', 'canceled', 'failed') "
                "ORDER BY id",
                {bot_id});
}

std::vector<LedgerOrder> LedgerOrder::handed_over_rows(Store& store, std::int64_t bot_id) {
  return select(store, "WHERE bot_id = ? AND handed_over = 1 ORDER BY id", {bot_id});
}

}  // namespace zenvor

// Table `bot_orders`, the ledger: every order a bot places (or adopts), written before it is sent and
// brought up to date by every look at the exchange, so that what a bot holds never rests on a guess.
// Every operation writes or reads at once, in its own transaction; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/order.hpp"
#include "repository/columns.hpp"

namespace zenvor {

class Store;

// What an order is to its bot's round.
enum class OrderRole { entry, take_profit, exit, adopted };
std::string_view to_name(OrderRole role);  // "entry", "take_profit", "exit", "adopted"
std::optional<OrderRole> order_role_from_name(std::string_view name);

// A ledger row's status: the exchange's once it knows the order; before that pending (written, not
// yet answered) or failed (the exchange refused it, or it never reached the exchange).
enum class LedgerStatus { pending, open, closed, canceled, failed };
std::string_view to_name(LedgerStatus status);  // "pending", "open", "closed", "canceled", "failed"
std::optional<LedgerStatus> ledger_status_from_name(std::string_view name);
LedgerStatus ledger_status(OrderStatus status);

struct LedgerOrder {
  std::int64_t id = 0;  // 0 until inserted
  std::int64_t bot_id = 0;
  std::int64_t round_id = 0;  // bot_rounds.id
  OrderRole role = OrderRole::entry;
  int step = 0;  // the entry's level; 0 for other roles and adopted orders
  std::string pair;
  std::string side;
  std::string type;
  double price = 0.0;
  double amount = 0.0;
  double filled = 0.0;
  double cost = 0.0;  // quote value of the filled part
  std::optional<Fee> fee;
  LedgerStatus status = LedgerStatus::pending;
  std::string client_order_id;
  std::string exchange_id;   // empty until the exchange answered
  bool handed_over = false;  // left to the user by a forced stop: no longer the bot's
  std::int64_t created_at_ms = 0;
  std::int64_t updated_at_ms = 0;

  // Closed, canceled or failed: the exchange will not change it any more.
  bool final() const;
  // Takes the exchange's view of the order; true when anything the books read changed.
  bool take(const Order& order);

  // Inserts the row and sets its id.
  static void insert(Store& store, LedgerOrder& row);
  // Writes the row's exchange-side fields (id, status, fill, fee, hand-over, time).
  static void update(Store& store, const LedgerOrder& row);
  static std::vector<LedgerOrder> of_round(Store& store, std::int64_t round_id);
  static std::vector<LedgerOrder> of_bot(Store& store, std::int64_t bot_id);  // oldest first
  // The bot's rows that are not final and not handed over, oldest first.
  static std::vector<LedgerOrder> unfinished(Store& store, std::int64_t bot_id);
  // The bot's rows handed over to the user that were still open then, oldest first.
  static std::vector<LedgerOrder> handed_over_rows(Store& store, std::int64_t bot_id);

  // The columns a full row is selected with, in the order `from_row` reads them.
  static const char* const kColumns;
  static LedgerOrder from_row(const std::vector<DbValue>& values);
};

}  // namespace zenvor

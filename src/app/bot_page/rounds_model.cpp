#include "app/bot_page/rounds_model.hpp"

#include <algorithm>
#include <exception>
#include <iostream>

#include <QDateTime>

#include "common/number_format.hpp"
#include "repository/history_format.hpp"

namespace zenvor::app {
namespace {

QString num(double v) {
  return QString::fromStdString(float_to_str(v));
}

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

// "0.5 BTC" parts joined; "-" when every amount is zero.
QString amounts(std::initializer_list<std::pair<double, const std::string*>> parts) {
  QStringList out;
  for (const auto& [value, currency] : parts) {
    if (value != 0.0) out << num(value) + " " + qs(*currency);
  }
  return out.isEmpty() ? QString("-") : out.join(" + ");
}

QString role_text(OrderRole role) {
  switch (role) {
    case OrderRole::entry:
      return "Entry";
    case OrderRole::take_profit:
      return "Take profit";
    case OrderRole::exit:
      return "Exit";
    case OrderRole::adopted:
      return "Adopted";
  }
  return {};
}

}  // namespace

QString local_time(std::int64_t ms) {
  if (ms == 0) return "-";
  return QDateTime::fromMSecsSinceEpoch(ms).toString("yyyy-MM-dd HH:mm:ss");
}

QString duration_text(std::int64_t ms) {
  const std::int64_t s = std::max<std::int64_t>(ms, 0) / 1000;
  auto two = [](std::int64_t v) { return QString("%1").arg(v, 2, 10, QChar('0')); };
  if (s < 60) return QString("%1s").arg(s);
  if (s < 3600) return QString("%1m %2s").arg(s / 60).arg(two(s % 60));
  if (s < 86400) return QString("%1h %2m").arg(s / 3600).arg(two(s % 3600 / 60));
  return QString("%1d %2h").arg(s / 86400).arg(two(s % 86400 / 3600));
}

// --- Rounds -------------------------------------------------------------------------------------

RoundsModel::RoundsModel(History history, HistoryBot bot, QObject* parent)
    : QAbstractTableModel(parent), history_(std::move(history)), bot_(std::move(bot)) {
  const QString base = qs(bot_.base_currency), stake = qs(bot_.stake_currency);
  const QString profit = qs(profit_currency(bot_));
  // A short bot sells first and buys back: what it bought is the base it returned.
  headers_ = {"Round",
              "Start",
              "End",
              "Duration",
              "Levels filled",
              "Bought " + base,
              "Cost " + stake,
              "Proceeds " + stake,
              "Fees",
              "Profit " + profit,
              is_short(bot_) ? "Profit in " + stake + " at end price" : "Profit " + stake,
              "Ended",
              "Carried"};
}

void RoundsModel::reload() {
  beginResetModel();
  rows_.clear();
  total_ = 0;
  newest_end_ms_ = 0;
  try {
    total_ = history_.count_rounds(filter());
    rows_ = history_.rounds(filter(), kPageRows, 0);
    if (!rows_.empty()) newest_end_ms_ = rows_.front().round.end_at_ms;
  } catch (const std::exception& e) {
    // A store that cannot be read shows no rounds; the window goes on.
    std::cout << "Rounds error:" << e.what() << std::endl;
  }
  endResetModel();
}

bool RoundsModel::stale() const {
  try {
    if (history_.count_rounds(filter()) != total_) return true;
    const auto newest = history_.rounds(filter(), 1, 0);
    return !newest.empty() && (rows_.empty() || newest.front().round.id != rows_.front().round.id ||
                               newest.front().round.end_at_ms != newest_end_ms_);
  } catch (const std::exception&) {
    return false;
  }
}

int RoundsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RoundsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

bool RoundsModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && static_cast<std::int64_t>(rows_.size()) < total_;
}

void RoundsModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  std::vector<HistoryRound> more;
  try {
    more = history_.rounds(filter(), kPageRows, static_cast<std::int64_t>(rows_.size()));
  } catch (const std::exception& e) {
    std::cout << "Rounds error:" << e.what() << std::endl;
  }
  if (more.empty()) {
    total_ = static_cast<std::int64_t>(rows_.size());  // fewer than counted: stop asking
    return;
  }
  const int first = static_cast<int>(rows_.size());
  beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  endInsertRows();
}

QString RoundsModel::text(const HistoryRound& h, int column) const {
  const RoundModel& r = h.round;
  const bool ended = r.end_at_ms != 0;
  const bool short_bot = is_short(bot_);
  const std::string& held = short_bot ? bot_.stake_currency : bot_.base_currency;
  const std::string& budget = short_bot ? bot_.base_currency : bot_.stake_currency;
  switch (column) {
    case kRound:
      return QString::number(r.round);
    case kStart:
      return local_time(r.start_at_ms);
    case kEnd:
      return ended ? local_time(r.end_at_ms) : QString("-");
    case kDuration:
      return ended ? duration_text(r.end_at_ms - r.start_at_ms) : QString("-");
    case kLevels:
      return QString::number(h.levels_filled);
    case kBought:
      return ended ? num(r.bought_amount) : QString("-");
    case kCost:
      return ended ? num(r.bought_cost) : QString("-");
    case kProceeds:
      return ended ? num(r.sold_proceeds) : QString("-");
    case kFees:
      return ended ? amounts({{r.fee_base, &bot_.base_currency}, {r.fee_quote, &bot_.stake_currency}})
                   : QString("-");
    case kProfit:
      return ended ? num(r.profit) : QString("-");
    case kProfitQuote:
      return ended ? num(profit_in_quote(bot_, r)) : QString("-");
    case kEnded:
      return qs(end_reason_text(ended ? r.end_reason : std::string()));
    case kCarried:
      if (!ended || r.carried_amount == 0.0) return "-";
      return QString("%1 %2 for %3 %4").arg(num(r.carried_amount), qs(held), num(r.carried_cost), qs(budget));
    default:
      return {};
  }
}

QVariant RoundsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const HistoryRound& h = rows_[static_cast<std::size_t>(index.row())];
  if (role == Qt::DisplayRole) return text(h, index.column());
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  if (role == Qt::ToolTipRole) {
    const RoundModel& r = h.round;
    if (index.column() == kProfitQuote && is_short(bot_) && r.end_at_ms != 0)
      return QString("%1 %2 at the end price %3")
          .arg(num(r.profit), qs(bot_.base_currency), num(r.end_price));
    if (index.column() == kCarried && r.released_amount != 0.0)
      return QString("Released without selling: %1 for %2").arg(num(r.released_amount), num(r.released_cost));
  }
  return {};
}

QVariant RoundsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= headers_.size())
    return {};
  return headers_[section];
}

// --- Orders -------------------------------------------------------------------------------------

RoundOrdersModel::RoundOrdersModel(QObject* parent) : QAbstractTableModel(parent) {}

void RoundOrdersModel::set_orders(std::vector<LedgerOrder> orders) {
  beginResetModel();
  orders_ = std::move(orders);
  endResetModel();
}

int RoundOrdersModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(orders_.size());
}

int RoundOrdersModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant RoundOrdersModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(orders_.size())) return {};
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  if (role != Qt::DisplayRole) return {};
  const LedgerOrder& o = orders_[static_cast<std::size_t>(index.row())];
  switch (index.column()) {
    case kRole:
      return o.role == OrderRole::entry ? QString("Entry %1").arg(o.step) : role_text(o.role);
    case kSide:
      return qs(o.side);
    case kPrice:
      return num(o.price);
    case kAmount:
      return num(o.amount);
    case kFilled:
      return num(o.filled);
    case kCost:
      return num(o.cost);
    case kFee:
      return o.fee ? num(o.fee->cost) + " " + qs(o.fee->currency) : QString("-");
    case kStatus: {
      const QString status = qs(std::string(to_name(o.status)));
      return o.handed_over ? status + " (left to the user)" : status;
    }
    case kPlaced:
      return local_time(o.created_at_ms);
    case kUpdated:
      return local_time(o.updated_at_ms);
    default:
      return {};
  }
}

QVariant RoundOrdersModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const QStringList kHeaders{"Role", "Side", "Price",  "Amount", "Filled",
                                    "Cost", "Fee",  "Status", "Placed", "Updated"};
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kHeaders.size())
    return {};
  return kHeaders[section];
}

}  // namespace zenvor::app

// The table models of the Rounds tab: a bot's rounds, newest first, read a page at a time from the
// history as the view scrolls; and the orders of one round. GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include <QAbstractTableModel>
#include <QStringList>

#include "repository/history.hpp"

namespace zenvor::app {

// One line per round. The rows of the first page are read by `reload`; more follow through fetchMore.
class RoundsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kPageRows = 200;
  enum Column {
    kRound,
    kStart,
    kEnd,
    kDuration,
    kLevels,
    kBought,
    kCost,
    kProceeds,
    kFees,
    kProfit,
    kProfitQuote,
    kEnded,
    kCarried,
    kColumns
  };

  RoundsModel(History history, HistoryBot bot, QObject* parent = nullptr);

  // Reads the count and the first page again; the rows read before are dropped.
  void reload();
  // Whether the store holds rounds the model does not show (a round began or ended since).
  bool stale() const;
  const HistoryBot& bot() const { return bot_; }
  const History& history() const { return history_; }
  HistoryFilter filter() const { return {bot_.id, std::nullopt, std::nullopt}; }
  std::int64_t total() const { return total_; }
  const HistoryRound& round_at(int row) const { return rows_.at(static_cast<std::size_t>(row)); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  QString text(const HistoryRound& h, int column) const;

  // Constant after construction
  History history_;
  HistoryBot bot_;
  QStringList headers_;
  // What was read
  std::vector<HistoryRound> rows_;
  std::int64_t total_ = 0;
  std::int64_t newest_end_ms_ = 0;  // end of the newest round when read (0: running or none)
};

// The orders of the selected round, oldest first.
class RoundOrdersModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kRole, kSide, kPrice, kAmount, kFilled, kCost, kFee, kStatus, kPlaced, kUpdated, kColumns };

  explicit RoundOrdersModel(QObject* parent = nullptr);
  void set_orders(std::vector<LedgerOrder> orders);
  const std::vector<LedgerOrder>& orders() const { return orders_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<LedgerOrder> orders_;
};

// "2023-11-14 08:30:15", in the computer's time zone.
QString local_time(std::int64_t ms);
// "45s", "12m 05s", "3h 20m", "2d 04h".
QString duration_text(std::int64_t ms);

}  // namespace zenvor::app

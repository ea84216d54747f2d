// The bot page's view of the bot's books: what it holds and at what cost, the dust no order will sell
// (carried with its cost), and what it gave up to the user without selling it.
// GUI thread only; shows what a snapshot of the bot says.
#pragma once

#include <string>

#include <QFrame>
#include <QLabel>

#include "core/books.hpp"

namespace zenvor {
struct BotSnapshot;
struct Market;
}  // namespace zenvor

namespace zenvor::app {

class PositionBox : public QFrame {
  Q_OBJECT

 public:
  explicit PositionBox(QWidget* parent = nullptr);

  // `market` may be null while it is not known (no dust is told then); `price` is the pair's last price.
  void show_books(const BotSnapshot& s, const Market* market, double price, Direction dir,
                  const std::string& base, const std::string& stake);

 private:
  QLabel* holding_ = nullptr;
  QLabel* dust_ = nullptr;
  QLabel* released_ = nullptr;
};

}  // namespace zenvor::app

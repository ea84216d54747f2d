// The pages the main window hosts but does not build itself: the page of one bot and the key panel of
// one exchange. The window asks these factories for them, so the pages can live in their own folders.
// GUI thread only.
#pragma once

#include <functional>
#include <memory>

#include <QWidget>

namespace zenvor {
class Bot;
class Bots;
class Settings;
struct ExchangeKeyEntry;
}  // namespace zenvor

namespace zenvor::app {

// What the main window needs of a bot page: it reports a saved new bot, a change that may reorder the
// list, and the deletion of its bot.
class BotPageBase : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

 signals:
  void reload();
  void add(int bot_id);
  void delete_(int bot_id);
  // The user asked for the API keys page (to add keys for another exchange).
  void open_keys();
};

struct PageFactories {
  // `bot` is null for the page of a new bot.
  std::function<BotPageBase*(std::shared_ptr<Bots>, std::shared_ptr<Bot>, std::shared_ptr<Settings>)>
      bot_page;
  std::function<QWidget*(const ExchangeKeyEntry&, std::shared_ptr<Settings>, std::shared_ptr<Bots>)>
      exchange_keys;
  // The Paper exchange's panel, after the key panels (null, or a null answer: none).
  std::function<QWidget*(std::shared_ptr<Bots>)> paper_panel;
};

// The pages the program ships with.
PageFactories default_page_factories();

}  // namespace zenvor::app

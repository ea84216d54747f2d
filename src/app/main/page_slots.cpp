#include "app/main/page_slots.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "core/bot.hpp"
#include "settings/settings.hpp"

namespace zenvor::app {
namespace {

// Stands in for the bot workspace until it is built: names the bot so the selection can be seen.
class PlaceholderBotPage : public BotPageBase {
 public:
  explicit PlaceholderBotPage(const std::shared_ptr<Bot>& bot) {
    setObjectName("bot_page");
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(bot ? QString::fromStdString(bot->name) : QString("New bot"), this);
    title->setObjectName("bot_page_title");
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet("font: 600 14pt \"Segoe UI\"; color: #E6E6E6;");
    layout->addWidget(title);
  }
};

// Stands in for the key panel of one exchange: its name and whether its keys work.
class PlaceholderKeysPanel : public QLabel {
 public:
  explicit PlaceholderKeysPanel(const ExchangeKeyEntry& entry) {
    setObjectName(QString::fromStdString(entry.name));
    setText(QString::fromStdString(entry.name) + (entry.good_key ? "  (keys working)" : ""));
    setMinimumHeight(40);
    setStyleSheet("background: #1F2835; border-radius: 5px; padding-left: 10px;");
  }
};

}  // namespace

PageFactories default_page_factories() {
  PageFactories pages;
  pages.bot_page = [](std::shared_ptr<Bots>, std::shared_ptr<Bot> bot, std::shared_ptr<Settings>) {
    return new PlaceholderBotPage(bot);
  };
  pages.exchange_keys = [](const ExchangeKeyEntry& entry, std::shared_ptr<Settings>, std::shared_ptr<Bots>) {
    return new PlaceholderKeysPanel(entry);
  };
  return pages;
}

}  // namespace zenvor::app

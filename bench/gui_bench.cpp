// Desktop window: one second of bot list ticks with 200 entries, and start-up with 200 stored bots to a
// shown window (the clock step is not part of it). Needs a Qt platform: run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "app/bot_button/bot_button.hpp"
#include "app/main/startup.hpp"
#include "common/logging.hpp"
#include "core/bot.hpp"
#include "repository/records.hpp"
#include "settings/settings.hpp"

namespace {

constexpr int kBots = 200;
constexpr int kFastKdf = 10;

std::shared_ptr<zenvor::Bot> make_bot(int i) {
  auto bot = std::make_shared<zenvor::Bot>();
  bot->exchange_name = "binance";
  bot->base_currency = "C" + std::to_string(i);
  bot->stake_currency = "USDT";
  bot->strategy = zenvor::Strategies::LONG;
  bot->name = bot->base_currency + "_USDT_LONG_BINANCE";
  bot->state = i % 3 == 0 ? zenvor::State::RUNNING : zenvor::State::STOPPED;
  bot->profit = 1.0 + i;
  bot->last_profit = 0.5;
  return bot;
}

// One iteration is one second of ticks: every entry polls its bot once. `changing` bots in a hundred
// see a new profit each second (a closed round), which restyles their labels.
void BM_ListTicksPerSecond(benchmark::State& state) {
  const int changing = static_cast<int>(state.range(0));
  QTemporaryDir dir;
  auto settings =
      std::make_shared<zenvor::Settings>(zenvor::init_db("sqlite://"), dir.path().toStdString(), kFastKdf);
  settings->set_time_last_profit(100);
  // The entries stand in a shown list, so that restyled labels are polished and repainted as in the
  // window; that work is flushed inside the measured second.
  QWidget list;
  auto* layout = new QVBoxLayout(&list);
  std::vector<std::shared_ptr<zenvor::Bot>> bots;
  std::vector<zenvor::app::BotButton*> buttons;
  for (int i = 0; i < kBots; ++i) {
    bots.push_back(make_bot(i));
    buttons.push_back(new zenvor::app::BotButton(bots.back(), settings, &list));
    layout->addWidget(buttons.back());
    buttons.back()->updater();
  }
  list.resize(zenvor::app::BotButton::kWidth, zenvor::app::BotButton::kHeight * kBots);
  list.show();
  QApplication::processEvents();
  for (auto _ : state) {
    for (int i = 0; i < kBots * changing / 100; ++i) bots[static_cast<std::size_t>(i)]->profit += 0.25;
    for (auto* button : buttons) button->updater();
    QApplication::processEvents();
  }
  state.SetLabel(std::to_string(kBots) + " entries, " + std::to_string(changing) + "% changing");
}
BENCHMARK(BM_ListTicksPerSecond)->Arg(0)->Arg(10)->Unit(benchmark::kMicrosecond);

void store_bots(const std::filesystem::path& path) {
  const auto store = zenvor::init_db(zenvor::app::Main::db_url(path));
  for (int i = 0; i < kBots; ++i) {
    auto bot = std::make_shared<zenvor::BotModel>();
    bot->exchange_name = i % 2 ? "okx" : "binance";
    bot->base_currency = "C" + std::to_string(i);
    bot->stake_currency = "USDT";
    bot->strategy = i % 4 ? zenvor::Strategies::LONG : zenvor::Strategies::SHORT;
    bot->last_activity = 1'700'000'000 + i;
    bot->profit = 0.1 * i;
    zenvor::Record::add(*store, bot);
  }
  zenvor::Record::commit(*store);
  zenvor::close_db(*store);
}

// From opening the store to the window shown with its 200 entries; the default secret-key derivation
// is part of it, as in the program.
void BM_StartupToShownWindow(benchmark::State& state) {
  QTemporaryDir dir;
  const std::filesystem::path path = dir.path().toStdString();
  zenvor::logging::set_log_dir(path);
  zenvor::logging::set_stdout_mirror(false);
  store_bots(path);
  for (auto _ : state) {
    auto start = std::make_unique<zenvor::app::Main>(path);
    zenvor::app::MainWindow& window = start->main_window();
    QApplication::processEvents();
    if (window.buttons().size() != kBots) state.SkipWithError("not every bot is listed");
    state.PauseTiming();
    start.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartupToShownWindow)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

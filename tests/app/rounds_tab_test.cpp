// The Rounds tab over the store a replay of several bots (long and short) left, read as File > Open
// replay reads it: from the file, opened read-only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include <QPushButton>
#include <QTest>

#include "app/bot_page/rounds_tab.hpp"
#include "app/replay/replay_window.hpp"
#include "common/number_format.hpp"
#include "repository/history_format.hpp"
#include "repository/records.hpp"
#include "simulate/runner.hpp"
#include "temp_store.hpp"

namespace zenvor::app {
namespace {

using nlohmann::ordered_json;

std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void fetch_all(RoundsModel& model) {
  while (model.canFetchMore({})) model.fetchMore({});
}

class RoundsTabOnReplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir;
    SimulateOptions options;
    options.db_dir = dir_->path();
    const auto scenario =
        std::filesystem::path(ZENVOR_SOURCE_DIR) / "tests" / "simulate" / "scenarios" / "multi_pairs.json";
    report_ = new ordered_json(run_scenario(load_scenario(scenario), options));
  }
  static void TearDownTestSuite() {
    delete report_;
    delete dir_;
  }

  static std::filesystem::path db() { return dir_->path() / "trade.db"; }

  // The tab of bot `id` (1-based, in the scenario's order) over the replay's file.
  static std::unique_ptr<RoundsTab> tab_of(std::int64_t id) {
    const History history = History::open_file(db().string());
    for (const HistoryBot& bot : history.bots()) {
      if (bot.id == id) {
        auto tab = std::make_unique<RoundsTab>(history, bot);
        tab->resize(1200, 600);
        tab->show();  // reads the first page
        return tab;
      }
    }
    return nullptr;
  }

  static testing::TempDir* dir_;
  static ordered_json* report_;
};

testing::TempDir* RoundsTabOnReplay::dir_ = nullptr;
ordered_json* RoundsTabOnReplay::report_ = nullptr;

TEST_F(RoundsTabOnReplay, OneLinePerRoundNewestFirstWithItsBookedProfit) {
  const std::set<std::string> booking{"take_profit", "trailing_take_profit", "stop_loss",
                                      "timeout",     "extra_stop",           "resumed_take_profit_closed"};
  const std::string before = file_text(db());
  for (std::int64_t id : {1, 2}) {  // BTC/USDT long and short
    const auto tab = tab_of(id);
    ASSERT_TRUE(tab);
    RoundsModel& m = *tab->rounds();
    fetch_all(m);
    const ordered_json& bot = (*report_)["bots"][static_cast<std::size_t>(id - 1)];
    const auto& rounds = bot["rounds"];
    ASSERT_EQ(m.rowCount(), static_cast<int>(rounds.size()));
    const bool is_short = id == 2;
    EXPECT_EQ(m.headerData(RoundsModel::kProfit, Qt::Horizontal).toString(),
              is_short ? "Profit BTC" : "Profit USDT");
    EXPECT_EQ(m.headerData(RoundsModel::kProfitQuote, Qt::Horizontal).toString(),
              is_short ? "Profit in USDT at end price" : "Profit USDT");
    double booked = 0.0;
    for (int row = 0; row < m.rowCount(); ++row) {
      const ordered_json& r = rounds[rounds.size() - 1 - static_cast<std::size_t>(row)];
      const std::string end = r["end"];
      auto cell = [&](int column) { return m.data(m.index(row, column)).toString(); };
      EXPECT_EQ(cell(RoundsModel::kRound).toInt(), r["round"].get<int>());
      EXPECT_EQ(cell(RoundsModel::kEnded).toStdString(), end_reason_text(end == "running" ? "" : end));
      if (end == "running") {
        EXPECT_EQ(cell(RoundsModel::kEnd), "-");
        continue;
      }
      const RoundModel& stored = m.round_at(row).round;
      EXPECT_EQ(cell(RoundsModel::kProfit).toStdString(), float_to_str(r["last_profit"].get<double>()));
      EXPECT_EQ(cell(RoundsModel::kProfitQuote).toStdString(),
                float_to_str(is_short ? stored.profit * stored.end_price : stored.profit));
      EXPECT_EQ(cell(RoundsModel::kDuration), duration_text(stored.end_at_ms - stored.start_at_ms));
      if (booking.count(end)) booked += stored.profit;
    }
    EXPECT_NEAR(booked, bot["profit"].get<double>(), 1e-12);
  }
  EXPECT_EQ(file_text(db()), before);  // reading wrote nothing
}

TEST_F(RoundsTabOnReplay, SelectingARoundListsTheOrdersItCountedAsFilled) {
  const auto tab = tab_of(2);
  ASSERT_TRUE(tab);
  RoundsModel& m = *tab->rounds();
  const auto& rounds = (*report_)["bots"][1]["rounds"];
  int checked = 0;
  for (int row = 0; row < m.rowCount(); ++row) {
    tab->rounds_view()->setCurrentIndex(m.index(row, 0));
    const auto& orders = tab->orders()->orders();
    std::set<std::string> ids;
    for (const auto& o : orders) ids.insert(o.exchange_id);
    const ordered_json& r = rounds[rounds.size() - 1 - static_cast<std::size_t>(row)];
    std::set<int> steps;
    for (const auto& fill : r["fills"]) {
      EXPECT_TRUE(ids.count(fill["id"].get<std::string>()))
          << "round " << r["round"] << " fill " << fill["id"];
      if (fill["step"].get<int>() > 0) steps.insert(fill["step"].get<int>());
    }
    EXPECT_EQ(m.data(m.index(row, RoundsModel::kLevels)).toInt(), static_cast<int>(steps.size()));
    if (!r["fills"].empty()) ++checked;
    if (!orders.empty()) {
      const RoundOrdersModel& om = *tab->orders();
      EXPECT_EQ(om.rowCount(), static_cast<int>(orders.size()));
      EXPECT_EQ(om.data(om.index(0, RoundOrdersModel::kSide)).toString().toStdString(), orders[0].side);
    }
  }
  EXPECT_GT(checked, 3);
}

TEST_F(RoundsTabOnReplay, ExportWritesTheCsvOfEveryRoundAndReportsWhatFailed) {
  const auto tab = tab_of(1);
  ASSERT_TRUE(tab);
  testing::TempDir out;
  QString target = QString::fromStdString((out.path() / "rounds.csv").string());
  QString asked_name;
  tab->set_file_chooser([&](QWidget*, const QString&, const QString& suggested) {
    asked_name = suggested;
    return target;
  });
  QTest::mouseClick(tab->findChild<QPushButton*>("btn_export_rounds"), Qt::LeftButton);
  EXPECT_EQ(asked_name, "BTC_USDT_LONG_1_rounds.csv");
  const History history = History::open_file(db().string());
  std::ostringstream expected;
  write_rounds_csv(expected, history.rounds({1, std::nullopt, std::nullopt}),
                   [&](std::int64_t) { return history.bots().front(); });
  EXPECT_EQ(file_text(out.path() / "rounds.csv"), expected.str());
  const auto* status = tab->findChild<QLabel*>("rounds_export_status");
  EXPECT_EQ(status->text(), "Saved to " + target);

  target = QString::fromStdString((out.path() / "orders.csv").string());
  QTest::mouseClick(tab->findChild<QPushButton*>("btn_export_orders"), Qt::LeftButton);
  std::ostringstream orders;
  write_orders_csv(orders, history, history.rounds({1, std::nullopt, std::nullopt}));
  EXPECT_EQ(file_text(out.path() / "orders.csv"), orders.str());

  // A folder that does not exist: nothing is written, and the tab says why.
  target = QString::fromStdString((out.path() / "missing" / "rounds.csv").string());
  QTest::mouseClick(tab->findChild<QPushButton*>("btn_export_rounds"), Qt::LeftButton);
  EXPECT_TRUE(status->text().startsWith("Cannot save " + target)) << status->text().toStdString();
  EXPECT_FALSE(std::filesystem::exists(out.path() / "missing"));

  // Cancelling the dialog changes nothing.
  target.clear();
  const QString shown = status->text();
  QTest::mouseClick(tab->findChild<QPushButton*>("btn_export_rounds"), Qt::LeftButton);
  EXPECT_EQ(status->text(), shown);
}

TEST_F(RoundsTabOnReplay, ReplayWindowShowsEveryBotAndItsRoundsWithoutTouchingTheFile) {
  const std::string before = file_text(db());
  std::vector<std::string> files_before;
  for (const auto& e : std::filesystem::directory_iterator(dir_->path()))
    files_before.push_back(e.path().string());
  {
    ReplayWindow window(QString::fromStdString(db().string()));
    window.show();
    const auto& bots = (*report_)["bots"];
    ASSERT_EQ(window.bot_list()->count(), static_cast<int>(bots.size()));
    EXPECT_EQ(window.message(), "Read-only: 5 bots. Nothing here runs a bot or writes to the file.");
    EXPECT_TRUE(window.bot_list()->item(1)->text().startsWith("#2  BTC/USDT  SHORT  binance"));
    for (int row : {1, 4, 1}) {
      window.bot_list()->setCurrentRow(row);
      ASSERT_NE(window.rounds_tab(), nullptr);
      EXPECT_EQ(window.rounds_tab()->rounds()->bot().id, row + 1);
      EXPECT_EQ(window.rounds_tab()->rounds()->total(),
                static_cast<std::int64_t>(bots[static_cast<std::size_t>(row)]["rounds"].size()));
    }
  }
  EXPECT_EQ(file_text(db()), before);
  std::vector<std::string> files_after;
  for (const auto& e : std::filesystem::directory_iterator(dir_->path()))
    files_after.push_back(e.path().string());
  EXPECT_EQ(files_after, files_before);

  // A file that holds no store (an empty log), and one that is no database at all.
  const QString log = QString::fromStdString((dir_->path() / "binance.log").string());
  ReplayWindow empty(log);
  EXPECT_EQ(empty.bot_list()->count(), 0);
  EXPECT_EQ(empty.message(), log + " is not a store of bots: it holds neither bots nor rounds.");
  testing::TempDir other;
  std::ofstream(other.path() / "notes.db") << std::string(600, 'x');
  ReplayWindow broken(QString::fromStdString((other.path() / "notes.db").string()));
  EXPECT_EQ(broken.bot_list()->count(), 0);
  EXPECT_TRUE(broken.message().startsWith("Cannot open the database file")) << broken.message().toStdString();
}

// Many rounds are read a page at a time; a round that begins or ends shows at the next refresh, and
// the selected round stays selected.
TEST(RoundsTabPaging, PagesAndRefreshKeepTheSelection) {
  testing::TempStore store;
  skip_db_flushes(store.db());  // hundreds of rounds, each written at once
  HistoryBot bot{1, "binance", "BTC", "USDT", "LONG", "", "RUNNING", 0.0};
  const int n = RoundsModel::kPageRows * 2 + 50;
  RoundModel last;
  for (int i = 0; i < n; ++i) {
    last = RoundModel{};
    last.bot_id = 1;
    last.start_at_ms = 1'700'000'000'000 + i * 60'000;
    RoundModel::insert(store.db(), last);
    if (i + 1 < n) {
      last.end_at_ms = last.start_at_ms + 30'000;
      last.end_reason = "reload";
      RoundModel::update(store.db(), last);
    }
  }
  RoundsTab tab(History::of_store(store.shared()), bot);
  tab.show();
  RoundsModel& m = *tab.rounds();
  EXPECT_EQ(m.total(), n);
  EXPECT_EQ(m.rowCount(), RoundsModel::kPageRows);
  m.fetchMore({});
  EXPECT_EQ(m.rowCount(), RoundsModel::kPageRows * 2);
  m.fetchMore({});
  EXPECT_EQ(m.rowCount(), n);
  EXPECT_FALSE(m.canFetchMore({}));
  EXPECT_EQ(m.round_at(0).round.round, n);
  EXPECT_EQ(m.data(m.index(0, RoundsModel::kEnded)).toString(), "Running");
  EXPECT_EQ(m.data(m.index(1, RoundsModel::kDuration)).toString(), "30s");

  tab.rounds_view()->setCurrentIndex(m.index(3, 0));
  const std::int64_t selected = m.round_at(3).round.id;
  EXPECT_FALSE(m.stale());
  tab.refresh();  // nothing new: the rows stay as they are
  EXPECT_EQ(m.rowCount(), n);

  last.end_at_ms = last.start_at_ms + 90'000;
  last.end_reason = "take_profit";
  last.profit = 1.25;
  RoundModel::update(store.db(), last);
  EXPECT_TRUE(m.stale());
  tab.refresh();
  EXPECT_EQ(m.data(m.index(0, RoundsModel::kEnded)).toString(), "Take profit");
  EXPECT_EQ(m.data(m.index(0, RoundsModel::kDuration)).toString(), "1m 30s");
  EXPECT_EQ(m.round_at(tab.rounds_view()->currentIndex().row()).round.id, selected);

  RoundModel next;
  next.bot_id = 1;
  next.start_at_ms = last.end_at_ms;
  RoundModel::insert(store.db(), next);
  tab.refresh();
  EXPECT_EQ(m.total(), n + 1);
  EXPECT_EQ(m.round_at(0).round.round, n + 1);
  EXPECT_EQ(m.round_at(tab.rounds_view()->currentIndex().row()).round.id, selected);
}

TEST(RoundsTabText, DurationsReadAtAGlance) {
  struct Case {
    std::int64_t ms;
    const char* text;
  };
  for (const auto& c :
       {Case{0, "0s"}, Case{59'999, "59s"}, Case{60'000, "1m 00s"}, Case{3'599'000, "59m 59s"},
        Case{3'600'000, "1h 00m"}, Case{86'399'000, "23h 59m"}, Case{90'000'000, "1d 01h"}}) {
    EXPECT_EQ(duration_text(c.ms), c.text) << c.ms;
  }
}

}  // namespace
}  // namespace zenvor::app

// The statistics page over the store a replay leaves: three bots, long and short, over four UTC days.
#include "app/statistics/statistics_page.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>

#include "books_check.hpp"
#include "common/number_format.hpp"
#include "exceptions/exceptions.hpp"
#include "repository/records.hpp"
#include "repository/store.hpp"
#include "simulate/runner.hpp"
#include "simulate/scenario.hpp"
#include "temp_store.hpp"

namespace zenvor::app {
namespace {

using json = nlohmann::ordered_json;

constexpr std::int64_t kAfterTheReplay = 1'700'400'000'000;  // 2023-11-19T13:20:00Z

class StatisticsPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir;
    SimulateOptions options;
    options.db_dir = dir_->path() / "replay";
    report_ = new json(run_scenario(
        load_scenario(std::filesystem::path(ZENVOR_FIXTURES_DIR) / "zenvorctl" / "stats_days.json"),
        options));
  }
  static void TearDownTestSuite() {
    delete report_;
    delete dir_;
  }
  void SetUp() override { store_ = init_db_copy((dir_->path() / "replay" / "trade.db").string()); }
  void TearDown() override { close_db(*store_); }

  // A page over the replay's store, its figures for all time shown.
  std::unique_ptr<StatisticsPage> open_page() {
    auto page = std::make_unique<StatisticsPage>(store_, nullptr, nullptr, [] { return kAfterTheReplay; });
    QSignalSpy done(page.get(), &StatisticsPage::refreshed);
    page->findChild<QComboBox*>("period_comboBox")->setCurrentIndex(4);  // all time: refreshes
    EXPECT_TRUE(done.wait(10'000));
    EXPECT_FALSE(page->busy());
    return page;
  }

  static testing::TempDir* dir_;
  static json* report_;
  std::shared_ptr<Store> store_;
};
testing::TempDir* StatisticsPageTest::dir_ = nullptr;
json* StatisticsPageTest::report_ = nullptr;

double booked(const json& bot) {
  double sum = 0.0;
  for (const json& r : bot["rounds"]) sum += r["last_profit"].get<double>();
  return sum;
}

TEST_F(StatisticsPageTest, PerDayAndPerBotFiguresAreTheBookedProfitsOfTheRounds) {
  testing::expect_report_balances(*report_);
  const auto page = open_page();
  const Statistics& s = page->statistics();
  const json& bots = (*report_)["bots"];
  ASSERT_EQ(s.per_bot.size(), bots.size());

  std::map<std::string, double> per_currency;
  auto* table = page->findChild<QTableWidget*>("bots_tableWidget");
  ASSERT_EQ(table->rowCount(), static_cast<int>(bots.size()));
  for (std::size_t i = 0; i < bots.size(); ++i) {
    SCOPED_TRACE(bots[i]["name"].get<std::string>());
    const double want = booked(bots[i]);
    EXPECT_EQ(s.per_bot[i].bot.name, bots[i]["name"].get<std::string>());
    EXPECT_NEAR(s.per_bot[i].sum.profit, want, 1e-9 * std::max(1.0, want));
    EXPECT_EQ(table->item(static_cast<int>(i), 0)->text().toStdString(), bots[i]["name"].get<std::string>());
    EXPECT_EQ(table->item(static_cast<int>(i), 2)->text().toStdString(),
              float_to_str(s.per_bot[i].sum.profit));
    per_currency[s.per_bot[i].sum.currency] += want;
  }
  std::map<std::string, double> days_sum;
  std::set<std::string> days;
  for (const ProfitSum& d : s.per_day) {
    days_sum[d.currency] += d.profit;
    days.insert(d.key);
  }
  EXPECT_EQ(days.size(), 4u);
  ASSERT_EQ(days_sum.size(), 2u);  // USDT of the long bots, BTC of the short one
  for (const auto& [currency, sum] : per_currency)
    EXPECT_NEAR(days_sum[currency], sum, 1e-9 * std::max(1.0, sum));

  // The chart shows one currency's days: a bar per day, the running sum ending at the total.
  auto* currency = page->findChild<QComboBox*>("currency_comboBox");
  ASSERT_EQ(currency->count(), 2);
  currency->setCurrentText("USDT");
  auto* chart = page->findChild<QChartView*>("profit_chartView")->chart();
  ASSERT_EQ(chart->series().size(), 2);
  auto* bars = qobject_cast<QBarSeries*>(chart->series().at(0));
  ASSERT_TRUE(bars);
  double bar_sum = 0.0;
  for (int i = 0; i < bars->barSets().at(0)->count(); ++i) bar_sum += bars->barSets().at(0)->at(i);
  EXPECT_EQ(bars->barSets().at(0)->count(), 4);
  EXPECT_NEAR(bar_sum, per_currency["USDT"], 1e-9 * per_currency["USDT"]);
  EXPECT_NE(page->findChild<QLabel*>("summary_label")->text().indexOf("BTC"), -1);
}

TEST_F(StatisticsPageTest, CsvHasAHeaderIsoDaysAndNumbersInFullPrecision) {
  const auto page = open_page();
  const QString path = QString::fromStdString((dir_->path() / "statistics.csv").string());
  QString error;
  ASSERT_TRUE(page->export_csv(path, &error)) << error.toStdString();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  const QStringList header = lines.front().split(',');
  EXPECT_EQ(header.mid(0, 5), (QStringList{"grouping", "key", "name", "currency", "profit"}));
  int day_lines = 0;
  for (const QString& line : lines.mid(1)) {
    const QStringList cells = line.split(',');
    ASSERT_EQ(cells.size(), header.size()) << line.toStdString();
    if (cells[0] == "day") {
      ++day_lines;
      EXPECT_TRUE(cells[1].endsWith("T00:00:00.000Z")) << line.toStdString();
    }
    if (cells[0] == "bot") {
      // Read back, the profit is the very number the figures hold.
      const auto& f = page->statistics().per_bot.at(static_cast<std::size_t>(cells[1].toLongLong() - 1));
      EXPECT_EQ(cells[4].toDouble(), f.sum.profit) << line.toStdString();
      EXPECT_EQ(cells[2].toStdString(), f.bot.name);
    }
  }
  EXPECT_EQ(day_lines, static_cast<int>(page->statistics().per_day.size()));

  EXPECT_FALSE(
      page->export_csv(QString::fromStdString((dir_->path() / "missing" / "x.csv").string()), &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(StatisticsPageTest, APeriodWithoutRoundsShowsNothingAndAFailureIsShownNotThrown) {
  auto page = std::make_unique<StatisticsPage>(store_, nullptr, nullptr,
                                               [] { return kAfterTheReplay + 7 * 86'400'000LL; });
  QSignalSpy done(page.get(), &StatisticsPage::refreshed);
  page->findChild<QComboBox*>("period_comboBox")->setCurrentIndex(0);  // the last 7 days: after the replay
  ASSERT_TRUE(done.wait(10'000));
  EXPECT_TRUE(page->statistics().per_day.empty());
  EXPECT_EQ(page->findChild<QTableWidget*>("groups_tableWidget")->rowCount(), 0);

  StatisticsPage failing(
      store_, nullptr, [](std::int64_t) -> StatsInput { throw OperationalException("database is locked"); });
  QSignalSpy failed(&failing, &StatisticsPage::refreshed);
  failing.refresh();
  ASSERT_TRUE(failed.wait(10'000));
  EXPECT_EQ(failing.findChild<QLabel*>("status_label")->text(),
            "The statistics could not be read: database is locked");
}

}  // namespace
}  // namespace zenvor::app

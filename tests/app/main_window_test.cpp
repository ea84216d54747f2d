// Start-up and the main window over a store in a temporary working directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include <QCheckBox>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "app/main/startup.hpp"
#include "app/main_window/left_menu_button.hpp"
#include "common/logging.hpp"
#include "repository/records.hpp"
#include "settings/settings.hpp"

namespace zenvor::app {
namespace {

constexpr int kFastKdf = 10;

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    logging::set_log_dir(path());
    logging::set_stdout_mirror(false);
  }
  void TearDown() override { logging::reset(); }

  std::filesystem::path path() const { return dir.path().toStdString(); }

  std::map<std::string, std::string> stored_settings() {
    std::map<std::string, std::string> out;
    for (const auto& row : SettingsModel::get_settings()) out[row->name] = row->value;
    return out;
  }

  QTemporaryDir dir;
};

TEST_F(StartupTest, EmptyWorkingDirectoryGetsTheStoreExchangesAndDefaultSettings) {
  Main start(path(), kFastKdf);
  EXPECT_EQ(Main::db_url(path()), "sqlite:///" + (path() / "trade.db").string());
  EXPECT_TRUE(std::filesystem::exists(path() / "trade.db"));

  std::set<std::string> names;
  for (const auto& row : ExchangeModel::get_keys()) names.insert(row->name);
  EXPECT_EQ(names, (std::set<std::string>{"binance", "bybit", "gate", "huobi", "kucoin", "okx"}));

  MainWindow& window = start.main_window();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.ui.app_pages->currentWidget(), window.ui.home);
  EXPECT_TRUE(window.buttons().empty());
  EXPECT_TRUE(stored_settings().empty());

  QTest::mousePress(window.btn_settings, Qt::LeftButton);
  EXPECT_EQ(window.btn_settings->objectName(), "custom_btn_bottom_2");
  EXPECT_EQ(window.ui.app_pages->currentWidget(), window.ui.page_settings);
  EXPECT_EQ(window.ui.last_profit_time_spinBox->value(), 100);
  EXPECT_TRUE(window.ui.full_log_checkBox->isChecked());
  EXPECT_TRUE(window.ui.send_profit_checkBox->isChecked());
  const auto stored = stored_settings();
  EXPECT_EQ(stored.count("time_last_profit"), 1u);
  EXPECT_EQ(stored.count("full_log"), 1u);
  EXPECT_EQ(stored.count("send_profit"), 1u);
}

TEST_F(StartupTest, SettingsPageStoresEachChangeAtOnce) {
  Main start(path(), kFastKdf);
  MainWindow& window = start.main_window();
  start.settings()->set_time_last_profit(30);
  start.settings()->set_full_log(false);
  window.btn_settings_clicked();
  EXPECT_EQ(window.ui.last_profit_time_spinBox->value(), 30);
  EXPECT_FALSE(window.ui.full_log_checkBox->isChecked());
  EXPECT_EQ(stored_settings()["time_last_profit"], "30");

  // Values outside 1 to 10000 cannot be entered.
  window.ui.last_profit_time_spinBox->setValue(20000);
  EXPECT_EQ(window.ui.last_profit_time_spinBox->value(), 10000);
  window.ui.last_profit_time_spinBox->setValue(0);
  EXPECT_EQ(window.ui.last_profit_time_spinBox->value(), 1);
  window.ui.last_profit_time_spinBox->setValue(250);
  window.ui.full_log_checkBox->click();
  window.ui.send_profit_checkBox->click();

  Settings reread(path(), kFastKdf);
  EXPECT_EQ(reread.time_last_profit(), 250);
  EXPECT_TRUE(reread.full_log());
  EXPECT_FALSE(reread.send_profit());
}

TEST_F(StartupTest, ApiKeysPageShowsEachExchangeOnceHoweverOftenOpened) {
  Main start(path(), kFastKdf);
  MainWindow& window = start.main_window();
  window.btn_api_keys_clicked();
  window.btn_api_keys_clicked();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window.ui.app_pages->currentWidget(), window.ui.page_api_keys);
  EXPECT_EQ(window.ui.exchanges_layout->count(), 6);
  EXPECT_EQ(window.ui.echanges_frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 6);
}

TEST_F(StartupTest, SideMenuButtonsCarryTheirIconsAndTooltips) {
  Main start(path(), kFastKdf);
  MainWindow& window = start.main_window();
  struct Case {
    LeftMenuButton* button;
    const char* name;
    const char* icon;
    const char* tip;
    QLayout* layout;
  };
  const Case cases[] = {
      {window.btn_add_bot, "btn_add_bot", "images/icons_svg/icon_plus.svg", "Add new bot",
       window.ui.top_menus_layout},
      {window.btn_api_keys, "btn_api_keys", "images/icons_svg/api.svg", "Api keys of exchanges",
       window.ui.bottom_menus_layout},
      {window.btn_settings, "custom_btn_bottom_2", "images/icons_svg/icon_settings.svg", "Open settings",
       window.ui.bottom_menus_layout},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.button->objectName(), c.name);
    EXPECT_EQ(c.button->icon_path(), QDir::current().absoluteFilePath(c.icon));
    EXPECT_EQ(c.button->tooltip()->text(), c.tip);
    EXPECT_GE(c.layout->indexOf(c.button), 0) << c.name;
  }
  EXPECT_LT(window.ui.bottom_menus_layout->indexOf(window.btn_api_keys),
            window.ui.bottom_menus_layout->indexOf(window.btn_settings));
}

}  // namespace
}  // namespace zenvor::app

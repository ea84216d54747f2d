// The page of one bot: its settings form and commands (Save/Create, Start, Stop, the More menu), the
// live view of its round, the grid preview, the entry filter slots and its log.
// GUI thread only. The bot is read through snapshot() and its Shared<> fields; the buttons call only
// the bot's commands. The settings record edited is the bot's own, whose fields are Shared<>, so the
// worker reads them safely; commits are serialised by the store. Nothing here waits on an exchange:
// Create asks the registry on a pool thread, and prices and balances come from the adapter's caches.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <QString>
#include <QTableWidget>
#include <QTimer>

#include "app/main/page_slots.hpp"
#include "app/main_window/confirm.hpp"
#include "enums/enums.hpp"
#include "ui_bot_page.h"

namespace zenvor {
struct BotSnapshot;
class BotSettingsModel;
class Exchange;
class Exchanges;
}  // namespace zenvor

namespace zenvor::app {

class FilterForm;
class MoreSubMenu;
class PositionBox;
class PriceChart;
class RiskGroup;

class BotPage : public BotPageBase {
  Q_OBJECT

 public:
  static constexpr int kTickMs = 1000;
  static constexpr int kLiveTab = 0;
  static constexpr int kChartTab = 1;  // added by the page beside the live view (none on a new bot's page)
  static constexpr int kTestTab = 2;
  static constexpr int kFiltersTab = 3;
  static constexpr int kLogsTab = 4;
  inline static const QColor kMet{0, 60, 0};
  inline static const QColor kNotMet{90, 0, 0};
  // The status line while Create waits for the exchange's answer (Save is off meanwhile).
  inline static const QString kCheckingExchange{"Checking exchange..."};
  // Under the grid preview: why the live take-profit price stands further away.
  inline static const QString kPreviewFees{
      "Profit prices here are before fees; the live take-profit order also covers the exchange's fees, "
      "so it stands a little further from the entry price."};
  // Saved on a running bot with a change of the grid's shape.
  inline static const QString kSavedNextRound{
      "Saved: steps, order size, martingale and a % limit apply from the next round; the rest now"};
  // Beside the exchange choice while only Paper needs no keys.
  inline static const QString kKeysHint{
      "Other exchanges need API keys: <a href=\"keys\" style=\"color:#437DF6;\">add keys</a>"};

  // `bot` null: the page of a new bot.
  BotPage(std::shared_ptr<Bots> bots, std::shared_ptr<Bot> bot, std::shared_ptr<Settings> global_settings,
          QWidget* parent = nullptr);
  ~BotPage() override;

  bool is_new() const { return new_; }
  bool create_new() const { return _create_new; }
  bool checking_exchange() const { return _checking_exchange; }
  const std::shared_ptr<BotSettingsModel>& settings() const { return settings_; }
  MoreSubMenu* sub_menu() const { return sub_menu_; }
  PriceChart* price_chart() const { return price_chart_; }
  RiskGroup* risk_group() const { return risk_; }
  QTimer* timer() const { return timer_; }
  FilterForm* filter_form(int slot) const { return filter_forms_.at(static_cast<std::size_t>(slot - 1)); }
  // How the page asks before an action that cannot be undone (a modal question unless replaced).
  void set_confirm(Confirm confirm) { confirm_ = std::move(confirm); }

  // --- Settings form and commands
  void update_info();
  void load_settings();
  void type_limits_changed(int index);
  void on_change_settings();
  void update_filters_active();
  void show_filters_switch();
  void creating_new();
  void _fill_settings(BotSettingsModel& record) const;
  // Checks every field against the engine's setting ranges, marks the refused ones and shows why
  // below the settings; the first reason, or none when the form is fine.
  std::optional<QString> refused_setting();
  // Why a grid of the form's settings could not place an order now (from the adapter's cached
  // balance and price), or none; none too while balance or price are not known yet.
  std::optional<QString> grid_refusal();
  void save_settings();
  void start_bot();
  void stop_bot();
  void update_status();
  void show_submenu();
  void sub_menu_clicked(const QString& word);
  void set_filters_forms();
  // The orders a forced stop left open: shown with an offer to cancel them.
  void update_left_orders();
  void cancel_left_orders();
  // Takes slot `slot`'s (1 to 5) new filter text into the record at once.
  void on_change_filter(int slot, const QString& text);

  // --- Live view
  void updater();
  void update_tab_trade(bool first = false);
  void update_grid_table();
  void update_balance();
  void update_price();
  void tab_changed(int index);
  static QString filter_name(const std::string& name);

  Ui_BotPageForm ui;

  struct Figures;

 private:
  Figures figures() const;
  // The identity and settings of a bot to create, taken from the form when Create was pressed.
  struct NewBot {
    std::string base, stake, exchange, strategy;
    std::shared_ptr<BotSettingsModel> settings;
  };
  enum class ExchangeCheck { no_adapter, no_pair, listed };
  // Asks the registry for the adapter and its markets on a pool thread; the answer comes back to
  // finish_create on the GUI thread, and is dropped when the page is gone by then.
  void check_exchange(std::shared_ptr<Exchanges> registry, NewBot wanted);
  void finish_create(const NewBot& wanted, ExchangeCheck answer);
  void set_up_live_views();
  void set_live_captions();
  // Clears the grid's change flag and says whether it was set; cleared before the snapshot is taken,
  // so a change the worker makes meanwhile is drawn at the next tick.
  bool take_grid_change();
  void show_trade(const BotSnapshot& s, bool redraw);
  void set_show_current_trade_widgets(const BotSnapshot& s);
  void update_current_trade_info(const BotSnapshot& s);
  void update_filters_info(const BotSnapshot& s);
  void fill_filter_info_table(QTableWidget* table, const std::optional<std::string>& text, double current,
                              int row, double price) const;
  void append_logs(const BotSnapshot& s);
  // Beside each filter slot: its indicator's value and whether it is met while the bot waits on it.
  void show_filter_states(const BotSnapshot& s);
  std::shared_ptr<Exchange> good_adapter() const;
  bool is_long() const;
  void set_status_line(const QString& text);
  // Asks before the More menu's action `word`; true when it may go ahead.
  bool confirm_action(const QString& word);
  // Asks before a start that would take the exchange's requests past 80 % of its limit; true when
  // the start may go ahead.
  bool confirm_budget();
  // The budget line beside Start, from the adapter's count of its requests (no request is sent).
  void update_budget();
  void set_tooltips();
  // The exchange's pairs, offered as the user types the pair (looked up off the GUI thread).
  void offer_pairs();

  std::shared_ptr<Bots> bots_;
  std::shared_ptr<Bot> bot_;
  std::shared_ptr<BotSettingsModel> settings_;
  std::shared_ptr<Settings> global_settings_;
  bool new_ = false;
  bool _create_new = false;
  bool _checking_exchange = false;
  int _current_tab_index = 0;
  State _bot_state = State::STOPPED;
  bool _has_grid = false;
  bool _preview_waits_for_adapter = false;
  std::optional<std::size_t> _last_logs_line;  // none until a line was appended
  MoreSubMenu* sub_menu_ = nullptr;
  PositionBox* position_box_ = nullptr;  // the live view's books; none on a new bot's page
  PriceChart* price_chart_ = nullptr;    // the chart tab; none on a new bot's page
  RiskGroup* risk_ = nullptr;
  QLabel* risk_live_ = nullptr;     // the live view's line of the risk controls
  QLabel* risk_preview_ = nullptr;  // under the grid preview: the loss at the stop loss
  QLabel* budget_ = nullptr;        // beside Start: the exchange's request budget
  QTimer* timer_ = nullptr;
  std::array<FilterForm*, 5> filter_forms_{};
  Confirm confirm_ = ask_user;
  bool cancelling_left_orders_ = false;
};

// The factory the main window asks for a bot page.
BotPageBase* make_bot_page(std::shared_ptr<Bots> bots, std::shared_ptr<Bot> bot,
                           std::shared_ptr<Settings> settings);

}  // namespace zenvor::app

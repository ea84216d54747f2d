#include "app/exchange/exchange_keys.hpp"

#include <stdexcept>

#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include "common/exchange_info.hpp"
#include "core/bots.hpp"
#include "core/request_budget.hpp"
#include "exchange/exchanges.hpp"
#include "repository/records.hpp"

namespace zenvor::app {
namespace {

bool has_pass_phrase(const std::string& name) {
  const ExchangeInfo* info = exchange_info(name);
  return info && info->needs_passphrase;
}

bool has_key_version(const std::string& name) {
  return name == "kucoin";
}

// Overwrites a clear-text secret before its memory is released.
void wipe(std::string& s) {
  volatile char* p = s.data();
  for (std::size_t i = 0; i < s.size(); ++i) p[i] = '\0';
  s.clear();
}

}  // namespace

ExchangeKeys::ExchangeKeys(std::shared_ptr<Settings> settings, const ExchangeKeyEntry& exchange,
                           KeyTest key_test, QWidget* parent)
    : QWidget(parent), settings_(std::move(settings)), exchange_(exchange), key_test_(std::move(key_test)) {
  ui.setupUi(this);
  // The look of the API keys page, kept with the panel so that it holds wherever the panel is shown.
  setStyleSheet(
      "QWidget { color: rgb(221, 221, 221); }"
      "#ExchangeSettings { background: transparent; }"
      "#exchange_block { background-color: #111827; border: none; border-radius: 5px; }"
      "#label, #label_2, #label_3 { font-size: 8pt; }"
      "QLineEdit { color: rgb(230, 230, 230); background-color: #1F2835; border: 1px solid #2c3644;"
      " padding: 5px; border-radius: 5px; }"
      "QLineEdit:focus { border: 1px solid #437DF6; }"
      "QLineEdit:disabled { color: #6b6f78; background-color: #1a2233; }"
      "QPushButton { border-radius: 5px; color: white; background-color: qlineargradient(spread:pad, x1:0, "
      "y1:0.5, x2:1, y2:0.5, stop:0 rgb(59, 130, 246), stop:1 rgb(139, 92, 246)); }"
      "QPushButton:hover { background-color: rgb(126,99,246); }"
      "QPushButton:pressed { background-color: rgb(103,109,246); }"
      "QPushButton:disabled { color: #707070; background-color: rgba(70,70,70,0.3); }");
  ui.password_div->setVisible(has_pass_phrase(exchange_.name));
  ui.key_version_div->setVisible(has_key_version(exchange_.name));
  for (int version : {3, 2}) ui.key_version_comboBox->addItem(QString::number(version), version);
  if (int at = ui.key_version_comboBox->findData(exchange_.key_version); at >= 0) {
    ui.key_version_comboBox->setCurrentIndex(at);
  } else {
    ui.key_version_comboBox->addItem(QString::number(exchange_.key_version), exchange_.key_version);
    ui.key_version_comboBox->setCurrentIndex(ui.key_version_comboBox->count() - 1);
  }
  ui.exchange_info->clear();

  image_ =
      QDir::current().absoluteFilePath(QString::fromStdString("images/exchanges/" + exchange_.name + ".svg"));
  ui.exchange_title->setPixmap(QIcon(image_).pixmap(QSize(100, 20)));
  ui.btn_save->setEnabled(false);
  btn_test = new QPushButton("Test keys", ui.exchange_buttons);
  btn_test->setObjectName("btn_test");
  btn_test->setMinimumHeight(26);
  btn_test->setCursor(Qt::PointingHandCursor);
  btn_test->setToolTip("Asks the exchange whether these keys open the account; stores nothing.");
  btn_save_untested = new QPushButton("Save untested", ui.exchange_buttons);
  btn_save_untested->setObjectName("btn_save_untested");
  btn_save_untested->setMinimumHeight(26);
  btn_save_untested->setCursor(Qt::PointingHandCursor);
  btn_save_untested->setToolTip("Stores the keys encrypted, marked as not working until a save tests them.");
  btn_save_untested->hide();
  ui.exchange_buttons_layout->addWidget(btn_test);
  ui.exchange_buttons_layout->addWidget(btn_save_untested);

  ui.public_key->setText(QString::fromStdString(exchange_.public_key));
  ui.secret_key->setEchoMode(QLineEdit::Password);
  ui.password->setEchoMode(QLineEdit::Password);
  if (!exchange_.secret_key.empty()) {
    ui.secret_key->setText(QString::fromStdString(exchange_.secret_key));
    ui.password->setText(QString::fromStdString(exchange_.password));
  }

  if (!exchange_.public_key.empty() && !exchange_.secret_key.empty()) {
    if (exchange_.good_key) {
      set_status("Working keys", kGood);
    } else {
      set_status("Not working keys", kBad);
    }
  } else if (!exchange_.public_key.empty()) {
    set_status("No secret key", "");
  } else {
    set_status("No keys stored", "");
  }

  // Connected only now, so that filling the fields does not enable saving.
  connect(ui.public_key, &QLineEdit::textChanged, this, &ExchangeKeys::on_change);
  connect(ui.secret_key, &QLineEdit::textChanged, this, &ExchangeKeys::on_change);
  connect(ui.password, &QLineEdit::textChanged, this, &ExchangeKeys::on_change);
  connect(ui.key_version_comboBox, &QComboBox::currentIndexChanged, this, &ExchangeKeys::on_change);
  connect(ui.btn_save, &QPushButton::clicked, this, &ExchangeKeys::btn_save_clicked);
  connect(btn_test, &QPushButton::clicked, this, &ExchangeKeys::btn_test_clicked);
  connect(btn_save_untested, &QPushButton::clicked, this, &ExchangeKeys::btn_save_untested_clicked);
}

void ExchangeKeys::set_status(const QString& text, const char* style) {
  ui.exchange_info->setText(text);
  ui.exchange_info->setStyleSheet(style);
}

void ExchangeKeys::on_change() {
  if (!busy_) ui.btn_save->setEnabled(true);
  // Keys edited after an unreachable test are not the ones that test was for.
  btn_save_untested->hide();
  wipe(untested_secret_);
  wipe(untested_password_);
}

void ExchangeKeys::set_busy(bool busy) {
  busy_ = busy;
  // The fields stay as they were sent to the test until it answers.
  ui.public_key->setEnabled(!busy);
  ui.secret_key->setEnabled(!busy);
  ui.password->setEnabled(!busy);
  btn_test->setEnabled(!busy);
  ui.key_version_comboBox->setEnabled(!busy);
}

int ExchangeKeys::chosen_key_version() const {
  if (!has_key_version(exchange_.name)) return exchange_.key_version;
  return ui.key_version_comboBox->currentData().toInt();
}

void ExchangeKeys::refresh_entry() {
  if (auto entry = settings_->get_exchange(exchange_.name)) exchange_ = *entry;
}

bool ExchangeKeys::store_keys(const QString& public_key, const std::string& encrypted_secret,
                              const std::string& encrypted_password, bool good_key, int key_version) {
  try {
    auto row = ExchangeModel::get_key(settings_->store(), exchange_.name);
    if (!row) throw std::runtime_error("no row for " + exchange_.name);
    row->public_key = public_key.toStdString();
    row->secret_key = encrypted_secret;
    row->password = encrypted_password;
    row->good_key = good_key;
    if (has_key_version(exchange_.name)) row->key_version = key_version;
    Record::commit(settings_->store());
    settings_->set_exchange(*row);
    refresh_entry();
    return true;
  } catch (const std::exception&) {
    // A failed write must not end the program from inside an event handler; the store's own message
    // may quote the row, so it is not shown.
    set_status(kStoreFailed, kBad);
    return false;
  }
}

void ExchangeKeys::btn_save_clicked() {
  if (busy_) return;
  ui.btn_save->setEnabled(false);
  if (ui.secret_key->text().isEmpty()) {
    std::string password = ui.password->text().toStdString();
    set_status("Saved!", "");
    store_keys(ui.public_key->text(), "", "", false, chosen_key_version());
    wipe(password);
    emit save_finished();
    return;
  }
  run_test(true);
}

void ExchangeKeys::btn_test_clicked() {
  if (busy_) return;
  if (ui.secret_key->text().isEmpty()) {
    set_status("No secret key", kBad);
    return;
  }
  run_test(false);
}

void ExchangeKeys::run_test(bool store) {
  const QString public_key = ui.public_key->text();
  std::string secret = ui.secret_key->text().toStdString();
  std::string password = ui.password->text().toStdString();
  const int key_version = chosen_key_version();
  btn_save_untested->hide();
  set_busy(true);
  set_status(kChecking, "");
  QPointer<ExchangeKeys> self(this);
  QThreadPool::globalInstance()->start([self, store, test = key_test_, settings = settings_,
                                        name = exchange_.name, public_key, secret = std::move(secret),
                                        password = std::move(password), key_version]() mutable {
    KeyCheck verdict = KeyCheck::rejected;
    std::string encrypted_secret;
    std::string encrypted_password;
    try {
      if (test) verdict = test(name, public_key.toStdString(), secret, password, key_version);
      // Kept encrypted for a store now, or for "Save untested" when the exchange did not answer.
      if (verdict != KeyCheck::rejected) {
        encrypted_secret = settings->encrypt_exchange_secret(secret);
        encrypted_password = settings->encrypt_exchange_secret(password);
      }
    } catch (const std::exception&) {
      verdict = KeyCheck::rejected;  // a test that cannot run did not accept the keys
    }
    const bool empty_password = password.empty();
    wipe(secret);
    wipe(password);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, verdict, store, public_key, empty_password, encrypted_secret, encrypted_password,
         key_version] {
          if (self)
            self->finish_test(verdict, store, public_key, empty_password, encrypted_secret,
                              encrypted_password, key_version);
        },
        Qt::QueuedConnection);
  });
}

void ExchangeKeys::finish_test(KeyCheck verdict, bool store, const QString& public_key, bool empty_password,
                               const std::string& encrypted_secret, const std::string& encrypted_password,
                               int key_version) {
  set_busy(false);
  switch (verdict) {
    case KeyCheck::accepted:
      if (!store) {
        set_status(kKeysWork, kGood);
      } else if (store_keys(public_key, encrypted_secret, encrypted_password, true, key_version)) {
        set_status("Success!", kGood);
      }
      break;
    case KeyCheck::unreachable:
      set_status(kUnreachable, kBad);
      untested_public_key_ = public_key;
      untested_secret_ = encrypted_secret;
      untested_password_ = encrypted_password;
      untested_key_version_ = key_version;
      btn_save_untested->show();
      break;
    case KeyCheck::rejected:
      if (exchange_.name == "okx" && empty_password) {
        set_status("Invalid password.", kBad);
      } else {
        set_status("Invalid API-keys or IP address.", kBad);
      }
      break;
  }
  emit save_finished();
}

void ExchangeKeys::btn_save_untested_clicked() {
  if (busy_ || untested_secret_.empty()) return;
  btn_save_untested->hide();
  if (store_keys(untested_public_key_, untested_secret_, untested_password_, false, untested_key_version_))
    set_status(kSavedUntested, "");
  untested_secret_.clear();
  untested_password_.clear();
  // A later save tests them again.
  ui.btn_save->setEnabled(true);
  emit save_finished();
}

void ExchangeKeys::show_budget(std::function<std::optional<std::string>()> line) {
  auto* label = new QLabel(ui.exchange_info_block);
  label->setObjectName("budget_label");
  label->setStyleSheet("font-size: 8pt; color: rgb(156, 163, 175);");
  label->setToolTip(
      "The request weight the bots of this exchange use per minute against its tightest limit, and how "
      "many more bots of the default settings fit below 80 % of it.");
  ui.exchange_info_layout->insertWidget(ui.exchange_info_layout->indexOf(ui.exchange_title) + 1, label);
  auto update = [label, line = std::move(line)] {
    const std::optional<std::string> text = line();
    label->setText(text ? QString::fromStdString(*text) : QString());
    label->setVisible(text.has_value());
  };
  update();
  auto* timer = new QTimer(label);
  QObject::connect(timer, &QTimer::timeout, label, update);
  timer->start(kBudgetTickMs);
}

QWidget* make_exchange_keys(const ExchangeKeyEntry& entry, std::shared_ptr<Settings> settings,
                            std::shared_ptr<Bots> bots) {
  ExchangeEnv env = bots && bots->exchanges() ? bots->exchanges()->env() : ExchangeEnv{};
  KeyTest test = [env](const std::string& name, const std::string& public_key, const std::string& secret,
                       const std::string& password, int key_version) {
    return Exchanges::check_keys(name, public_key, secret, password, env, key_version);
  };
  auto* panel = new ExchangeKeys(std::move(settings), entry, std::move(test));
  if (bots) {
    panel->show_budget([bots, name = entry.name]() -> std::optional<std::string> {
      auto registry = bots->exchanges();
      auto adapter = registry ? registry->built(name) : nullptr;
      if (!adapter) return std::nullopt;
      const BudgetInputs in = budget_inputs(*adapter, bots->bots());
      const double interval_s = BotSettingsModel().interval.get();  // a new bot's pause
      const auto budget = request_budget(in.usage, in.running_bots, in.stream_up,
                                         estimate_bot_load(name, interval_s, in.stream_up));
      if (!budget) return std::nullopt;
      return budget_line(*budget);
    });
  }
  return panel;
}

}  // namespace zenvor::app

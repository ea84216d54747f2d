// A throwaway home for a screenshot program: logs, trade.db and settings in a temporary folder, on a
// virtual clock, so that drawing the pictures touches nothing of the user's and repeats exactly.
#pragma once

#include <filesystem>
#include <memory>

#include <QTemporaryDir>

#include "common/clock.hpp"
#include "common/logging.hpp"
#include "repository/records.hpp"
#include "settings/settings.hpp"

namespace zenvor::screenshot {

struct Home {
  Home() : path(dir.path().toStdString()), clock(std::make_shared<VirtualClock>(1'766'500'000'000)) {
    logging::set_log_dir(path);
    logging::set_stdout_mirror(false);
    settings =
        std::make_shared<Settings>(init_db("sqlite:///" + (path / "trade.db").string(), clock.get()), path);
    settings->set_full_log(false);
    settings->set_send_profit(false);
    settings->update_exchanges();
  }

  QTemporaryDir dir;
  std::filesystem::path path;
  std::shared_ptr<VirtualClock> clock;
  std::shared_ptr<Settings> settings;
};

}  // namespace zenvor::screenshot

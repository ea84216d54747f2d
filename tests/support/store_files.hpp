// A trade.db as the program wrote it before the filter and initial-limit columns existed: the tables
// without those seven columns, one bot (id 7, binance BTC/USDT LONG, RUNNING, profit 12.5) with its
// settings (id 3) and grid (id 5), and the setting full_log.
#pragma once

#include <filesystem>

namespace zenvor::testing {

void make_old_store_file(const std::filesystem::path& file);

}  // namespace zenvor::testing

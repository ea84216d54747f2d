#include "app/main/page_slots.hpp"

#include "app/bot_page/bot_page.hpp"
#include "app/exchange/exchange_keys.hpp"
#include "core/bots.hpp"
#include "exchange/exchanges.hpp"
#include "settings/settings.hpp"

namespace zenvor::app {

PageFactories default_page_factories() {
  PageFactories pages;
  pages.bot_page = make_bot_page;
  pages.exchange_keys = make_exchange_keys;
  return pages;
}

}  // namespace zenvor::app

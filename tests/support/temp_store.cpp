#include "temp_store.hpp"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "repository/records.hpp"
#include "repository/store.hpp"

namespace zenvor::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zenvor-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

TempStore::TempStore(const Clock* clock) : store_(init_db(url(), clock ? clock : &this->clock)) {}

TempStore::~TempStore() {
  close_db(*store_);
}

}  // namespace zenvor::testing

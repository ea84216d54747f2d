// Points the per-exchange logs at a fresh temporary folder for one test and keeps them off stdout.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/logging.hpp"
#include "temp_store.hpp"

namespace zenvor::testing {

class LogDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<TempDir>();
    dir_ = temp_->path();
    logging::reset();
    logging::set_log_dir(dir_);
    logging::set_stdout_mirror(false);
  }
  void TearDown() override {
    logging::reset();
    logging::set_log_dir({});
    logging::set_stdout_mirror(true);
    temp_.reset();
  }
  std::string log_text(const std::string& name) const {
    std::ifstream in(dir_ / (name + ".log"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::unique_ptr<TempDir> temp_;
  std::filesystem::path dir_;
};

}  // namespace zenvor::testing

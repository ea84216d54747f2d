// Points the per-exchange logs at a fresh temporary folder for one test and keeps them off stdout.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/logging.hpp"

namespace zenvor::testing {

class LogDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("zenvor-exchange-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    logging::reset();
    logging::set_log_dir(dir_);
    logging::set_stdout_mirror(false);
  }
  void TearDown() override {
    logging::reset();
    logging::set_log_dir({});
    logging::set_stdout_mirror(true);
    std::filesystem::remove_all(dir_);
  }
  std::string log_text(const std::string& name) const {
    std::ifstream in(dir_ / (name + ".log"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir_;
};

}  // namespace zenvor::testing

// A fresh simulated machine per test, with a host folder for drive K: (removable, labelled
// KORVELLA) and helpers to lay out host files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Files.h"
#include "platform/Simulation.h"

class SimTest : public ::testing::Test {
protected:
  void SetUp() override {
    platform::sim::Reset();
    char pattern[] = "/tmp/kit-simtest-XXXXXX";
    root_ = ::mkdtemp(pattern);
    std::filesystem::create_directories(root_ + "/k");
    platform::sim::Drive k;
    k.letter = 'K';
    k.hostFolder = root_ + "/k";
    k.type = platform::DRIVE_REMOVABLE;
    k.label = "KORVELLA";
    platform::sim::AddDrive(k);
  }
  void TearDown() override {
    platform::sim::Reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // A host file under K:'s folder (relative path with "/"), parents made.
  std::string Put(const std::string& relative, const std::string& content = "x") {
    std::string path = K(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string K(const std::string& relative) const { return root_ + "/k/" + relative; }
  static std::string Read(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string root_;
};

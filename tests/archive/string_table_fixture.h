// The engine's default dialogs take their texts from the program's string table, which the
// localizer serves: tests that read those texts install one for the whole test program.
#pragma once

#include <gtest/gtest.h>

#include "classlib/Localizer.h"

namespace stringtablefx {

class StringTableEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    if (Localizer == nullptr)
      Localizer = &localizer_;
  }
  void TearDown() override {
    if (Localizer == &localizer_)
      Localizer = nullptr;
  }

private:
  TLocalizer localizer_;
};

inline const auto* const environment = ::testing::AddGlobalTestEnvironment(new StringTableEnvironment);

} // namespace stringtablefx

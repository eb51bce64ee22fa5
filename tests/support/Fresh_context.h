// A test that starts and ends with a fresh program context: every part of it made anew (the interface,
// input, the configuration, the module's data), the null providers and every program service empty,
// whatever an earlier test installed or left. A fixture built on it installs its own providers after
// Fresh_context_test::SetUp and calls Fresh_context_test::TearDown last.
#pragma once

#include "tests/support/Service_reset.h"
#include "qor/core/Context_parts.h"

#include <gtest/gtest.h>

class Fresh_context_test : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_program_services();
        remake_program_context();
    }
    void TearDown() override {
        reset_program_services();
        remake_program_context();
    }
};

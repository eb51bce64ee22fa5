// A test that starts and ends with a fresh program context: the null providers and every program
// service empty, whatever an earlier test installed. A fixture built on it installs its own providers
// after Fresh_context_test::SetUp and calls Fresh_context_test::TearDown last.
#pragma once

#include "program/src/shell/Service_reset.h"

#include <gtest/gtest.h>

class Fresh_context_test : public ::testing::Test {
  protected:
    void SetUp() override { reset_program_services(); }
    void TearDown() override { reset_program_services(); }
};

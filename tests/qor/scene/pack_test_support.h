// Shared set-up of the resource pack tests: an empty resource manager with the body-part hooks,
// boxes recorded instead of shown, and a scratch working folder.
#pragma once

#include "platform/window/Message_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

class qorIO_Stream;
class qorMaterial;
class qorShader;

class Pack_test : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::vector<std::string> boxes_shown() const;
    // The default shader and material every mesh can link.
    void add_defaults();
    // The stream's bytes.
    static std::string bytes_of(const qorIO_Stream& stream);

    platform::Recording_message_box_backend boxes;
    std::string folder;

  private:
    std::string previous_folder_;
};

// The message of the fatal error that action raises, or "(no fatal error)".
std::string fatal_message(const std::function<void()>& action);

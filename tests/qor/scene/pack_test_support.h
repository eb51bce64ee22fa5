// Shared set-up of the resource pack tests: the resource tests' set-up with the body-part hooks.
#pragma once

#include "tests/qor/render/render_test_support.h"

#include <string>

class qorIO_Stream;

class Pack_test : public Render_test {
  protected:
    void SetUp() override;

    // The default shader and material every mesh can link.
    void add_defaults();
    // The stream's bytes.
    static std::string bytes_of(const qorIO_Stream& stream);
};

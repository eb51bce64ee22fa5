// The question shown at a first start on a Turkish system while the game speaks another language: switch
// the game to Turkish (the program starts again in it) or go on.
#pragma once

#include "platform/dialogs/Dialog.h"
#include "qor/core/qorString.h"

constexpr int language_question_text = 1047;
constexpr int language_question_yes = 1; // also the result that ends start-up
constexpr int language_question_no = 2;

struct Language_question_services {
    qorString (*get_text)(const char* key) = nullptr;
    const char* (*language_code)() = nullptr;
    // Makes the code current and writes language.txt.
    void (*set_language)(const char* code) = nullptr;
    bool (*restart_program)() = nullptr;
};

class Language_question : public platform::Dialog_client {
  public:
    explicit Language_question(const Language_question_services& services);

    const platform::Dialog_form& form() const override { return form_; }
    void handle(const platform::Dialog_action& action) override;
    bool ended(int& result) const override;

  private:
    Language_question_services services_;
    platform::Dialog_form form_;
    int result_ = 0;
};

// Shows the question; a question that could not be shown answers no.
int run_language_question(platform::Dialog_backend& backend, const Language_question_services& services);

// Starts the program's own executable again, without arguments, through the system provider; false when
// it could not.
bool restart_program();

// The question shown at a first start on a Turkish system while the game speaks another language: switch
// the game to Turkish (the program starts again in it) or go on.
#pragma once

#include "platform/dialogs/Dialog.h"
#include "qor/core/qorString.h"

constexpr int language_question_text = 1047;
constexpr int language_question_yes = 1; // also the result that ends start-up
constexpr int language_question_no = 2;

// What the question needs of the language tables and the process; the program supplies them.
class Language_question_services {
  public:
    virtual ~Language_question_services() = default;
    // The current language's text of a key.
    virtual qorString get_text(const char* key) = 0;
    // The current language's code.
    virtual const char* language_code() = 0;
    // Makes the code current and writes language.txt.
    virtual void set_language(const char* code) = 0;
    // Starts the program again; false when it could not.
    virtual bool restart_program() = 0;
};

// No language tables or process behind the question: texts are their keys, the language is the core's
// current one and never changes, and nothing restarts.
class Null_language_question_services : public Language_question_services {
  public:
    qorString get_text(const char* key) override { return qorString(key); }
    const char* language_code() override;
    void set_language(const char*) override {}
    bool restart_program() override { return false; }
};

class Language_question : public platform::Dialog_client {
  public:
    // The services outlive the question.
    explicit Language_question(Language_question_services& services);
    explicit Language_question(Language_question_services&& services) = delete;

    const platform::Dialog_form& form() const override { return form_; }
    void handle(const platform::Dialog_action& action) override;
    bool ended(int& result) const override;

  private:
    Language_question_services& services_;
    platform::Dialog_form form_;
    int result_ = 0;
};

// Shows the question; a question that could not be shown answers no.
int run_language_question(platform::Dialog_backend& backend, Language_question_services& services);

// Starts the program's own executable again, without arguments (spawn_executable); false when it could
// not.
bool restart_program();

/*
 * Builds a fixed form with one text and two buttons, and turns the user's actions into a result
 * that ends the modal run. Texts, language changes and the restart go through the services object,
 * while the form's script comes from the core's current language code. The result stays 0 while
 * the question is open and is set once.
 */
#include "program/src/driver/Language_question.h"

#include "program/src/driver/Language_charset.h"
#include "program/src/services/System_service.h"
#include "qor/core/Localisation.h"

#include <string>

bool restart_program() {
    // On Linux this link leads to the running executable, whatever the working folder or the name
    // it was started by.
    return spawn_executable("/proc/self/exe");
}

const char* Null_language_question_services::language_code() {
    return current_language_code.c_str();
}

Language_question::Language_question(Language_question_services& services) : services_(services) {
    using platform::Dialog_control;
    using platform::Dialog_control_kind;
    // The string is copied because the services return a temporary that is gone after the call.
    const auto text = [&](const char* key) -> std::string { return services_.get_text(key).c_str(); };
    form_.title = "";
    form_.width = 420;
    form_.height = 180;
    form_.script = dialog_script_of_charset(language_charset(current_language_code.c_str()));
    form_.controls.push_back(Dialog_control{language_question_text,
                                            Dialog_control_kind::label,
                                            text("ui_switch_to_turkish_explanation"),
                                            {20, 20, 380, 90}});
    form_.controls.push_back(Dialog_control{language_question_yes,
                                            Dialog_control_kind::button,
                                            text("ui_switch_to_turkish_yes"),
                                            {60, 125, 140, 30}});
    form_.controls.push_back(Dialog_control{language_question_no,
                                            Dialog_control_kind::button,
                                            text("ui_switch_to_turkish_no"),
                                            {220, 125, 140, 30}});
}

void Language_question::handle(const platform::Dialog_action& action) {
    // The first answer stands: later actions must not switch the language or restart a second
    // time.
    if (result_ != 0) return;
    if (action.kind == platform::Dialog_action_kind::close_requested ||
        (action.kind == platform::Dialog_action_kind::pressed && action.control == language_question_no)) {
        result_ = language_question_no;
        return;
    }
    if (action.kind != platform::Dialog_action_kind::pressed || action.control != language_question_yes)
        return;
    // A copy, not the pointer: set_language may change the very buffer that language_code points
    // into, and the comparison would then always find them equal.
    const std::string before = services_.language_code();
    services_.set_language("tr");
    // Restarts only if the switch took effect, so services that ignore set_language cause no
    // restart. The answer is yes in either case, even when the restart reports failure.
    if (services_.language_code() != before) services_.restart_program();
    result_ = language_question_yes;
}

bool Language_question::ended(int& result) const {
    result = result_;
    return result_ != 0;
}

int run_language_question(platform::Dialog_backend& backend, Language_question_services& services) {
    Language_question question(services);
    const int result = backend.run_modal(question);
    // Everything but an explicit yes becomes no, including whatever the backend returns when it
    // showed nothing.
    return result == language_question_yes ? language_question_yes : language_question_no;
}

/*
 * Draws a Dialog_form with Dear ImGui from scratch each frame and appends what the user did to the
 * caller's list of actions. The form is read and not changed here: a click shows its effect once
 * the logic has handled the action and the form is drawn again. Dialog_input carries window events
 * the other way: feed queues button and keyboard events, and begin_frame, which must run before
 * ImGui::NewFrame, releases as many as ImGui can tell apart in one frame. The font functions
 * choose a file and glyph ranges for the dialog's script and fill the atlas, which has to happen
 * outside a frame.
 */
#include "platform/dialogs/Dialog_imgui.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace platform {
namespace {

// ImGui's mouse button slots: 0 left, 1 right, 2 middle; the window layer counts 1 left, 2 middle, 3 right.
int mouse_slot(int button) {
    // Other buttons give -1, which feed drops; begin_frame indexes arrays of three with the slot,
    // so nothing above 2 may be returned.
    switch (button) {
    case 1:
        return 0;
    case 3:
        return 1;
    case 2:
        return 2;
    default:
        return -1;
    }
}

// USB HID usage ids of the keys ImGui navigates and edits with.
struct Key_binding {
    ImGuiKey key;
    int scancode;
};
// begin_frame copies these into io.KeyMap, and apply_keyboard_event sets io.KeysDown by scancode,
// so ImGui finds Enter by reading KeysDown[40]. A key that is missing here still sets its KeysDown
// entry, but ImGui's navigation and editing do not see it.
constexpr Key_binding key_bindings[] = {
    {ImGuiKey_Tab, 43},       {ImGuiKey_LeftArrow, 80}, {ImGuiKey_RightArrow, 79}, {ImGuiKey_UpArrow, 82},
    {ImGuiKey_DownArrow, 81}, {ImGuiKey_PageUp, 75},    {ImGuiKey_PageDown, 78},   {ImGuiKey_Home, 74},
    {ImGuiKey_End, 77},       {ImGuiKey_Insert, 73},    {ImGuiKey_Delete, 76},     {ImGuiKey_Backspace, 42},
    {ImGuiKey_Space, 44},     {ImGuiKey_Enter, 40},     {ImGuiKey_Escape, 41},     {ImGuiKey_KeyPadEnter, 88},
    {ImGuiKey_A, 4},          {ImGuiKey_C, 6},          {ImGuiKey_V, 25},          {ImGuiKey_X, 27},
    {ImGuiKey_Y, 28},         {ImGuiKey_Z, 29},
};

// Each table is a list of inclusive first and last pairs ended by 0. ImGui keeps the pointer until
// the atlas is built, so the tables must have static lifetime. The pair 0x2013 to 0x2026 adds
// dashes, curly quotes and the ellipsis.
constexpr ImWchar latin_extended_ranges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2013, 0x2026, 0};
constexpr ImWchar greek_ranges[] = {0x0020, 0x00FF, 0x0370, 0x03FF, 0x2013, 0x2026, 0};
constexpr ImWchar hebrew_ranges[] = {0x0020, 0x00FF, 0x0590, 0x05FF, 0x2013, 0x2026, 0};

bool is_cjk(Dialog_script script) {
    return script == Dialog_script::japanese || script == Dialog_script::korean ||
           script == Dialog_script::chinese_simplified || script == Dialog_script::chinese_traditional;
}

void draw_tabs(const Dialog_control& control, std::vector<Dialog_action>& actions) {
    if (!ImGui::BeginTabBar("##tabs", ImGuiTabBarFlags_NoTooltip)) return;
    for (std::size_t i = 0; i < control.items.size(); ++i) {
        const int index = static_cast<int>(i);
        // The model decides which tab is shown; ImGui only reports the click.
        const ImGuiTabItemFlags flags = index == control.selected ? ImGuiTabItemFlags_SetSelected : 0;
        // The index in the ID stack keeps tabs with equal captions apart.
        ImGui::PushID(index);
        const bool open = ImGui::BeginTabItem((control.items[i].text + "##tab").c_str(), nullptr, flags);
        // Tests the tab item just submitted. A click on the tab already shown is dropped, so the
        // logic is not asked to switch to where it is.
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && index != control.selected)
            actions.push_back({Dialog_action_kind::selection_made, control.id, index, {}});
        if (open) ImGui::EndTabItem();
        ImGui::PopID();
    }
    ImGui::EndTabBar();
}

void draw_list_box(const Dialog_control& control, std::vector<Dialog_action>& actions) {
    const Rect& r = control.rect;
    if (!ImGui::BeginListBox("##list_box", ImVec2(static_cast<float>(r.width), static_cast<float>(r.height))))
        return;
    const ImGuiIO& io = ImGui::GetIO();
    for (std::size_t i = 0; i < control.items.size(); ++i) {
        const int index = static_cast<int>(i);
        // The highlight comes from the form: per-item flags with multi_select, otherwise the
        // single selected index, where -1 matches no item.
        const bool chosen = control.multi_select ? control.items[i].chosen : index == control.selected;
        ImGui::PushID(index);
        if (ImGui::Selectable(control.items[i].text.c_str(), chosen, ImGuiSelectableFlags_AllowDoubleClick)) {
            // With AllowDoubleClick, Selectable also returns true on the second press of a double
            // click. The first click has gone out as item_clicked by then, so the logic gets
            // item_clicked followed by double_clicked. With both keys held, ctrl wins over shift.
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
                actions.push_back({Dialog_action_kind::double_clicked, control.id, index, {}});
            else
                actions.push_back({Dialog_action_kind::item_clicked, control.id, index,
                                   io.KeyCtrl    ? "ctrl"
                                   : io.KeyShift ? "shift"
                                                 : ""});
        }
        ImGui::PopID();
    }
    ImGui::EndListBox();
}

// The text's lines with their runs' colours, only the lines in view; a line is as tall as the rule that
// scrolls the text expects.
void draw_coloured_text(const Dialog_control& control) {
    // scroll_top counts pixels at this line height: 170 puts the line with index 10 at the top.
    // Changing it here alone would make the logic scroll to the wrong line.
    constexpr float line_pixels = 17.0f;
    const Rect& r = control.rect;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(255, 255, 255, 255));
    ImGui::BeginChild("##coloured_text", ImVec2(static_cast<float>(r.width), static_cast<float>(r.height)),
                      true, ImGuiWindowFlags_AlwaysVerticalScrollbar | ImGuiWindowFlags_HorizontalScrollbar);
    // The child window's own storage remembers the last scroll_top applied. Setting the scroll
    // just when the value differs leaves the user free to scroll by hand in between; the default
    // of -1 makes the first frame apply a scroll_top of 0 too.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID scroll_key = ImGui::GetID("##scroll_top");
    if (storage->GetInt(scroll_key, -1) != control.scroll_top) {
        storage->SetInt(scroll_key, control.scroll_top);
        ImGui::SetScrollY(static_cast<float>(control.scroll_top));
    }
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    // Text height plus spacing has to come to line_pixels, since the clipper computes positions
    // from it: a 13-pixel font gets a spacing of 4. This holds for fonts up to 17 pixels high.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                        ImVec2(spacing.x, std::max(0.0f, line_pixels - ImGui::GetTextLineHeight())));
    const std::string& text = control.text;
    // Byte offsets of the line starts: "ab\ncd" gives 0 and 3. Empty text still has one line, and
    // a final newline adds an empty last one.
    std::vector<int> line_starts{0};
    for (int i = 0; i < static_cast<int>(text.size()); ++i)
        if (text[static_cast<std::size_t>(i)] == '\n') line_starts.push_back(i + 1);
    // The binary search below needs runs whose ends ascend, so they must be sorted and must not
    // overlap.
    const auto& runs = control.runs;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(line_starts.size()), line_pixels);
    while (clipper.Step()) {
        for (int line = clipper.DisplayStart; line < clipper.DisplayEnd; ++line) {
            const int start = line_starts[static_cast<std::size_t>(line)];
            // The next line's start less one leaves out the newline: in "ab\ncd" the first line
            // ends at 3 - 1 = 2. A carriage return before it is cut off as well.
            int end = line + 1 < static_cast<int>(line_starts.size())
                          ? line_starts[static_cast<std::size_t>(line) + 1] - 1
                          : static_cast<int>(text.size());
            if (end > start && text[static_cast<std::size_t>(end) - 1] == '\r') --end;
            // The first run that reaches into the line.
            auto run = std::lower_bound(runs.begin(), runs.end(), start,
                                        [](const Dialog_text_run& a, int at) { return a.end <= at; });
            int at = start;
            // Splits the line where the colour changes. For bytes 0 to 10 and a run [3, 6) the
            // pieces are 0 to 3 in black, 3 to 6 in the run's colour and 6 to 10 in black. The
            // test stands at the end so that an empty line still submits one empty text, which
            // takes up its line height; without it the following lines would move up.
            do {
                while (run != runs.end() && run->end <= at)
                    ++run;
                const bool inside = run != runs.end() && run->start <= at;
                const int piece_end =
                    inside ? std::min(end, run->end) : std::min(end, run != runs.end() ? run->start : end);
                // Later pieces join the previous one with no gap; the first must start a new line.
                if (at > start) ImGui::SameLine(0.0f, 0.0f);
                ImGui::PushStyleColor(ImGuiCol_Text, inside ? IM_COL32(run->r, run->g, run->b, 255)
                                                            : IM_COL32(0, 0, 0, 255));
                ImGui::TextUnformatted(text.data() + at, text.data() + piece_end);
                ImGui::PopStyleColor();
                at = piece_end;
            } while (at < end);
        }
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::PopStyleColor();
}
} // namespace

// Submits the visible controls in form order, at positions relative to the current ImGui window,
// and appends to actions without clearing it. The caller must have begun a window whose content
// starts at its corner, or the whole form is shifted by the padding.
void draw_form_controls(const Dialog_form& form, std::vector<Dialog_action>& actions,
                        const Dialog_texture_lookup& texture_of) {
    for (const Dialog_control& control : form.controls) {
        if (!control.visible) continue;
        const Rect& r = control.rect;
        // The control's id scopes the fixed labels below, such as "##edit", so ids must differ
        // within a form. ImGui shows nothing from "##" on but includes it in the ID, so a button
        // with an empty caption still has one.
        ImGui::PushID(control.id);
        if (!control.enabled) ImGui::BeginDisabled();
        ImGui::SetCursorPos(ImVec2(static_cast<float>(r.x), static_cast<float>(r.y)));
        switch (control.kind) {
        case Dialog_control_kind::button:
            if (ImGui::Button((control.text + "##button").c_str(),
                              ImVec2(static_cast<float>(r.width), static_cast<float>(r.height))))
                actions.push_back({Dialog_action_kind::pressed, control.id, -1});
            break;
        case Dialog_control_kind::label:
            // The wrap position is an x coordinate in the window, not a width, hence r.x +
            // r.width.
            ImGui::PushTextWrapPos(static_cast<float>(r.x + r.width));
            ImGui::TextUnformatted(control.text.c_str());
            ImGui::PopTextWrapPos();
            break;
        case Dialog_control_kind::drop_down_list: {
            const int count = static_cast<int>(control.items.size());
            // An index of -1 or past the end shows an empty preview instead of reading outside
            // items.
            const bool has_selection = control.selected >= 0 && control.selected < count;
            const char* preview =
                has_selection ? control.items[static_cast<std::size_t>(control.selected)].text.c_str() : "";
            ImGui::SetNextItemWidth(static_cast<float>(r.width));
            if (ImGui::BeginCombo("##list", preview)) {
                // Escape closes the open list; only with no list open does it close the dialog.
                if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
                    ImGui::CloseCurrentPopup();
                for (int i = 0; i < count; ++i) {
                    ImGui::PushID(i);
                    const bool chosen = i == control.selected;
                    // Picking the item already chosen is reported as well, unlike a click on the
                    // current tab.
                    if (ImGui::Selectable(control.items[static_cast<std::size_t>(i)].text.c_str(), chosen))
                        actions.push_back({Dialog_action_kind::selection_made, control.id, i});
                    if (chosen) ImGui::SetItemDefaultFocus();
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
            break;
        }
        case Dialog_control_kind::picture:
            // A missing image, an empty lookup or a null texture leaves the place blank.
            if (control.image && texture_of) {
                if (void* texture = texture_of(*control.image))
                    ImGui::Image(texture, ImVec2(static_cast<float>(r.width), static_cast<float>(r.height)));
            }
            break;
        case Dialog_control_kind::check_box: {
            // ImGui flips this copy. The box itself changes once the logic has updated checked in
            // the form.
            bool checked = control.checked;
            if (ImGui::Checkbox((control.text + "##check").c_str(), &checked))
                actions.push_back({Dialog_action_kind::toggled, control.id, checked ? 1 : 0, {}});
            break;
        }
        case Dialog_control_kind::track_bar: {
            int position = control.position;
            ImGui::SetNextItemWidth(static_cast<float>(r.width));
            // The empty format hides the number on the slider, and AlwaysClamp also limits values
            // typed into it. The comparison drops edits that end on the position the form already
            // has.
            if (ImGui::SliderInt("##track", &position, control.minimum, control.maximum, "",
                                 ImGuiSliderFlags_AlwaysClamp) &&
                position != control.position)
                actions.push_back({Dialog_action_kind::moved, control.id, position, {}});
            break;
        }
        case Dialog_control_kind::number_edit: {
            // The model owns the text: the buffer is refilled from it every frame.
            char buffer[32] = {};
            // std::string::copy writes no terminator; the zeroed buffer and the byte held back
            // supply it. Text beyond 31 bytes is cut.
            control.text.copy(buffer, sizeof buffer - 1);
            ImGui::SetNextItemWidth(static_cast<float>(r.width));
            if (ImGui::InputText("##edit", buffer, sizeof buffer, ImGuiInputTextFlags_CharsDecimal))
                actions.push_back({Dialog_action_kind::text_changed, control.id, -1, buffer});
            // Comes after the change test, so when both happen in one frame the logic gets
            // text_changed before focus_lost.
            if (ImGui::IsItemDeactivated())
                actions.push_back({Dialog_action_kind::focus_lost, control.id, -1, buffer});
            break;
        }
        case Dialog_control_kind::tabs:
            draw_tabs(control, actions);
            break;
        case Dialog_control_kind::list_box:
            draw_list_box(control, actions);
            break;
        case Dialog_control_kind::group_box: {
            // The caption over a rule as wide as the box.
            ImGui::TextUnformatted(control.text.c_str());
            const ImVec2 start = ImGui::GetCursorScreenPos();
            ImGui::GetWindowDrawList()->AddLine(ImVec2(start.x, start.y),
                                                ImVec2(start.x + static_cast<float>(r.width), start.y),
                                                ImGui::GetColorU32(ImGuiCol_Separator));
            break;
        }
        case Dialog_control_kind::text_edit: {
            char buffer[4097] = {}; // a folder path of up to 4096 characters

            control.text.copy(buffer, sizeof buffer - 1);
            ImGui::SetNextItemWidth(static_cast<float>(r.width));
            const ImGuiInputTextFlags edit_flags = control.read_only ? ImGuiInputTextFlags_ReadOnly : 0;
            if (ImGui::InputText("##text", buffer, sizeof buffer, edit_flags) && !control.read_only)
                actions.push_back({Dialog_action_kind::text_changed, control.id, -1, buffer});
            // A read-only edit can still be clicked into and left, so the flag is tested here too,
            // or leaving it would report focus_lost.
            if (ImGui::IsItemDeactivated() && !control.read_only)
                actions.push_back({Dialog_action_kind::focus_lost, control.id, -1, buffer});
            break;
        }
        case Dialog_control_kind::push_check_box: {
            // Drawn in the pressed colour while checked. The form does not change during the call,
            // so this push and the pop below stay paired. The action carries the opposite of the
            // present state.
            if (control.checked)
                ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
            if (ImGui::Button((control.text + "##push").c_str(),
                              ImVec2(static_cast<float>(r.width), static_cast<float>(r.height))))
                actions.push_back({Dialog_action_kind::toggled, control.id, control.checked ? 0 : 1, {}});
            if (control.checked) ImGui::PopStyleColor();
            break;
        }
        case Dialog_control_kind::text_box:
            ImGui::BeginChild("##text_box", ImVec2(static_cast<float>(r.width), static_cast<float>(r.height)),
                              true, ImGuiWindowFlags_AlwaysVerticalScrollbar);
            ImGui::TextUnformatted(control.text.c_str());
            ImGui::EndChild();
            break;
        case Dialog_control_kind::coloured_text:
            draw_coloured_text(control);
            break;
        case Dialog_control_kind::colour_swatch: {
            const ImVec2 low = ImGui::GetCursorScreenPos();
            const ImVec2 high(low.x + static_cast<float>(r.width), low.y + static_cast<float>(r.height));
            ImDrawList& draw = *ImGui::GetWindowDrawList();
            // 0xRRGGBB is taken apart by shifts: 0x336699 gives 0x33, 0x66 and 0x99.
            draw.AddRectFilled(low, high,
                               IM_COL32(control.colour >> 16 & 0xFF, control.colour >> 8 & 0xFF,
                                        control.colour & 0xFF, 255));
            draw.AddRect(low, high, ImGui::GetColorU32(ImGuiCol_Border));
            // Draw-list shapes take no room in the layout; the dummy item claims the rectangle for
            // the window.
            ImGui::Dummy(ImVec2(static_cast<float>(r.width), static_cast<float>(r.height)));
            break;
        }
        }
        if (!control.enabled) ImGui::EndDisabled();
        ImGui::PopID();
    }
}

// Covers the whole display with one bare window, whatever width and height the form states. The
// style values are pushed before Begin because Begin reads them; with zero padding, a control at
// (0, 0) sits in the display's corner.
void draw_form(const Dialog_form& form, std::vector<Dialog_action>& actions,
               const Dialog_texture_lookup& texture_of) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::Begin("##dialog_form", nullptr, flags);
    draw_form_controls(form, actions, texture_of);
    ImGui::End();
    ImGui::PopStyleVar(3);
}

// Draws the form as a movable, titled window inside a larger ImGui surface. x and y apply when the
// window appears, so the user can drag it afterwards. origin, if given, receives the screen
// position of the form's (0, 0), and is left alone in a frame where Begin reports nothing to draw.
void draw_form_window(const Dialog_form& form, int x, int y, std::vector<Dialog_action>& actions,
                      const Dialog_texture_lookup& texture_of, ImVec2* origin) {
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(x), static_cast<float>(y)), ImGuiCond_Appearing);
    ImGui::SetNextWindowContentSize(ImVec2(static_cast<float>(form.width), static_cast<float>(form.height)));
    bool open = true;
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse;
    // The title is the window's ImGui identity as well; the form's address keeps two of a kind apart.
    char name[300];
    // The caller must pass the same form object each frame: a copy at another address, or a
    // changed title, is a new window to ImGui and loses the dragged position.
    std::snprintf(name, sizeof name, "%s##%p", form.title.c_str(), static_cast<const void*>(&form));
    if (ImGui::Begin(name, &open, flags)) {
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
        if (origin) *origin = ImGui::GetCursorScreenPos();
        // The child gives controls a coordinate system that starts below the title bar and inside
        // the outer window's padding.
        ImGui::BeginChild("##form", ImVec2(static_cast<float>(form.width), static_cast<float>(form.height)),
                          false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        draw_form_controls(form, actions, texture_of);
        ImGui::EndChild();
        ImGui::PopStyleVar();
    }
    // ImGui requires End even when Begin returned false.
    ImGui::End();
    if (!open) actions.push_back({Dialog_action_kind::close_requested, 0, -1});
}

Dialog_input::Dialog_input() = default;

// Takes one window event and returns true when it asks for the dialog to close. Button, key and
// text events wait in queues for begin_frame, because a press and release that arrive between two
// frames would otherwise cancel out unseen. Wheel steps simply add up, and focus changes go
// straight to ImGui.
bool Dialog_input::feed(const Window_event& event) {
    ImGuiIO& io = ImGui::GetIO();
    switch (event.kind) {
    case Event_kind::close:
    case Event_kind::quit:
        return true;
    case Event_kind::mouse_move:
        mouse_position_ = ImVec2(static_cast<float>(event.x), static_cast<float>(event.y));
        // Behind a button change that waits, the move waits too.
        if (!button_queue_.empty()) button_queue_.push_back({no_button, false, 0, mouse_position_});
        return false;
    case Event_kind::mouse_down:
    case Event_kind::mouse_up: {
        mouse_position_ = ImVec2(static_cast<float>(event.x), static_cast<float>(event.y));
        const int slot = mouse_slot(event.button);
        if (slot < 0) return false;
        button_queue_.push_back({slot, event.kind == Event_kind::mouse_down, event.clicks, mouse_position_});
        return false;
    }
    case Event_kind::mouse_wheel:
        io.MouseWheel += static_cast<float>(event.dy);
        return false;
    case Event_kind::key_down:
    case Event_kind::key_up:
        // A held key's repeats change no state: ImGui repeats on its own.
        if (!event.repeat) keyboard_queue_.push_back(event);
        // While a popup such as an open drop-down list exists, Escape belongs to it and closes
        // just the list. The key has been queued above in either case, which is how the list gets
        // to see it.
        return event.kind == Event_kind::key_down && event.scancode == scancode_escape &&
               !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup);
    case Event_kind::text_input:
        keyboard_queue_.push_back(event);
        return false;
    case Event_kind::focus_gained:
    case Event_kind::focus_lost:
        io.AddFocusEvent(event.kind == Event_kind::focus_gained);
        return false;
    default:
        return false;
    }
}

void Dialog_input::apply_keyboard_event(const Window_event& event) {
    ImGuiIO& io = ImGui::GetIO();
    if (event.kind == Event_kind::text_input) {
        io.AddInputCharactersUTF8(event.text.c_str());
        return;
    }
    // A scancode outside the table is skipped, though its modifiers still count.
    if (event.scancode >= 0 && event.scancode < static_cast<int>(IM_ARRAYSIZE(io.KeysDown)))
        io.KeysDown[event.scancode] = event.kind == Event_kind::key_down;
    // Modifiers come from the event itself, so a queued Ctrl+C keeps its Ctrl even if the key is
    // up again by the time the event is applied.
    io.KeyCtrl = event.modifiers & modifier_ctrl;
    io.KeyShift = event.modifiers & modifier_shift;
    io.KeyAlt = event.modifiers & modifier_alt;
}

// Call once per frame before ImGui::NewFrame, with io.DeltaTime already set, since the click times
// below depend on it. Whatever cannot be taken in this frame stays queued, in order, for the next.
void Dialog_input::begin_frame() {
    ImGuiIO& io = ImGui::GetIO();
    for (const Key_binding& binding : key_bindings)
        io.KeyMap[binding.key] = binding.scancode;
    // ImGui 1.86 samples the buttons once a frame too: each button changes at most once a frame, and
    // the mouse stands where the last change or move taken put it.
    bool button_changed[3] = {};
    std::size_t buttons_taken = 0;
    for (; buttons_taken < button_queue_.size(); ++buttons_taken) {
        const Button_change& change = button_queue_[buttons_taken];
        // A left press and release queued together take two frames: the release stops the loop and
        // is taken next time. no_button marks a plain move and must be ruled out before it is used
        // as an index.
        if (change.slot != no_button && button_changed[change.slot]) break;
        io.MousePos = change.position;
        if (change.slot == no_button) continue;
        button_changed[change.slot] = true;
        io.MouseDown[change.slot] = change.down;
        if (change.down && change.clicks > 0) {
            // ImGui counts a press as a double click when its clock has moved less than the double-click
            // time since the last press; its clock moves by frames, which may be long or many, so the
            // window system's count decides: the click time is this frame's time, or long ago.
            const double now = ImGui::GetTime() + static_cast<double>(io.DeltaTime);
            // NewFrame adds DeltaTime to its clock and compares it with this time. At 12.50 with a
            // step of 0.02, now is 12.52: a double click sees a difference of 0 seconds, a single
            // one a difference of 1000.
            io.MouseClickedTime[change.slot] = change.clicks >= 2 ? now : now - 1000.0;
        }
    }
    button_queue_.erase(button_queue_.begin(),
                        button_queue_.begin() + static_cast<std::ptrdiff_t>(buttons_taken));
    // With changes still waiting, the pointer stays where the last one taken left it, so that it
    // does not run ahead of them.
    if (button_queue_.empty()) io.MousePos = mouse_position_;
    // ImGui 1.86 samples key states once a frame and reads a frame's text before its keys.
    std::vector<int> changed;
    std::size_t taken = 0;
    for (; taken < keyboard_queue_.size(); ++taken) {
        const Window_event& event = keyboard_queue_[taken];
        if (event.kind == Event_kind::text_input) {
            // Text after a key waits a frame. If Backspace and then "a" were applied together,
            // ImGui would insert the "a" first and then delete it.
            if (!changed.empty()) break;
        } else {
            // A second change of the same key also waits, or its press would be overwritten before
            // ImGui saw it. Key down, "a", key up takes two frames: first the press, then the text
            // with the release.
            if (std::find(changed.begin(), changed.end(), event.scancode) != changed.end()) break;
            changed.push_back(event.scancode);
        }
        apply_keyboard_event(event);
    }
    keyboard_queue_.erase(keyboard_queue_.begin(),
                          keyboard_queue_.begin() + static_cast<std::ptrdiff_t>(taken));
}

// The returned ranges are static tables, so they outlive the atlas build that reads them. Central
// European, Baltic and Turkish share one table, as their extra letters lie in 0x0100 to 0x017F.
const ImWchar* dialog_glyph_ranges(ImFontAtlas& atlas, Dialog_script script) {
    switch (script) {
    case Dialog_script::latin:
        return atlas.GetGlyphRangesDefault();
    case Dialog_script::central_european:
    case Dialog_script::baltic:
    case Dialog_script::turkish:
        return latin_extended_ranges;
    case Dialog_script::cyrillic:
        return atlas.GetGlyphRangesCyrillic();
    case Dialog_script::greek:
        return greek_ranges;
    case Dialog_script::hebrew:
        return hebrew_ranges;
    case Dialog_script::japanese:
        return atlas.GetGlyphRangesJapanese();
    case Dialog_script::korean:
        return atlas.GetGlyphRangesKorean();
    case Dialog_script::chinese_simplified:
        return atlas.GetGlyphRangesChineseSimplifiedCommon();
    case Dialog_script::chinese_traditional:
        return atlas.GetGlyphRangesChineseFull();
    }
    return atlas.GetGlyphRangesDefault();
}

// Returns the first font present, in list order, or an empty string when none is. The CJK scripts
// try their own list first and then fall back to the general one. The error_code overload makes a
// path that cannot be examined count as absent instead of throwing.
std::string dialog_font_file(Dialog_script script) {
    static const char* const cjk_fonts[] = {
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
        "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
        "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    };
    static const char* const other_fonts[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
    };
    std::error_code error;
    if (is_cjk(script))
        for (const char* path : cjk_fonts)
            if (std::filesystem::is_regular_file(path, error)) return path;
    for (const char* path : other_fonts)
        if (std::filesystem::is_regular_file(path, error)) return path;
    return {};
}

// Replaces all fonts in the atlas, so earlier ImFont pointers become invalid and the font texture
// must be built and uploaded again. Returns true when a font file was loaded.
bool load_dialog_font(ImFontAtlas& atlas, Dialog_script script, float pixel_size) {
    atlas.Clear();
    const std::string file = dialog_font_file(script);
    if (!file.empty() &&
        atlas.AddFontFromFileTTF(file.c_str(), pixel_size, nullptr, dialog_glyph_ranges(atlas, script)))
        return true;
    // Leaves the atlas with a usable font. The built-in one has its own size and covers basic
    // Latin, whatever script and pixel_size ask for, which false tells the caller.
    atlas.AddFontDefault();
    return false;
}

} // namespace platform

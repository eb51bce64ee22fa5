/*
 * Runs ImGui dialogs and a menu bar inside the game's window, with frames built on one thread and
 * drawn on another. Events gathered by feed become ImGui input in build, which copies the finished
 * draw lists for draw to render. One mutex guards the state they share, and all three switch the
 * layer's context in while holding it. The first dialog shown needs a handshake: build asks for a
 * renderer, draw sets it up, and only then do builds produce frames. User actions reach the
 * clients and the bar after the mutex is let go.
 */
#include "platform/dialogs/Dialog_layer.h"

#include "platform/dialogs/Dialog_imgui.h"
#include "platform/dialogs/Dialog_menu.h"

#include <backends/imgui_impl_opengl3.h>

#include <algorithm>

namespace platform {
namespace {

constexpr float layer_font_pixel_size = 15.0f;

// The layer's context is current only while the layer works; whatever was current before comes back.
class Context_scope {
  public:
    // Declare it after the lock_guard: locals are destroyed in reverse order, so the old context
    // is back before the mutex is free. With no context current before, null is put back.
    explicit Context_scope(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(context);
    }
    ~Context_scope() { ImGui::SetCurrentContext(previous_); }
    Context_scope(const Context_scope&) = delete;
    Context_scope& operator=(const Context_scope&) = delete;

  private:
    ImGuiContext* previous_;
};

bool is_mouse_event(Event_kind kind) {
    return kind == Event_kind::mouse_move || kind == Event_kind::mouse_down ||
           kind == Event_kind::mouse_wheel;
}

bool is_keyboard_event(Event_kind kind) {
    return kind == Event_kind::key_down || kind == Event_kind::text_input;
}

// The bar's menus; the commands chosen are appended.
void draw_menu_items(const std::vector<Dialog_menu_item>& items, std::vector<int>& commands) {
    for (const Dialog_menu_item& item : items) {
        const Menu_caption caption = split_menu_caption(item.caption);
        // Command 0 stands for both separators and menus, so a separator must also lack a caption
        // and entries. A captioned item with command 0 and no entries still becomes a menu, an
        // empty one.
        if (item.command == 0 && item.items.empty() && item.caption.empty()) {
            ImGui::Separator();
        } else if (item.command == 0) {
            // True only while the menu is open, so closed submenus are not walked, and EndMenu
            // must be called only in that case.
            if (ImGui::BeginMenu(caption.label.c_str())) {
                draw_menu_items(item.items, commands);
                ImGui::EndMenu();
            }
        } else if (ImGui::MenuItem(caption.label.c_str(),
                                   caption.shortcut.empty() ? nullptr : caption.shortcut.c_str(),
                                   item.checked)) {
            commands.push_back(item.command);
        }
    }
}

} // namespace

// Splits at the first tab, then drops each "&" and keeps the character after it. "&Open\tCtrl+O"
// gives "Open" and "Ctrl+O"; "A && B" gives "A & B". A lone "&" at the end of the text has nothing
// to mark and is kept.
Menu_caption split_menu_caption(const std::string& caption) {
    Menu_caption out;
    const std::size_t tab = caption.find('\t');
    const std::string text = caption.substr(0, tab);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i; // the key letter's mark; "&&" keeps one
        out.label += text[i];
    }
    if (tab != std::string::npos) out.shortcut = caption.substr(tab + 1);
    return out;
}

Dialog_layer::Dialog_layer(Dialog_script script) {
    // Read before CreateContext, which makes the new context current itself when there was none.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Without this ImGui would save window positions to an ini file in the working directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    load_dialog_font(*io.Fonts, script, layer_font_pixel_size);
    input_ = std::make_unique<Dialog_input>();
    ImGui::SetCurrentContext(previous);
}

Dialog_layer::~Dialog_layer() {
    // The copied lists refer to the context's shared drawing data, so they go before the context
    // does.
    clear_frame();
    ImGui::DestroyContext(context_);
}

void Dialog_layer::add(Dialog_client& client, int x, int y) {
    std::lock_guard lock(mutex_);
    // Adding a client twice changes nothing: the first position and the shown state stay.
    for (const Entry& entry : entries_)
        if (entry.client == &client) return;
    entries_.push_back({&client, x, y, false});
}

void Dialog_layer::remove(Dialog_client& client) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&client](const Entry& entry) { return entry.client == &client; });
}

void Dialog_layer::show(Dialog_client& client, bool shown) {
    std::lock_guard lock(mutex_);
    for (Entry& entry : entries_)
        if (entry.client == &client) entry.shown = shown;
}

bool Dialog_layer::is_shown(const Dialog_client& client) const {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_)
        if (entry.client == &client) return entry.shown;
    return false;
}

void Dialog_layer::open_modal(std::unique_ptr<Dialog_client> client) {
    if (!client) return;
    std::lock_guard lock(mutex_);
    modals_.push_back(std::move(client));
}

bool Dialog_layer::modal_open() const {
    std::lock_guard lock(mutex_);
    return !modals_.empty();
}

bool Dialog_layer::feed(const Window_event& event) {
    std::lock_guard lock(mutex_);
    // With nothing shown the event is not queued either, so old clicks and keys do not reach a
    // dialog opened later.
    if (!anything_shown()) return false;
    Context_scope scope(context_);
    input_->feed(event);
    // What the last frame left decides: the event over a dialog, or typed into one, is the dialogs'.
    // Releases reach the game too, so that no key or button stays down for it.
    if (is_mouse_event(event.kind)) return wants_mouse_;
    if (is_keyboard_event(event.kind)) return wants_keyboard_;
    return false;
}

bool Dialog_layer::wants_mouse() const {
    std::lock_guard lock(mutex_);
    return wants_mouse_;
}

bool Dialog_layer::wants_keyboard() const {
    std::lock_guard lock(mutex_);
    return wants_keyboard_;
}

bool Dialog_layer::wants_text_input() const {
    std::lock_guard lock(mutex_);
    return wants_text_input_;
}

bool Dialog_layer::form_origin(const Dialog_client& client, int& x, int& y) const {
    std::lock_guard lock(mutex_);
    // When the dialog was not drawn, x and y are left as the caller set them.
    for (const Entry& entry : entries_)
        if (entry.client == &client && entry.drawn) {
            x = entry.form_x;
            y = entry.form_y;
            return true;
        }
    return false;
}

// Takes no lock itself: feed and build call it with the mutex held, and locking a std::mutex twice
// on one thread is not allowed. The bar's shown() runs under that lock too, so it must not call
// the layer.
bool Dialog_layer::anything_shown() const {
    return !modals_.empty() || (menu_bar_ && menu_bar_->shown()) ||
           std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.shown; });
}

void Dialog_layer::set_menu_bar(Dialog_menu_bar* bar) {
    std::lock_guard lock(mutex_);
    menu_bar_ = bar;
}

void Dialog_layer::build_frame(int width, int height, float seconds) {
    build(nullptr, width, height, seconds);
}

void Dialog_layer::build_frame_only(const Dialog_client& only, int width, int height, float seconds) {
    build(&only, width, height, seconds);
}

void Dialog_layer::build(const Dialog_client* only, int width, int height, float seconds) {
    std::vector<std::pair<Dialog_client*, Dialog_action>> actions;
    std::vector<int> commands;
    Dialog_menu_bar* bar = nullptr;
    {
        std::lock_guard lock(mutex_);
        // The old frame and the capture flags go before the early return below, so hiding the last
        // dialog also clears its picture and gives input back to the game.
        clear_frame();
        wants_mouse_ = wants_keyboard_ = wants_text_input_ = false;
        for (Entry& entry : entries_)
            entry.drawn = false;
        const bool shown = anything_shown();
        // The font's texture comes from the drawing thread's first pass after a dialog was shown.
        if (shown) renderer_wanted_ = true;
        if (!shown || !renderer_ready_ || width <= 0 || height <= 0) return;
        Context_scope scope(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
        // ImGui needs a time step above zero; a call with 0 seconds counts as 0.001. It is set
        // before begin_frame, which relies on it.
        io.DeltaTime = std::max(seconds, 1.0f / 1000.0f);
        input_->begin_frame();
        ImGui::NewFrame();
        if (!only && menu_bar_ && menu_bar_->shown() && ImGui::BeginMainMenuBar()) {
            bar = menu_bar_;
            // menus() here and form() below run with the mutex held, so neither may call back into
            // the layer.
            draw_menu_items(bar->menus(), commands);
            ImGui::EndMainMenuBar();
        }
        for (Entry& entry : entries_) {
            if (!entry.shown || (only && entry.client != only)) continue;
            std::vector<Dialog_action> made;
            ImVec2 origin;
            draw_form_window(entry.client->form(), entry.x, entry.y, made, nullptr, &origin);
            entry.drawn = true;
            entry.form_x = static_cast<int>(origin.x);
            entry.form_y = static_cast<int>(origin.y);
            for (Dialog_action& action : made)
                actions.emplace_back(entry.client, std::move(action));
        }
        for (const std::unique_ptr<Dialog_client>& modal : modals_) {
            if (only) break;
            const Dialog_form& form = modal->form();
            std::vector<Dialog_action> made;
            // Centred; the layer's other dialogs stay visible but take no input meanwhile.
            ImGui::SetNextWindowFocus();
            draw_form_window(form, (width - form.width) / 2, (height - form.height) / 2, made);
            for (Dialog_action& action : made)
                actions.emplace_back(modal.get(), std::move(action));
        }
        ImGui::Render();
        wants_mouse_ = io.WantCaptureMouse;
        wants_keyboard_ = io.WantCaptureKeyboard;
        wants_text_input_ = io.WantTextInput;
        const ImDrawData* data = ImGui::GetDrawData();
        // ImGui reuses its own lists in the next frame, while draw may run at any time between
        // builds; hence the copies.
        for (int i = 0; data && i < data->CmdListsCount; ++i)
            frame_lists_.push_back(data->CmdLists[i]->CloneOutput());
        frame_size_[0] = io.DisplaySize.x;
        frame_size_[1] = io.DisplaySize.y;
    }
    // The logics run outside the lock: they may show, hide or open dialogs.
    for (auto& [client, action] : actions) {
        int result = 0;
        // Asked before each action, since an earlier one may have ended the client; its remaining
        // actions are then dropped.
        if (!client->ended(result)) client->handle(action);
    }
    // Commands are gathered only after bar was set, so bar is not null whenever this loop has
    // something to do.
    for (const int command : commands)
        bar->command(command);
    std::lock_guard lock(mutex_);
    // Ended modals are destroyed only after the actions loop, which uses plain pointers to them. A
    // handler that opens another modal may move the unique_ptrs in the vector, but not the clients
    // they own.
    std::erase_if(modals_, [](const std::unique_ptr<Dialog_client>& modal) {
        int result = 0;
        return modal->ended(result);
    });
}

void Dialog_layer::draw() {
    std::lock_guard lock(mutex_);
    Context_scope scope(context_);
    if (!renderer_ready_) {
        // Until a build has wanted a renderer no OpenGL work is done. A failed setup leaves
        // renderer_ready_ false, so the next draw tries again.
        if (!renderer_wanted_ || !ImGui_ImplOpenGL3_Init("#version 330 core")) return;
        renderer_ready_ = true;
    }
    // Must come before the check for an empty frame: the first pass has no lists yet, and build's
    // ImGui::NewFrame needs the font atlas this call prepares.
    ImGui_ImplOpenGL3_NewFrame(); // makes the font texture the first time
    if (frame_lists_.empty()) return;
    // ImGui's own draw data belongs to the building thread's frame, so an equivalent is put
    // together from the copies, with the vertex and index totals summed again.
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = frame_lists_.data();
    data.CmdListsCount = static_cast<int>(frame_lists_.size());
    for (const ImDrawList* list : frame_lists_) {
        data.TotalVtxCount += list->VtxBuffer.Size;
        data.TotalIdxCount += list->IdxBuffer.Size;
    }
    data.DisplayPos = ImVec2(0.0f, 0.0f);
    data.DisplaySize = ImVec2(frame_size_[0], frame_size_[1]);
    data.FramebufferScale = ImVec2(1.0f, 1.0f);
    ImGui_ImplOpenGL3_RenderDrawData(&data);
}

void Dialog_layer::release_device_objects() {
    std::lock_guard lock(mutex_);
    if (!renderer_ready_) return;
    Context_scope scope(context_);
    ImGui_ImplOpenGL3_Shutdown();
    // build now makes no frames until draw has set the renderer up again; renderer_wanted_ stays
    // set, so the next draw does so without a new request.
    renderer_ready_ = false;
}

void Dialog_layer::build_without_renderer() {
    std::lock_guard lock(mutex_);
    Context_scope scope(context_);
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Called for its side effect: it builds the font atlas, which ImGui::NewFrame requires. The
    // pixels are not used.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    renderer_ready_ = true;
}

int Dialog_layer::frame_list_count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(frame_lists_.size());
}

// The caller holds the mutex, except in the destructor. IM_DELETE matches the ImGui allocator that
// CloneOutput used.
void Dialog_layer::clear_frame() {
    for (ImDrawList* list : frame_lists_)
        IM_DELETE(list);
    frame_lists_.clear();
}

} // namespace platform

// The module data: which modules exist, the current one, its tables, and what bringing a module in asks
// of the layers above the shell.
#pragma once

class Module_service {
  public:
    virtual ~Module_service() = default;
    virtual const char* module_name() = 0; // its folder below "Modules/"
    virtual bool set_current_module(const char* name) = 0;
    virtual void free_module_tables() = 0;

    // Bringing a module in while the program runs, each step at its place in the shell's order.
    // The network thread reads the game and the mission: whether it runs, the request to end, and the
    // wait for its end (true once it has ended; true when there is none).
    virtual bool network_thread_running() = 0;
    virtual void request_network_stop() = 0;
    virtual bool wait_for_network_thread(int timeout_ms) = 0;
    virtual void clear_tableau_materials() = 0;
    virtual void drain_render_commands() = 0;

    // The module's data as it loads: the UI manager's tooltip frame and label backing quad from the new
    // resources; the network ids' bit widths from the current game's table sizes.
    virtual void build_ui_frames() = 0;
    virtual void update_id_bit_widths() = 0;
    // The head builder: after skins.txt is read, the face generator's head of skin 0 with the generator's
    // slider values; before the skins are emptied, every head built from the old ones let go of.
    virtual void build_generator_head() = 0;
    virtual void release_heads() = 0;
};

// Tableaus drawn by their scripts: while a tableau material's texture is drawn, its scene is on the
// manager's stack and the tableau's block fills it through the tableau drawing operations (camera,
// projection, lights, meshes, characters). The renderer reaches the manager through the Tableau_scenes
// provider that install_tableau_scene_hooks installs.
#pragma once

#include "program/src/script/Scene_preparation_stack.h"
#include "qor/core/qorVector.h"
#include "qor/render/qorCamera.h"

#include <cstdint>
#include <memory>
#include <vector>

class qorMaterial;
class qorMesh;
class qorScene;
class Render_context;
struct qorFrame;

constexpr int tableau_item_list_size = equipment_choice_item_limit;
// A tableau whose block places tableaus that place tableaus goes no deeper than this.
constexpr int tableau_scene_limit = 8;

struct Tableau_scene {
    Tableau_scene();
    ~Tableau_scene();
    Tableau_scene(const Tableau_scene&) = delete;
    Tableau_scene& operator=(const Tableau_scene&) = delete;

    std::unique_ptr<qorScene> scene; // -1000..1000, one cell
    std::int32_t tableau = -1;       // whose block fills it; -1 until it runs
    qorCamera camera;
    std::uint32_t clear_colour = 0;
    qorVector ambient_colour{1.0f, 1.0f, 1.0f, 1.0f};
    // How characters drawn into the scene are dressed: the override mask and the item list.
    Equipment_choice equipment;
};

class Tableau_manager {
  public:
    std::vector<std::unique_ptr<Tableau_scene>> scenes; // newest last
    // Set by the tableau's block: the renderer draws characters' shadows into the tableau.
    bool no_depth = false;

    // The scene being drawn, null while no tableau draws.
    Tableau_scene* current() const { return scenes.empty() ? nullptr : scenes.back().get(); }
    // A new scene on the stack; null when the stack is full.
    Tableau_scene* push_scene();
    // Takes the scene off the stack and deletes it.
    void delete_scene(Tableau_scene* scene);
    // Whether a scene under the newest one is drawing the tableau.
    bool is_drawing_below(int tableau) const;
    // Runs the tableau's block into the scene with the key as its first parameter; a tableau that is
    // already being drawn further down the stack is not run again.
    void run_script(Tableau_scene& scene, int tableau, int key);

    // The rendered instance of a tableau for a value (evicting the unused instances first).
    static qorMaterial* get_material(int tableau, int value);
    // Puts the mesh (taken) on a new strategic entity of the current scene at the frame, scaled
    // uniformly by a factor outside [0.99999, 1.00001).
    void place_mesh(qorMesh* mesh, const qorFrame& frame, float scale);
    // A module mesh scaled per axis by scale, its vertices coloured by the ARGB colour (unless -1, and
    // raised to the power 2.2 with effects on) and given the alpha below 0.99, then placed.
    void draw_module_mesh(int mesh, const qorFrame& frame, const qorVector& scale, float alpha,
                          std::int64_t colour);
    void add_point_light(const qorFrame& frame, const qorVector& colour);
    void add_directional_light(const qorFrame& frame, const qorVector& colour);
};

extern Tableau_manager& tableau_manager; // part of the interface: made and ended with the program's context

// The renderer's tableau scene hooks, answered by the manager.
void install_tableau_scene_hooks();

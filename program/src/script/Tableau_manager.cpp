/*
 * Keeps a stack of scenes that script blocks fill with meshes and lights, and hands them to the
 * renderer through a set of hooks. For one tableau the path is create, prepare, run the block,
 * fill the render context, render and delete. Drawing calls act on the newest scene of the stack,
 * so a scene must be pushed before its block runs. The hooks carry scenes as untyped handles and
 * accept null, which is what creation gives when the stack is full. The context filled from a
 * scene points into it, so the scene has to stay until rendering is done.
 */
#include "program/src/script/Tableau_manager.h"

#include "program/src/data/Statement_block.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/script/Scene_preparation_stack.h"
#include "program/src/script/Script_meshes.h"
#include "qor/core/Context_parts.h"
#include "qor/core/qorFrame.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_to_texture.h"
#include "qor/render/Scene_light.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>

namespace {

Context_object<Tableau_manager> tableau_manager_part("the tableaus");

} // namespace

// constinit makes the compiler reject a binding that would need code at startup, so the reference
// itself is bound before other files' initialisers run.
constinit Tableau_manager& tableau_manager = tableau_manager_part.storage.object;

// Constructor and destructor are defined here because the header only declares qorScene, and
// unique_ptr needs the complete type to delete it.
Tableau_scene::Tableau_scene() : scene(std::make_unique<qorScene>()) {}
Tableau_scene::~Tableau_scene() = default;

// With eight scenes on the stack the ninth request gives null. The scenes are held by pointer, so
// a returned address stays good when the vector grows.
Tableau_scene* Tableau_manager::push_scene() {
    if (static_cast<int>(scenes.size()) >= tableau_scene_limit) return nullptr;
    scenes.push_back(std::make_unique<Tableau_scene>());
    return scenes.back().get();
}

// Searches the whole stack rather than popping the newest, so a scene can go in any order; null or
// an unknown pointer changes nothing.
void Tableau_manager::delete_scene(Tableau_scene* scene) {
    const auto it =
        std::find_if(scenes.begin(), scenes.end(),
                     [scene](const std::unique_ptr<Tableau_scene>& s) { return s.get() == scene; });
    if (it != scenes.end()) scenes.erase(it);
}

bool Tableau_manager::is_drawing_below(int tableau) const {
    // Writing the bound as i + 1 leaves out the newest scene and also keeps an empty stack from
    // wrapping size() - 1. With two scenes only index 0 is compared.
    for (std::size_t i = 0; i + 1 < scenes.size(); ++i)
        if (scenes[i]->tableau == tableau) return true;
    return false;
}

void Tableau_manager::run_script(Tableau_scene& scene, int tableau, int key) {
    if (tableau < 0 || tableau >= tableau_material_table.count) return;
    // A block that shows its own tableau would draw it inside itself without end.
    if (is_drawing_below(tableau)) return;
    // Recorded before the block runs, so that a nested scene pushed meanwhile finds this tableau
    // through is_drawing_below.
    scene.tableau = tableau;
    // Push and pop enclose the run; an early return added between them would leave this scene on
    // the preparation stack.
    scene_preparation_stack.push(*scene.scene, scene.equipment);
    const std::int32_t parameter_count = 1;
    // The context holds pointers to this array and its count, so both must outlive the run.
    const std::int64_t parameters[1] = {key};
    Script_context context;
    context.parameter_count = &parameter_count;
    context.parameters = parameters;
    tableau_material_table.materials[static_cast<std::size_t>(tableau)].operations.run_with_context(context);
    scene_preparation_stack.pop();
}

qorMaterial* Tableau_manager::get_material(int tableau, int value) {
    return get_tableau_instance(tableau, value);
}

namespace {

bool is_unit_scale(float s) {
    return s >= 0.99999f && s < 1.00001f;
}

} // namespace

// Owns the mesh from the call on: without a scene it is deleted here, otherwise the entity
// receives it. Callers must not free it or use it again after the call.
void Tableau_manager::place_mesh(qorMesh* mesh, const qorFrame& frame, float scale) {
    Tableau_scene* scene = current();
    if (!mesh) return;
    if (!scene) {
        delete mesh;
        return;
    }
    if (!is_unit_scale(scale)) mesh->scale_uniformly(scale);
    qorEntity* entity = scene->scene->create_entity(entity_type_strategic);
    entity->add_mesh(mesh);
    entity->set_frame(frame);
}

// Prepares a fresh module mesh and passes it to place_mesh. The scene is tested first so that no
// mesh is made for nothing.
void Tableau_manager::draw_module_mesh(int mesh_index, const qorFrame& frame, const qorVector& scale,
                                       float alpha, std::int64_t colour) {
    if (!current()) return;
    qorMesh* mesh = create_module_mesh(mesh_index);
    if (!mesh) return;
    // The test is on 64 bits: -1 means keep the mesh's colours, while 4294967295 (0xFFFFFFFF) is a
    // real colour with all bits set.
    if (colour != -1) {
        const auto word = static_cast<std::uint32_t>(colour);
        qorVector c = unpack_colour(word);
        // Darkens the middle values and leaves 0 and 1 alone: 0.5 becomes about 0.22. The alpha
        // component is not raised.
        if (effects_enabled) {
            c.x = std::pow(c.x, 2.2f);
            c.y = std::pow(c.y, 2.2f);
            c.z = std::pow(c.z, 2.2f);
        }
        mesh->set_vertex_colors(pack_colour(c));
    }
    // Follows the colouring so that this alpha is applied after the one in the colour word. From
    // 0.99 up the vertex alpha is left as it is.
    if (alpha < 0.99f) mesh->set_vertex_alpha(std::clamp(alpha, 0.0f, 1.0f));
    // An even scale takes the uniform path, which keeps a unit scale off the mesh.
    if (scale.x == scale.y && scale.y == scale.z) {
        place_mesh(mesh, frame, scale.x);
        return;
    }
    // The uneven scale is applied here, and 1.0 is passed on so that place_mesh does not scale a
    // second time.
    mesh->scale(scale);
    place_mesh(mesh, frame, 1.0f);
}

void Tableau_manager::add_point_light(const qorFrame& frame, const qorVector& colour) {
    Tableau_scene* scene = current();
    if (!scene) return;
    Scene_light* light = scene->scene->add_light();
    light->kind = scene_light_point;
    const float rgb[3] = {colour.x, colour.y, colour.z};
    std::copy(rgb, rgb + 3, light->diffuse);
    std::copy(rgb, rgb + 3, light->specular);
    light->set_position(frame.o);
    // The reach grows with brightness: colour (1, 0.5, 0.5) gives 20, and black gives 0.
    light->range = (colour.x + colour.y + colour.z) * 10.0f;
}

void Tableau_manager::add_directional_light(const qorFrame& frame, const qorVector& colour) {
    Tableau_scene* scene = current();
    if (!scene) return;
    Scene_light* light = scene->scene->add_light();
    light->kind = scene_light_directional;
    const float rgb[3] = {colour.x, colour.y, colour.z};
    std::copy(rgb, rgb + 3, light->diffuse);
    std::copy(rgb, rgb + 3, light->specular);
    // The light shines along the frame's y axis, and its position is set 1000 units back against
    // it: a y axis of (0, 0, -1) at the origin puts the light at z = 1000.
    const qorVector d = frame.y_axis;
    light->direction[0] = d.x;
    light->direction[1] = d.y;
    light->direction[2] = d.z;
    light->set_position(
        {frame.o.x - 1000.0f * d.x, frame.o.y - 1000.0f * d.y, frame.o.z - 1000.0f * d.z, 1.0f});
}

namespace {

// The cast is unchecked: the handle must be one that create_scene returned, or null.
Tableau_scene* as_scene(void* scene) {
    return static_cast<Tableau_scene*>(scene);
}

void* create_scene() {
    return tableau_manager.push_scene();
}

// Resets the clear colour, ambient and depth flag and empties the scene, so it has to come before
// the block runs. no_depth lies in the manager, not the scene, so preparing one scene clears it
// for them all.
qorCamera* prepare_scene(void* handle) {
    Tableau_scene* scene = as_scene(handle);
    if (!scene) return nullptr;
    scene->clear_colour = 0;
    scene->ambient_colour = {1.0f, 1.0f, 1.0f, 1.0f};
    tableau_manager.no_depth = false;
    scene->scene->clear();
    return &scene->camera;
}

void run_script(void* handle, int tableau, int key) {
    if (Tableau_scene* scene = as_scene(handle)) tableau_manager.run_script(*scene, tableau, key);
}

// Copies the camera, colours and lights as the block left them, so it must follow run_script;
// later changes to them would not reach the context. The result is the no_depth flag.
bool fill_context(void* handle, Render_context& context) {
    Tableau_scene* scene = as_scene(handle);
    if (!scene) return false;
    qorScene& s = *scene->scene;
    context.camera = scene->camera;
    context.clear_colour = scene->clear_colour;
    context.view_settings = &s.view_settings;
    context.scene = &s;
    context.lights.assign(s.lights.begin(), s.lights.end());
    const qorVector ambient{scene->ambient_colour.x, scene->ambient_colour.y, scene->ambient_colour.z, 1.0f};
    s.ambient_colour = ambient;
    s.ground_ambient_colour = ambient;
    context.ambient_colour = ambient;
    context.ground_ambient_colour = ambient;
    s.camera_position = scene->camera.frame.o;
    // Updates the new entities with zero elapsed time, after the camera position they may depend
    // on is set.
    s.update_entities(0.0f);
    return tableau_manager.no_depth;
}

void render_scene(void* handle, Render_context& context) {
    Tableau_scene* scene = as_scene(handle);
    if (!scene) return;
    // The tableau job draws this context on its own; in the frame's list of contexts it would outlive
    // the job that owns it.
    context.added = 1;
    scene->scene->render(context, false);
}

void delete_scene(void* handle) {
    tableau_manager.delete_scene(as_scene(handle));
}

void release_context(Render_context& context) {
    context.release_resources();
}

// The tableau scenes as the renderer draws them.
class Program_tableau_scenes final : public Tableau_scenes {
  public:
    // The :: is needed here and below: without it the method would find its own name first and
    // call itself or fail to compile.
    void* create_scene() override { return ::create_scene(); }
    qorCamera* prepare_scene(void* scene) override { return ::prepare_scene(scene); }
    void run_script(void* scene, int tableau_index, int key) override {
        ::run_script(scene, tableau_index, key);
    }
    bool fill_context(void* scene, Render_context& context) override {
        return ::fill_context(scene, context);
    }
    void render_scene(void* scene, Render_context& context) override { ::render_scene(scene, context); }
    void delete_scene(void* scene) override { ::delete_scene(scene); }
    void release_context(Render_context& context) override { ::release_context(context); }
};

// It lives as long as the process: the renderer may reach it until its end.
Program_tableau_scenes tableau_scenes_provider;

} // namespace

void install_tableau_scene_hooks() {
    set_tableau_scenes(tableau_scenes_provider);
}

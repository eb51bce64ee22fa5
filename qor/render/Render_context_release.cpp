#include "qor/render/Graphics_frame.h"
#include "qor/render/Render_context.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/Render_host.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"

namespace {

// The work of release_resources once the locks are held; nested contexts go the same way.
void release_held(Render_context& context) {
    if (!context.keep_nested) {
        if (context.reflection_texture) resource_manager.release_render_target(context.reflection_texture);
        if (context.nested_context) {
            if (context.nested_context->target_colour == context.reflection_texture)
                context.nested_context->target_colour = nullptr;
            release_held(*context.nested_context);
        }
        context.reflection_texture = nullptr;
        context.nested_context.reset();
    }
    for (qorMesh* mesh : context.temporary_meshes)
        delete mesh;
    context.temporary_meshes.clear();
    context.release_render_targets();
    std::vector<Draw_item*>().swap(context.visible_items);
    std::vector<Scene_light*>().swap(context.lights);
}

} // namespace

void Render_context::release_resources() {
    // The device lock always comes before the frame lock: leave the frame lock the caller holds,
    // then take both in order.
    Render_host& host = render_host();
    bool device_taken = false;
    if (host.threaded()) {
        host.unlock(Render_lock::render_list);
        device_taken = host.lock(Render_lock::device);
        host.lock(Render_lock::render_list);
    }
    release_held(*this);
    if (device_taken) host.unlock(Render_lock::device);
}

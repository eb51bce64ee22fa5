// Arbitrary bytes as a scene object file, read as a file from a server or the user folder would be:
// the reader must reject what it cannot use without a fatal error, whatever it accepts must write
// back to a file that reads to the same objects, and a flat site of those objects must set up.
#include "fuzz/fuzz_support.h"

#include "program/src/data/Game.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Site.h"
#include "program/src/missions/Mission.h"
#include "program/src/shell/Config.h"
#include "qor/render/Render_hooks.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

const char* const accepted[] = {"never"};

// A flat 100 x 100 m site holding what was read, set up as a battle scene without a template.
void set_up_flat_site(const Site& read) {
    static Game* game = [] {
        auto* g = new Game;
        // The spare record, as a scene from a server read from the user's folder.
        g->scenes = std::make_unique<Site[]>(1);
        g->scene_count = 0;
        g->spare_scene_taken = 1;
        g->main_party_id = g->parties.allocate();
        return g;
    }();
    static Mission* mission = new Mission;
    lend_current_game(game);
    set_current_mission(mission);
    Site& site = game->scenes[0];
    site.clear();
    site.id = "scn_fuzz";
    site.mesh_name = "none";
    site.body_name = "none";
    site.min_corner[0] = site.min_corner[1] = -50.0f;
    site.max_corner[0] = site.max_corner[1] = 50.0f;
    site.objects = read.objects;
    site.ai_mesh_stream.buffer = read.ai_mesh_stream.buffer;
    site.objects_loaded = 1;
    mission->template_index = -1;
    mission->site = 0;
    mission->setup_scene();
    FUZZ_CHECK(mission->scene != nullptr);
    for (const Entry_record& entry : mission->entry_points)
        FUZZ_CHECK(entry.current.o.z == entry.current.o.z);
    mission->clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = [] {
        accept_fatal_errors(accepted);
        effects_enabled = false;     // no shaders: shadows take the fall-back texture
        config.enable_particles = 0; // no materials: no rain or sun flare
        scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(3);
        scene_prop_kind_count = 3;
        scene_prop_kinds[0].id = "spr_a";
        scene_prop_kinds[1].id = "spr_b";
        scene_prop_kinds[2].id = "spr_c";
        return true;
    }();
    (void)installed;
    if (size > (1u << 20)) return 0;
    Site site;
    if (!read_scene_objects(site, nullptr, reinterpret_cast<const char*>(data), size, "fuzz.sco", nullptr)) {
        FUZZ_CHECK(site.objects.empty() && !site.objects_loaded);
        return 0;
    }
    for (const Mission_object& object : site.objects) {
        if (object.meta_type == meta_type_scene_prop) FUZZ_CHECK(object.kind >= 0 && object.kind < 3);
        if (object.meta_type == meta_type_entry_point)
            FUZZ_CHECK(object.kind >= 0 && object.kind < site_entry_count);
    }
    qorIO_binary_stream out;
    site.write_scene_objects(out, 0);
    Site again;
    FUZZ_CHECK(read_scene_objects(again, nullptr, out.buffer.c_str(),
                                  static_cast<std::size_t>(out.buffer.length()), "again.sco", nullptr));
    FUZZ_CHECK(again.objects.size() == site.objects.size());
    FUZZ_CHECK(again.ai_mesh_stream.buffer == site.ai_mesh_stream.buffer);
    set_up_flat_site(site);
    return 0;
}

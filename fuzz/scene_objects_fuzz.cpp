// Arbitrary bytes as a scene object file, read as a file from a server or the user folder would be:
// the reader must reject what it cannot use without a fatal error, and whatever it accepts must
// write back to a file that reads to the same objects.
#include "fuzz/fuzz_support.h"

#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Site.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

const char* const accepted[] = {"never"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool installed = [] {
        accept_fatal_errors(accepted);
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
    return 0;
}

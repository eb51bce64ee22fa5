// Overlay operations with arbitrary operands on a shown presentation: each record is an opcode of the
// overlay family, four operands, and raw bits for a position register's origin (NaN and infinities
// among them) and the fixed-point multiplier (0 among them). Whatever arrives, nothing crashes and no
// overlay mesh gets a vertex that is not a finite number.
#include "fuzz/fuzz_support.h"

#include "program/src/data/Game_session.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Module_mesh_table.h"
#include "program/src/data/Presentation_table.h"
#include "program/src/data/Script_variables.h"
#include "program/src/data/Statement_block.h"
#include "program/src/data/Tableau_material_table.h"
#include "program/src/services/Null_providers.h"
#include "qor/core/App_globals.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/ui/Presentation_runtime.h"
#include "qor/ui/Presentation_host.h"
#include "qor/ui/qorContainer_widget.h"
#include "qor/ui/qorUI_manager.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int opcodes[] = {910, 911, 912, 913, 914, 915, 916, 917, 918, 919, 920, 921, 922,
                           923, 924, 925, 926, 927, 928, 929, 930, 931, 932, 933, 934, 935,
                           936, 937, 938, 939, 940, 941, 942, 943, 944, 945, 946, 947, 948,
                           949, 950, 951, 952, 953, 954, 955, 956, 902, 971};

qorMesh* quad(float w, float h) {
    auto* mesh = new qorMesh;
    mesh->add_rectangle({0, 0, 0, 0}, w, h, 0, 1, 1, 1, 0xffffffff);
    mesh->compute_bounding_box();
    return mesh;
}

// Module meshes, item pictures (the kind's number modulo 4 of them) and tableaus are quads.
struct Fuzz_presentation_host : Null_presentation_host {
    qorMesh* create_module_mesh(int) override { return quad(0.1f, 0.05f); }
    int create_item_display_meshes(int kind, float, qorMesh* (&out)[3]) override {
        const int n = kind % 4;
        for (int k = 0; k < n; ++k)
            out[k] = quad(0.05f, 0.05f);
        return n;
    }
    qorMesh* create_tableau_mesh(int, int) override { return quad(0.2f, 0.2f); }
};

void set_up_once() {
    static bool done = false;
    if (done) return;
    done = true;
    // The fall-backs of missing names, as the core packs bring them.
    qorMaterial* material = resource_manager.allocate_block<qorMaterial>(1);
    material->name = "default";
    resource_manager.register_resource(material, "core_materials", 0);
    qorMesh* fallback = resource_manager.allocate_block<qorMesh>(1);
    fallback->name = "battle_track";
    fallback->add_rectangle({0, 0, 0, 0}, 0.02f, 0.02f, 0, 1, 1, 1, 0xffffffff);
    resource_manager.register_resource(fallback, "core_ui_meshes", 0);
    static Fuzz_presentation_host host;
    set_presentation_host(host);
    presentation_table.count = 1;
    module_mesh_table.count = 4;
    item_kind_count = 4;
    tableau_material_table.count = 2;
}

bool finite_meshes(const qorWidget_base& widget) {
    for (const qorMesh* mesh : widget.meshes) {
        if (!mesh) continue;
        for (const qorMesh_position& p : mesh->get_positions())
            if (!std::isfinite(p.base.x) || !std::isfinite(p.base.y) || !std::isfinite(p.base.z))
                return false;
    }
    if (const auto* container = dynamic_cast<const qorContainer_widget*>(&widget))
        for (const qorWidget_base* child : container->children)
            if (!finite_meshes(*child)) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    set_up_once();
    UI_manager.clear_screen();
    auto* window = new qorPopup(qorString("window"));
    window->set_size(1.0f, 0.75f);
    UI_manager.add_root(window);
    Presentation_runtime runtime;
    show_presentation_in_window(runtime, *window, 0, nullptr);
    game_session().string_registers[0] = "text";
    // Registers start each input afresh, so that a crash replays from its input alone.
    for (int k = 0; k < 4; ++k)
        position_registers()[k] = qorFrame();

    constexpr std::size_t record = 1 + 4 * 2 + 4 + 1;
    std::int64_t locals[local_variable_count] = {};
    const Script_context context;
    for (std::size_t i = 0; i + record <= size; i += record) {
        const std::uint8_t* r = data + i;
        Operation op;
        op.opcode_word = opcodes[r[0] % (sizeof opcodes / sizeof opcodes[0])];
        op.operand_count = 4;
        for (int k = 0; k < 4; ++k)
            op.operands[k] = static_cast<std::int16_t>(r[1 + 2 * k] | r[2 + 2 * k] << 8);
        float bits;
        std::memcpy(&bits, r + 9, sizeof bits);
        qorFrame& reg = position_registers()[r[13] % 4];
        (r[13] & 0x10 ? reg.o.x : reg.o.y) = bits;
        if (r[13] & 0x20) reg.x_axis.x = bits;
        fixed_point_multiplier() = r[13] >> 6 == 0 ? 0 : (r[13] >> 6) * 500;
        int error = 0;
        op.execute(locals, context, error);
        if (r[0] & 0x80) runtime.run_frame();
        FUZZ_CHECK(finite_meshes(*window));
    }
    runtime.clear_overlays();
    UI_manager.clear_screen();
    return 0;
}

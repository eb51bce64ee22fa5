// The bundled module's soldiers for benchmarks: its packs, skins and item kinds, and models built as
// the program builds them. Needs SORV_DATA_DIR and the generated packs.
#pragma once

#include "platform/system/Path_resolver.h"
#include "program/src/agents/Character_model_builder.h"
#include "program/src/agents/Face_mesh_cache.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_record_files.h"
#include "program/src/data/Skin.h"
#include "program/src/data/Troop.h"
#include "qor/render/qorResource_manager.h"
#include "qor/scene/qorEntity.h"
#include "qor/scene/qorSkeleton.h"
#include "tests/program/src/data/Bundled_packs_support.h"

#include <filesystem>
#include <memory>

// The bundled module's packs, skins and item kinds, and one troop wearing a helmet, a coat, boots and
// gloves, with a sword, a shield and arrows.
struct Bundled_soldiers {
    Game game;
    Item items[10];
    const qorSkeleton_model* skeleton = nullptr;
    bool ready = false;

    Bundled_soldiers() {
        const std::filesystem::path previous = std::filesystem::current_path();
        load_bundled_packs();
        std::filesystem::current_path(SORV_DATA_DIR);
        platform::clear_path_cache();
        current_module_path = "Modules/Duzeza/";
        load_skins_file();
        load_item_kinds_file();
        std::filesystem::current_path(previous);
        platform::clear_path_cache();
        skeleton = resource_manager.get_skeleton_model("skel_human");
        game.troops = std::make_unique<Troop[]>(1);
        game.troop_count = 1;
        game.troops[0].face_codes[0][0] = 0x41;                 // hair 0, beard 0
        game.troops[0].face_codes[1][0] = 0x82 | (50ull << 30); // hair 1, beard 1, older
        game.troops[0].face_codes[1][1] = 0x7FFFFFFF;           // the sliders to their far end
        lend_current_game(&game);
        const char* ids[10] = {"itm_reed_sword", "itm_willow_shield", "itm_reed_arrows",   nullptr,
                               "itm_kettle_hat", "itm_padded_coat",   "itm_leather_boots", "itm_reed_gloves"};
        for (int slot = 0; slot < 10; ++slot) {
            if (!ids[slot]) continue;
            items[slot].set_kind(find_item_kind_by_id(ids[slot], 0));
        }
        ready = skeleton && skin_table.count == 2;
    }
    ~Bundled_soldiers() {
        clear_current_game();
        face_mesh_cache.reset();
        free_item_kinds();
        skin_table = Skin_table();
        resource_manager.clear();
    }
    struct Soldier {
        qorStrategic_entity entity;
        qorMeta_mesh* table[character_mesh_count] = {};
    };
    std::unique_ptr<Soldier> build(int face_variant) const {
        auto soldier = std::make_unique<Soldier>();
        soldier->entity.skeleton = new qorSkeleton;
        soldier->entity.skeleton->set_channel_count(2);
        soldier->entity.skeleton->init_from_model(*skeleton);
        rebuild(*soldier, face_variant);
        return soldier;
    }
    void rebuild(Soldier& soldier, int face_variant) const {
        int armour[3] = {};
        build_character_body(soldier.entity, false, 0, face_variant, Item{}, soldier.table, armour, items, -1,
                             -1);
        attach_equipment_meshes(soldier.entity, false, 0, soldier.table, items, -1);
        attach_carried_items(soldier.entity, items, soldier.table);
    }
};

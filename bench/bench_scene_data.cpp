// Scene data on the hot paths of a visit: reading a scene object file of 5000 objects (kinds found
// by id), and collecting the lines of a conversation state over 2000 dialog lines repeated per
// troop (0x3000) and per number 0-999 (0x5000).
#include "program/src/data/Conversation.h"
#include "program/src/data/Flora_kind.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Scene_prop_kind.h"
#include "program/src/data/Site.h"
#include "program/src/data/Troop.h"
#include "program/src/script/Opcodes.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/scene/AI_mesh.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int object_count = 5000;
constexpr int prop_kind_count = 200;
constexpr int dialog_line_count = 2000;
constexpr int dialog_state_count = 20;

// A village: props of 200 kinds, entry points, items and plants, each with an id to look up.
std::string scene_file() {
    scene_prop_kinds = std::make_unique<Scene_prop_kind[]>(prop_kind_count);
    scene_prop_kind_count = prop_kind_count;
    for (int i = 0; i < prop_kind_count; ++i)
        scene_prop_kinds[i].id = ("spr_kind_" + std::to_string(i)).c_str();
    Site site;
    site.objects.resize(object_count);
    for (int i = 0; i < object_count; ++i) {
        Mission_object& object = site.objects[static_cast<std::size_t>(i)];
        const int kind = i * 7 % prop_kind_count;
        object.meta_type = i % 10 == 0   ? meta_type_entry_point
                           : i % 10 == 1 ? meta_type_plant
                                         : meta_type_scene_prop;
        object.kind = object.meta_type == meta_type_entry_point ? i % 100 : kind;
        object.id = object.meta_type == meta_type_scene_prop ? scene_prop_kinds[kind].id : qorString("reeds");
        object.frame.o = {static_cast<float>(i % 100), static_cast<float>(i / 100), 0, 1};
    }
    AI_mesh mesh;
    for (int i = 0; i < 400; ++i)
        mesh.new_vertex()->position = {static_cast<float>(i % 20), static_cast<float>(i / 20), 0, 0};
    site.ai_mesh_stream.clear();
    mesh.write(site.ai_mesh_stream);
    qorIO_binary_stream out;
    site.write_scene_objects(out, 0);
    return std::string(out.buffer.c_str(), static_cast<std::size_t>(out.buffer.length()));
}

void BM_read_scene_objects(benchmark::State& state) {
    const std::string bytes = scene_file();
    for (auto _ : state) {
        Site site;
        const bool read = read_scene_objects(site, nullptr, bytes.data(), bytes.size(), "bench.sco", nullptr);
        benchmark::DoNotOptimize(read);
        benchmark::DoNotOptimize(site.objects.data());
    }
    state.SetItemsProcessed(state.iterations() * object_count);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    scene_prop_kinds.reset();
    scene_prop_kind_count = 0;
}
BENCHMARK(BM_read_scene_objects)->Unit(benchmark::kMillisecond);

// 2000 player lines over 20 states, half repeated per troop (300 troops), half per number 0-999.
// Each condition keeps one object in 50, so the state's 100 lines try 65000 objects and offer 1300
// choices: the list fills to its 1024 entries near the end of the state's lines.
std::string dialog_file() {
    const std::string keep_one_in_50 =
        "3 50 1 72057594037927936 2109 2 72057594037927936 50 31 2 72057594037927936 0";
    std::string text = std::to_string(dialog_line_count) + "\n";
    for (int i = 0; i < dialog_line_count; ++i) {
        const std::uint32_t repeat = i % 2 == 0 ? repeat_troops : repeat_thousand;
        const std::uint32_t speaker = speaker_player | repeat | any_partner_troop;
        text += "dlg_" + std::to_string(i) + " " + std::to_string(speaker) + " " +
                std::to_string(i % dialog_state_count) + " " + keep_one_in_50 +
                " Line_{reg0} 5 0 NO_VOICEOVER\n";
    }
    return text;
}

void BM_collect_dialog_choices(benchmark::State& state) {
    Game* game = new Game();
    lend_current_game(game);
    game->troops = std::make_unique<Troop[]>(300);
    game->troop_count = 300;
    game->module_data_loaded = 1;
    qorIO_text_stream stream;
    stream.buffer = dialog_file().c_str();
    stream.file_name = "conversation.txt";
    load_dialog_lines(stream, 2);
    conversation.state = 3;
    int count = 0;
    for (auto _ : state) {
        conversation.collect(conversation.choices.get(), max_dialog_choices, count, true);
        benchmark::DoNotOptimize(count);
    }
    state.counters["choices"] = count;
    conversation.lines.clear();
    conversation.line_count = 0;
    clear_current_game();
    delete game;
}
BENCHMARK(BM_collect_dialog_choices)->Unit(benchmark::kMillisecond);

} // namespace

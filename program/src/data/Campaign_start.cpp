/*
 * Turns loaded game data into the first state of a campaign. Game::start_campaign sets the clocks
 * and triggers, reads the parties, clears counts and slots, prepares the troops and finally the
 * player's troop. The order matters for the random numbers: the troop pass runs from a fixed seed,
 * and the generator is reseeded from the system clock afterwards. Meta_mission::init separately
 * clears the encounter record.
 */
#include "program/src/data/Campaign_start.h"

#include "program/src/data/Face_code.h"
#include "program/src/data/Flag_bits.h"
#include "program/src/data/Game.h"
#include "program/src/data/Item_kind.h"
#include "program/src/data/Language_string_table.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_record_io.h"
#include "program/src/data/Party_template.h"
#include "program/src/data/Skill.h"
#include "program/src/data/Troop.h"
#include "program/src/shell/Config.h"
#include "qor/core/App_globals.h"
#include "qor/core/Context_parts.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"
#include "program/src/services/Program_context.h"
#include "program/src/services/System_service.h"

#include <algorithm>
#include <string>

namespace {

// The encounter record is the campaign game's, set back by every game start (Meta_mission::init); it
// lives with the program context, not before main.
Context_object<Meta_mission> campaign_start_meta_mission_part("the encounter record");

} // namespace

// The reference is bound at compile time, so it does not depend on the order of start-up
// initialisers; the record behind it exists only once the program context has built it.
constinit Meta_mission& meta_mission = campaign_start_meta_mission_part.storage.object;

namespace {

// One hour is therefore 100000 ticks.
constexpr std::int64_t campaign_start_ticks = 600000; // six hours
constexpr std::uint32_t troop_pass_seed = 392840;

std::uint32_t system_milliseconds() {
    return monotonic_milliseconds();
}

// The combined words are zero only when all four are, which marks a face code as not set.
bool face_code_is_zero(const std::uint64_t (&code)[4]) {
    return (code[0] | code[1] | code[2] | code[3]) == 0;
}

// Face code a of the troop becomes a random face between a and b, for the troop's own skin.
void randomize_face(const Troop& troop, std::uint64_t (&a)[4], const std::uint64_t (&b)[4]) {
    Face_params params;
    const int skins = static_cast<int>(params.skins ? params.skins->skins.size() : 0);
    // Keeps the skin within the loaded ones: with two skins a nibble of 5 becomes 1. The inner max
    // holds the upper bound at 0 when no skins are loaded, since std::clamp needs bounds in order.
    params.skin = std::clamp(troop.get_flags_low_nibble(), 0, std::max(skins - 1, 0));
    Face_code from;
    Face_code to;
    std::copy(std::begin(a), std::end(a), from.words);
    std::copy(std::begin(b), std::end(b), to.words);
    // The result is written into the first code, which is why only that one is copied back and b
    // stays as it was.
    params.randomize_between_codes(from, to);
    std::copy(std::begin(from.words), std::end(from.words), a);
}

// A campaign cannot go on without its parties, so a file that fails to open or parse ends the
// program.
void read_parties_file(Game& game) {
    const std::string path = game.get_module_file_path("parties.txt");
    qorInput_text_file_stream stream;
    if (!stream.open(path.c_str())) fatal_error("Unable to open %s", path.c_str());
    qorRead_record file_scope(stream, nullptr, -1); // a fatal error names the file
    // The header has to be consumed first, as the party table is read from wherever the stream
    // then stands.
    read_module_file_header(stream);
    std::string error;
    if (!game.read_party_table(stream, true, error)) fatal_error("%s", error.c_str());
}

} // namespace

// The constructor relies on this and the fields have no initialisers of their own, so a field
// added to the record must be set here too.
void Meta_mission::init() {
    for (std::int32_t& reference : party_references)
        reference = -1;
    inventory_flag = 0;
    jump_menu = 0;
    menu_flag = 0;
    flags = 0;
    casualty_step = 0;
    spawn_balance = 0;
    side_flag = 0;
    for (std::int32_t& counter : counters)
        counter = 0;
    mission_type = 0;
    battle_advantage = 0;
    side_parties[0] = side_parties[1] = -1;
    attacker_side = 0;
    player_side_code = 0;
    mission_template = -1;
    mission_site = -1;
    mission_entry = -1;
    mission_counter = 0;
    pending_actions = 0;
    talk_party = -1;
    talk_troop = -1;
    encounter_menu = 0;
    menu_at_return = 0;
    map_event = -1;
    encounter_flags = 0;
    encounter_type = 0;
    player_side = 0;
    side_chosen = 0;
    size_class = 0;
    advantage_change = 0;
    result_word = 0;
    state_word = 0;
    upgradeable_at_start = 0;
    ended = 0;
    end_reported = 0;
    battle_pending = 0;
    ally_present = 0;
}

void Game::start_campaign() {
    started = 1;
    app_globals.clear_console_history();
    Clocks[campaign_clock] = campaign_start_ticks;
    for (int i = 0; i < triggers.count; ++i)
        triggers.triggers[i].randomize_phase();
    for (int i = 0; i < simple_triggers.count; ++i)
        simple_triggers.triggers[i].randomize_last_run();
    // Needs the clock set above. If the timer runs on the campaign clock, its start becomes 600000
    // - 600000 = 0, so it already shows six hours elapsed.
    campaign_timer.start = Clocks[campaign_timer.clock_index] - campaign_start_ticks;
    // Drawn before the fixed seed is set below; taken during the troop pass it would follow from
    // that seed and repeat in every campaign.
    campaign_seed = static_cast<std::uint32_t>(random_draw());
    campaign_values.timer_2.start = Clocks[campaign_values.timer_2.clock_index];
    if (config.skip_tutorial == 0) program_context().game_windows().clear_tutorial_marks();
    for (std::int32_t& reference : campaign_references)
        reference = -1;
    for (std::int32_t& counter : campaign_counters)
        counter = 0;

    read_parties_file(*this);
    game_started = 0; // the map set-up runs game_start for this new game
    // The unsigned comparison also rejects negative ids, since -1 becomes 4294967295, and it runs
    // before the id is looked up.
    if (static_cast<unsigned>(main_party_id) >= static_cast<unsigned>(parties.next_id) ||
        !parties.is_valid_id(main_party_id))
        fatal_error("Hash vector failed at index %d", main_party_id);
    parties.get(main_party_id).ai_bits = 128;

    for (int i = 0; i < party_template_count; ++i) {
        Party_template& t = party_templates[i];
        t.created_count = 0;
        t.removed_count = 0;
        t.emptied_count = 0;
        t.slots.resize(0);
    }
    for (int i = 0; i < item_kind_count; ++i)
        item_kinds[i].slots.resize(0);

    // With the same troop data this pass makes the same draws in every new campaign. Each troop
    // continues the sequence of the one before, so an added or removed draw changes all later
    // troops.
    Random_seed = troop_pass_seed;
    for (int i = 0; i < troop_count; ++i) {
        Troop& troop = troops[i];
        if (i != 0) troop.randomize_points();
        if (troop.is_hero()) troop.choose_equipment();
        if (troop.flags & troop_flag_random_face) {
            // Drawn for every troop with a random face, even when the second pair of codes turns
            // out empty. An odd draw uses codes 2 and 3 if either is set, and the result is copied
            // to code 0, so the chosen face ends up there in both branches.
            const bool odd = (random_draw() & 1) != 0;
            if (odd && !(face_code_is_zero(troop.face_codes[2]) && face_code_is_zero(troop.face_codes[3]))) {
                randomize_face(troop, troop.face_codes[2], troop.face_codes[3]);
                for (int w = 0; w < 4; ++w)
                    troop.face_codes[0][w] = troop.face_codes[2][w];
            } else {
                randomize_face(troop, troop.face_codes[0], troop.face_codes[1]);
            }
        }
        // The horse is tested first, so a mounted troop guaranteed both a horse and a ranged
        // weapon gets class 2, not 1. A mounted troop without the horse guarantee falls through to
        // the later tests.
        if ((troop.flags & troop_flag_mounted) && (troop.flags & troop_flag_guarantee_horse))
            troop.troop_class = 2;
        else if (troop.flags & troop_flag_guarantee_ranged)
            troop.troop_class = 1;
        else
            troop.troop_class = 0;
    }

    for (int i = 0; i < group_name_count; ++i) {
        // The text keys count from one: group 0 uses ui_group_1.
        const std::string key = "ui_group_" + std::to_string(i + 1);
        group_names[i] = language_string_table.get_text(key.c_str());
    }

    // Ends the fixed sequence; without this the stack table would be filled with the same numbers
    // in every campaign.
    Random_seed = system_milliseconds();
    for (auto& row : stack_random_table)
        for (std::int32_t& value : row)
            value = random_draw();

    if (troop_count > 0 && player_troop >= 0 && player_troop < troop_count) {
        Troop& player = troops[player_troop];
        player.name.clear();
        player.experience = 107 + random_draw() % 50;
        player.money = 0;
        // Read before the loop below zeroes the skills, so the ironflesh level held until now
        // still counts: an attribute of 8 and a level of 1 give 8 + 2 + 35 = 45.
        player.hit_points =
            static_cast<float>(player.attributes[0] + 2 * player.get_skill_level(skill_ironflesh) + 35);
        player.skill_points = 4;
        player.attribute_points = 4;
        player.weapon_points = 10;
        for (int s = 0; s < skill_count; ++s)
            player.set_skill(s, 0);
    }
    restock_troop_items();
    update_troop_stats();
}

// Complements start_campaign, whose troop pass lets only heroes choose equipment.
void Game::equip_regular_troops() {
    for (int i = 0; i < troop_count; ++i)
        if (!troops[i].is_hero()) troops[i].choose_equipment();
}

// No formula derives these values: every troop starts with neutral (zero) ones, which scripts set
// (the troop field rows).
void Game::update_troop_stats() {
    for (int i = 0; i < troop_count; ++i)
        for (std::int32_t& value : troops[i].derived_values)
            value = 0;
}

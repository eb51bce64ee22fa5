/*
 * Loads the module's item kinds and modifiers, and answers questions about a kind from its type,
 * flags and variations. read_item_kinds takes the version from the file header, drops the old
 * table and lets each record read itself; the version decides whether a record has factions and
 * triggers. Mesh requests go through choose_variation, which picks a variation by tag and
 * modifier, then through a cache with one slot per variation. The table is replaced as a whole, so
 * a pointer to a kind does not outlive a reload.
 */
#include "program/src/data/Item_kind.h"

#include "program/src/data/Module_file_counts.h"
#include "program/src/data/Module_record_io.h"
#include "program/src/data/Module_resources.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"

#include <algorithm>

namespace {

bool type_in(int type, std::initializer_list<int> types) {
    for (int t : types)
        if (t == type) return true;
    return false;
}

// The top four bits of a mask are the tag, 0 meaning untagged; the 60 bits below stand for
// modifiers. 0x2000000000000020 has tag 2 and the bit of modifier 5.
int variation_tag(std::uint64_t mask) {
    return static_cast<int>(mask >> 60);
}

} // namespace

void Item_kind::read(qorIO_Stream& stream, std::uint32_t version) {
    stream.read_string(id);
    qorRead_record::name_current(id.c_str());
    read_display_name(stream, name);
    read_display_name(stream, plural_name);
    std::uint32_t variations_read = 0;
    stream.read_uint(variations_read);
    // Compared as unsigned, so a huge count cannot pass as a negative number.
    if (variations_read > static_cast<std::uint32_t>(max_item_variations))
        fatal_error("Error too many variation on mesh %s", name.c_str());
    variation_count = static_cast<std::int32_t>(variations_read);
    for (int i = 0; i < variation_count; ++i) {
        stream.read_string(variations[i].mesh_name);
        std::int64_t mask = 0;
        stream.read_int64(mask);
        variations[i].mask = static_cast<std::uint64_t>(mask);
        mesh_cache[i] = nullptr;
    }
    stream.read_uint64(flags);
    stream.read_uint64(capabilities);
    std::uint32_t value = 0;
    stream.read_uint(value);
    price = static_cast<std::int32_t>(value);
    stream.read_uint64(modifiers);
    stream.read_float(weight);
    // The order of this list is the order in the file; moving an entry would put values into the
    // wrong fields.
    for (std::int32_t* field :
         {&abundance, &head_armor, &body_armor, &leg_armor, &difficulty, &hit_points, &speed_rating,
          &missile_speed, &weapon_length, &max_ammo, &thrust_damage, &swing_damage}) {
        stream.read_uint(value);
        *field = static_cast<std::int32_t>(value);
    }
    // Set before the version test, so a file below version 3 leaves the list empty, which
    // has_faction takes as every faction.
    faction_count = 0;
    if (version >= 3) {
        stream.read_uint(value);
        const Record_name record("item kind %s", id.c_str());
        check_record_value(stream, record, "Faction count", static_cast<std::int32_t>(value),
                           max_item_factions);
        faction_count = static_cast<std::int32_t>(value);
        for (int i = 0; i < faction_count; ++i) {
            stream.read_uint(value);
            factions[i] = static_cast<std::int32_t>(value);
        }
    }
    // Triggers follow the factions in the record although they need only version 2: a version 2
    // record goes straight from the twelve values to its triggers.
    if (version >= 2) triggers.load(stream, Record_name("Item %s", id.c_str()));
    read_factor = 1.0f;
    price_factor = 1.0f;
}

void Item_kind::destroy() {
    for (qorMesh*& mesh : mesh_cache)
        mesh = nullptr; // shared resources: the manager owns them
    triggers = Simple_trigger_list();
    plural_name.clear();
    name.clear();
    id.clear();
}

bool Item_kind::is_ranged_weapon() const {
    return type_in(get_type(),
                   {item_type_bow, item_type_crossbow, item_type_thrown, item_type_pistol, item_type_musket});
}

bool Item_kind::needs_loading() const {
    return type_in(get_type(), {item_type_crossbow, item_type_pistol, item_type_musket});
}

bool Item_kind::is_ammo() const {
    return type_in(get_type(), {item_type_arrows, item_type_bolts, item_type_thrown, item_type_bullets});
}

bool Item_kind::is_melee_weapon() const {
    return type_in(get_type(), {item_type_one_handed, item_type_two_handed, item_type_polearm});
}

bool Item_kind::is_weapon() const {
    return is_melee_weapon() || is_ranged_weapon();
}

// The flag outweighs the type: arrows that carry it are not used up.
bool Item_kind::uses_up_quantity() const {
    return (flags & item_flag_keep_state) == 0 &&
           type_in(get_type(), {item_type_arrows, item_type_bolts, item_type_shield, item_type_thrown});
}

bool Item_kind::has_untagged_variation() const {
    for (int i = 0; i < variation_count; ++i)
        if (variation_tag(variations[i].mask) == 0) return true;
    return false;
}

int Item_kind::get_wield_bone() const {
    // Bits 8-11 of the flags can name the bone outright, and then the type does not matter: flags
    // of 0x200 give 19 even for a bow, which would get 14 by its type. A 0 leaves the choice to
    // the type, and a value above 3 gives -1.
    switch ((flags >> 8) & 0xF) {
    case 0:
        break;
    case 1:
        return 14;
    case 2:
        return 19;
    case 3:
        return 12;
    default:
        return -1;
    }
    const int type = get_type();
    if (type_in(type, {item_type_one_handed, item_type_two_handed, item_type_polearm, item_type_crossbow,
                       item_type_thrown, item_type_pistol, item_type_musket}))
        return 19;
    if (type == item_type_bow) return 14;
    if (type == item_type_shield) return 12;
    return -1;
}

int Item_kind::get_weapon_proficiency(bool flag) const {
    switch (get_type()) {
    case item_type_one_handed:
        return 0;
    case item_type_polearm:
        return 2;
    case item_type_bow:
        return 3;
    case item_type_crossbow:
        return 4;
    case item_type_thrown:
        return 5;
    case item_type_pistol:
    case item_type_musket:
        return 6;
    default:
        // Two-handed weapons come here, as do types that are not weapons; the flag gives them the
        // one-handed number 0 instead of 1.
        return flag ? 0 : 1;
    }
}

// At most one of the two outputs is set. Both stay -1 for a type that is not named here, such as
// arrows.
void Item_kind::get_requirement(int& attribute, int& skill) const {
    attribute = -1;
    skill = -1;
    const int type = get_type();
    if (type == item_type_horse)
        skill = 24;
    else if (type_in(type, {item_type_one_handed, item_type_two_handed, item_type_polearm, item_type_crossbow,
                            item_type_head_armor, item_type_body_armor, item_type_foot_armor,
                            item_type_hand_armor}))
        attribute = 0;
    else if (type == item_type_shield)
        skill = 26;
    else if (type == item_type_bow)
        skill = 33;
    else if (type == item_type_thrown)
        skill = 34;
}

// The first kind in table order with the right type and the default flag wins. -1 means either
// that the weapon takes no separate ammunition, as thrown ones do, or that no kind is marked as
// default.
int Item_kind::find_matching_ammo_kind() const {
    int ammo = 0;
    switch (get_type()) {
    case item_type_bow:
        ammo = item_type_arrows;
        break;
    case item_type_crossbow:
        ammo = item_type_bolts;
        break;
    case item_type_pistol:
    case item_type_musket:
        ammo = item_type_bullets;
        break;
    default:
        return -1;
    }
    for (int i = 0; i < item_kind_count; ++i)
        if (item_kinds[i].get_type() == ammo && (item_kinds[i].flags & item_flag_default_ammo)) return i;
    return -1;
}

// Only variations with the wanted tag count. Among them the last one with the modifier's bit wins,
// and the first one is the fallback; -1 means no variation has the tag. With untagged masks 0,
// 0x20 and 0x20, modifier 5 picks index 2 and modifier 7 picks index 0.
int Item_kind::choose_variation(std::uint64_t tag, int modifier) const {
    const int wanted = variation_tag(tag);
    int first = -1;
    int chosen = -1;
    for (int i = 0; i < variation_count; ++i) {
        const std::uint64_t mask = variations[i].mask;
        if (variation_tag(mask) != wanted) continue;
        if (first < 0) first = i;
        // Bits 60 and up are the tag, so a modifier in that range has no bit of its own and takes
        // the fallback.
        if (modifier >= 0 && modifier < 60 && ((mask >> modifier) & 1)) chosen = i;
    }
    return chosen >= 0 ? chosen : first;
}

qorMesh* Item_kind::get_tagged_mesh(std::uint64_t tag, int modifier) {
    const int v = choose_variation(tag, modifier);
    if (v < 0) return nullptr;
    // Modifiers that select the same variation share one slot. A null result leaves the slot
    // empty, so the next request looks the mesh up again.
    if (!mesh_cache[v]) mesh_cache[v] = module_get_mesh(variations[v].mesh_name.c_str());
    return mesh_cache[v];
}

qorMesh* Item_kind::get_mesh(int modifier) {
    return get_tagged_mesh(0, modifier);
}

qorString Item_kind::get_tagged_mesh_name(std::uint64_t tag, int modifier) const {
    const int v = choose_variation(tag, modifier);
    return v < 0 ? qorString() : variations[v].mesh_name;
}

qorMesh* Item_kind::create_variation_mesh(int modifier) {
    // Without an untagged variation get_mesh returns null, so this stops before there is nothing
    // to copy.
    if (!has_untagged_variation()) {
        show_warning("(invalid item variation) give error here?");
        return nullptr;
    }
    return module_copy_mesh(get_mesh(modifier));
}

// The records are cleared while the array still exists, then the array goes and the count follows.
// On an empty table the loop does not run, so a second call does no harm.
void free_item_kinds() {
    for (int i = 0; i < item_kind_count; ++i)
        item_kinds[i].destroy();
    item_kinds.reset();
    item_kind_count = 0;
}

void read_item_kinds(qorIO_Stream& stream) {
    const std::uint32_t version = read_module_file_header(stream);
    // id, two names, a variation count, the flag words, price, weight and the twelve values.
    const std::uint32_t count = read_record_count(stream, 22, 80, "item kinds");
    // The old kinds stay until the header and the count have been read; a count of 0 then leaves
    // the table empty.
    free_item_kinds();
    if (count == 0) return;
    item_kinds = std::make_unique<Item_kind[]>(count);
    item_kind_count = static_cast<std::int32_t>(count);
    for (int i = 0; i < item_kind_count; ++i) {
        qorRead_record record(stream, "item kind", i);
        item_kinds[i].read(stream, version);
    }
}

void read_item_modifiers(qorIO_Stream& stream) {
    // The number of records comes from the size of item_modifiers, not from the file.
    for (Item_modifier& modifier : item_modifiers) {
        stream.read_string(modifier.id);
        read_display_name(stream, modifier.name_format);
        stream.read_float(modifier.price_factor);
        stream.read_float(modifier.weight);
    }
}

// The hint is tried first and spares the search when the kind is still at that index. An id found
// nowhere gives 0, the same answer as a match at index 0.
int find_item_kind_by_id(const qorString& id, int hint) {
    if (hint >= 0 && hint < item_kind_count && item_kinds[hint].id == id) return hint;
    for (int i = 0; i < item_kind_count; ++i)
        if (item_kinds[i].id == id) return i;
    return 0;
}

// An empty list means the kind belongs to every faction, while a negative count matches none. The
// search stops at max_item_factions even if the count is larger.
bool Item_kind::has_faction(int faction) const {
    if (faction_count < 0) return false;
    const int n = std::min(faction_count, max_item_factions);
    return n == 0 || std::find(factions, factions + n, faction) != factions + n;
}

// The gallery's tabs and the pages behind them: the module's troops in a sortable table with an info
// page whose links select rows and the scene seen from above, and the player's inventory.
#include "program/src/app/Scene_viewer.h"
#include "program/src/app/Widget_gallery.h"
#include "qor/render/Render_context.h"
#include "qor/render/qorMesh.h"
#include "qor/scene/qorScene.h"
#include "qor/ui/Widget_definition.h"
#include "qor/ui/qorHyperlink_text_widget.h"
#include "qor/ui/qorScene_widget.h"
#include "qor/ui/qorScrollable_widget.h"
#include "qor/ui/qorSimple_button.h"
#include "qor/ui/qorTab_widget.h"
#include "qor/ui/qorTable_widget.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>

namespace {

constexpr std::uint32_t white = 0xffffffff;
constexpr float tabs_x = 0.32f; // the tabs' row starts right of the item kinds' column
constexpr float tab_step = 0.14f;

const char* const page_titles[3] = {"Controls", "Troops", "Inventory"};

// Ids 13, 14 and 15 become 0, 1 and 2. Ids outside that range are clamped, so 5 gives the first
// page and 20 the last.
int page_index(int id) {
    return std::clamp(id - gallery_controls_page, 0, 2);
}

void show_page(Widget_gallery& g, int id) {
    g.page = id;
    for (int i = 0; i < 3; ++i) {
        if (!g.pages[i]) continue;
        if (i == page_index(id))
            g.pages[i]->show();
        else
            g.pages[i]->hide();
    }
}

// A new tab widget with the page's tab current: the page a tab leads to builds its own row of tabs.
void make_tabs(Widget_gallery& g, int current) {
    // The old row goes before the new one is inserted, so that index 1 is again the place straight
    // over the backdrop.
    if (g.tabs) g.root->remove_child(g.tabs, true);
    auto* tabs = new qorTab_widget(qorString("gallery_tabs"), current, tab_step);
    // First among the root's children: the pages over it take their presses first.
    g.root->insert_child(tabs, 1);
    tabs->set_position(0.02f, 0.02f);
    tabs->set_size(0.96f, 0.71f);
    for (int i = 0; i < 3; ++i) {
        // The ids run on from gallery_controls_page in the order of page_titles and g.pages, so
        // all three must keep the same order.
        qorTab_control_widget* tab = tabs->add_tab(qorString(page_titles[i]), gallery_controls_page + i);
        tab->set_color(white);
        // The tabs start at 0.32, 0.46 and 0.60 within the tab widget.
        tab->set_position(tabs_x + tab_step * static_cast<float>(i), 0.0f);
    }
    g.tabs = tabs;
}

// The colour goes into the vertices of a fresh copy, not into the mesh it was copied from.
qorMesh* tinted_plane(std::uint32_t colour) {
    qorMesh* mesh = copy_ui_mesh("white_plane");
    mesh->set_vertex_colors(colour);
    return mesh;
}

// Troop ids of the table's rows are kept in the rows' int values.
int row_of_troop(const qorTable_widget& table, int troop) {
    // The search goes by the stored id, because sorting moves rows: after a click on a header, row
    // 0 may hold troop 7. The result is -1 if no row has the id.
    for (std::size_t i = 0; i < table.rows.size(); ++i)
        if (table.rows[i]->int_value == troop) return static_cast<int>(i);
    return -1;
}

// The table's columns must exist before this is called. The casts below are unchecked and rely on
// the column order set in build_troops_page: string, int, bool, uint64, player count.
void add_troop_row(qorTable_widget& table, const Gallery_troop& troop, int id) {
    qorTable_row* row = table.add_row();
    row->int_value = id;
    qorTable_cell* cells[5];
    for (qorTable_cell*& cell : cells)
        cell = table.add_cell_to_row(*row);
    static_cast<qorTable_string_cell*>(cells[0])->value = qorString(troop.name.c_str());
    static_cast<qorTable_int_cell*>(cells[1])->value = troop.level;
    static_cast<qorTable_bool_cell*>(cells[2])->value = troop.hero ? 1 : 0;
    // Negative experience is raised to 0 first, since -1 cast to an unsigned 64-bit number would
    // become 18446744073709551615.
    static_cast<qorTable_uint64_cell*>(cells[3])->value =
        static_cast<std::uint64_t>(std::max(troop.experience, 0));
    // The player count cell holds a current number and a maximum, which here carry the hit points:
    // 35 of 50 is stored as players 35, maximum 50.
    auto* hp = static_cast<qorTable_player_count_cell*>(cells[4]);
    hp->players = troop.hit_points;
    hp->maximum = troop.max_hit_points;
    for (qorTable_cell* cell : cells) {
        cell->set_color(white);
        // The text is made from the cell's value, so this loop comes after all values are set.
        cell->set_text(cell->cell_text());
    }
}

// The name of the item in a slot, or a word for an empty one.
qorString slot_text(const std::vector<std::string>& names, int slot, const char* what) {
    qorString text(what);
    text.append_c_string(" ");
    text.append_int(slot);
    text.append_c_string(": ");
    const bool known = slot >= 0 && slot < static_cast<int>(names.size()) && !names[slot].empty();
    text.append_c_string(known ? names[static_cast<std::size_t>(slot)].c_str() : "empty");
    return text;
}

// A slot shows the name of its item, small, in its well.
void name_slot(qorWidget_base* slot, const std::vector<std::string>& names, int index) {
    if (!slot || index >= static_cast<int>(names.size()) || names[static_cast<std::size_t>(index)].empty())
        return;
    slot->set_text_flags(0x110);
    slot->set_text_size(0.013f, 0.013f);
    slot->set_text_position(0.006f, 0.06f);
    // The slot is 0.082 wide while its text is set and 0.088 afterwards. The difference is the
    // 0.006 by which the text is indented.
    slot->set_size(0.082f, slot->size_y);
    slot->set_text(qorString(names[static_cast<std::size_t>(index)].c_str()));
    slot->set_size(0.088f, slot->size_y);
}

} // namespace

// Expects the root to hold its backdrop already. The other builders then fill g.pages, partly
// while those pages are hidden.
void build_gallery_tabs(Widget_gallery& g) {
    for (qorContainer_widget*& page : g.pages) {
        page = new qorContainer_widget(qorString("gallery_page"));
        page->set_size(1.0f, 0.75f);
        g.root->add_child(page);
    }
    make_tabs(g, gallery_controls_page);
    show_page(g, gallery_controls_page);
}

void build_troops_page(Widget_gallery& g, const Widget_gallery_lists& lists) {
    qorContainer_widget& page = *g.pages[1];
    gallery_label(page, "Troops (click a header to sort)", 0.04f, 0.69f);
    auto* table = new qorTable_widget(qorString("troops"));
    table->set_text_size(0.02f, 0.02f);
    table->set_text_flags(0x10); // centred on the baseline the row gives, not lifted by the cell's height
    table->set_frame_thickness(0.006f);
    // The five widths add up to 1. The order and the cell types must match the casts in
    // add_troop_row.
    table->add_column(qorString("Name"), cell_string, 0.4f);
    table->add_column(qorString("Level"), cell_int, 0.13f);
    table->add_column(qorString("Hero"), cell_bool, 0.11f);
    table->add_column(qorString("Experience"), cell_uint64, 0.18f);
    table->add_column(qorString("Hit points"), cell_player_count, 0.18f);
    page.add_child(table);
    table->set_position(0.04f, 0.32f);
    table->set_size(0.6f, 0.36f);
    // The list index becomes the row's troop id, which is what a clicked troop link is matched
    // against.
    for (std::size_t i = 0; i < lists.troops.size(); ++i)
        add_troop_row(*table, lists.troops[i], static_cast<int>(i));
    table->build();
    // The headers are coloured after build(), and entries without a button are skipped.
    for (qorSimple_button* header : table->headers)
        if (header) header->set_color(white);
    g.troops = table;

    // The info page on parchment, so that its black text and blue links read.
    gallery_label(page, "Who is who (click a name)", 0.04f, 0.285f);
    auto* parchment = new qorWidget_base;
    parchment->set_position(0.04f, 0.1f);
    parchment->set_size(0.6f, 0.18f);
    parchment->set_mesh_fill(tinted_plane(0xffe8dcc0), widget_slot_background);
    page.add_child(parchment);
    // Added after the parchment, so that it lies over it.
    auto* info = new qorHyperlink_text_widget;
    page.add_child(info);
    info->set_position(0.05f, 0.1f);
    info->set_size(0.58f, 0.18f);
    info->set_text_flags(0x100);
    info->set_text_size(0.022f, 0.022f);
    info->set_text_position(0.0f, 0.15f);
    info->set_text(qorString(lists.info_page.c_str()));
    g.info = info;

    // The viewer's scene from above, in the page's top right corner.
    gallery_label(page, "From above", 0.7f, 0.69f);
    auto* view = new qorScene_widget;
    view->set_position(0.68f, 0.4f);
    view->set_size(0.28f, 0.28f);
    view->view.flags |= context_draw_last; // a picture in a corner, over the window's backdrop
    page.add_child(view);
    g.scene_view = view;
}

void build_inventory_page(Widget_gallery& g, const Widget_gallery_lists& lists) {
    qorContainer_widget& page = *g.pages[2];
    g.inventory = std::make_unique<Inventory_screen>();
    Inventory_screen& screen = *g.inventory;
    auto* frame = new qorContainer_widget(qorString("gallery_inventory"));
    frame->set_position(0.04f, 0.1f);
    frame->set_size(0.92f, 0.6f);
    page.add_child(frame);
    // The root, the troop and the capacity callback are set before the two build calls below,
    // which are handed nothing but this screen and the index 0.
    screen.root = frame;
    screen.troops[0] = 0;
    // A static outlives both this call and the lists it was passed, so the callback can be used at
    // any later time. Building the page again replaces the number.
    static int capacity = 0; // the screen asks by troop; the gallery shows the player's
    capacity = lists.inventory_capacity;
    screen.inventory_capacity = [](int) { return capacity; };
    // The names are copied into the record because update_gallery_pages needs them after the lists
    // are gone.
    g.equipment = lists.equipment;
    g.items = lists.inventory;

    gallery_label(page, "Equipment", 0.06f, 0.69f);
    qorInventory_menu_widget* panel = build_equipment_panel(screen, 0);
    // The panel's own image holds the frames of the slots that hide their backgrounds.
    auto* image = new qorMesh;
    for (int i = 0; i < 9; ++i) {
        const qorWidget_base* slot = screen.equipment_widgets[0][i];
        if (!slot) continue;
        qorMesh* piece = copy_ui_mesh("inv_slot");
        // The piece is stretched from the slot's corner to the corner opposite: a slot at 0.1, 0.2
        // that measures 0.088 by 0.1 reaches to 0.188, 0.3.
        piece->fit_to_rectangle(
            {slot->position_x, slot->position_y, 0.0f, 0.0f},
            {slot->position_x + slot->size_x, slot->position_y + slot->size_y, 0.0f, 0.0f});
        // The first slot that exists supplies the material. Testing the image instead of i == 0
        // still works when slot 0 is null.
        if (!image->material) image->set_material(piece->material);
        image->append_mesh(*piece, qorFrame{}, -1, white, false);
        delete piece;
    }
    // The bounds are computed once all pieces are in and before the panel gets the mesh.
    image->compute_bounding_box();
    panel->set_mesh(image, widget_slot_background);
    for (int i = 0; i < inventory_equipment_slots; ++i)
        name_slot(screen.equipment_widgets[0][i], g.equipment, i);
    for (qorWidget_base* label : panel->children)
        label->set_color(white);

    gallery_label(page, "Items", 0.46f, 0.69f);
    qorInventory_menu_widget* grid = build_item_grid(screen, 0);
    for (int j = 0; j < inventory_grid_slots; ++j)
        name_slot(screen.grid_widgets[0][j], g.items, j);
    g.item_grid = add_vertical_scrollable(*frame, "items", 0.42f, 0.02f, 0.3f, 0.56f);
    qorContainer_widget& content = *g.item_grid->content;
    content.add_child(grid);
    // The content takes the grid's size before the scrollbars are updated from it.
    content.set_size(grid->size_x, grid->size_y);
    g.item_grid->update_scrollbars();
    const float view = g.item_grid->size_y;
    // A grid lower than the view is moved up to its top edge, as the item kinds are.
    if (content.size_y < view) content.set_position(0.0f, view - content.size_y);

    // update_gallery_pages writes to this label without a null check whenever g.inventory is set,
    // so the two must be created together.
    g.item_label = gallery_label(*frame, "Press a slot", 0.74f, 0.5f);
}

// Only the title is put in lower case, not the given name: "troops" gives 14, while "Troops" gives
// -1.
int gallery_page_of(const char* name) {
    for (int i = 0; i < 3; ++i) {
        qorString title(page_titles[i]);
        title.to_lower();
        if (title == qorString(name)) return gallery_controls_page + i;
    }
    return -1;
}

void show_gallery_page(Widget_gallery& g, int page) {
    // Asking for the current page changes nothing, so its row of tabs isn't rebuilt.
    if (page == g.page) return;
    make_tabs(g, page);
    show_page(g, page);
}

void update_gallery_pages(Widget_gallery& g) {
    // chosen_id is passed by value, so it stays valid when show_gallery_page replaces the tab
    // widget it came from.
    if (g.tabs && g.tabs->take_event(widget_event_activated)) show_gallery_page(g, g.tabs->chosen_id);
    if (g.info && g.troops && g.info->take_event(widget_event_activated)) {
        // clicked_rect indexes both kinds and object_ids. It is checked against the size of kinds,
        // and links of other kinds are ignored.
        const int rect = g.info->clicked_rect;
        if (rect >= 0 && rect < static_cast<int>(g.info->kinds.size()) &&
            g.info->kinds[static_cast<std::size_t>(rect)] == link_troop) {
            const int row = row_of_troop(*g.troops, g.info->object_ids[static_cast<std::size_t>(rect)]);
            // A troop that has no row leaves the selection as it was.
            if (row >= 0) g.troops->set_int_value(row);
        }
    }
    if (g.inventory) {
        Inventory_screen& screen = *g.inventory;
        // Taking the event uses up the press, so each press sets the label once. If several slots
        // report one in the same frame, the last one checked is shown, with items after equipment.
        for (int i = 0; i < inventory_equipment_slots; ++i)
            if (screen.equipment_widgets[0][i] &&
                screen.equipment_widgets[0][i]->take_event(widget_event_activated))
                g.item_label->set_text(slot_text(g.equipment, i, "Equipment"));
        for (int j = 0; j < inventory_grid_slots; ++j)
            if (screen.grid_widgets[0][j] && screen.grid_widgets[0][j]->take_event(widget_event_activated))
                g.item_label->set_text(slot_text(g.items, j, "Item"));
    }
    // The scene view looks straight down on the ground under the viewer's camera.
    if (g.scene_view) {
        // The scene is fetched anew each frame, so the view follows the viewer when its scene
        // changes.
        g.scene_view->scene = scene_viewer_scene();
        const Render_context* viewer = scene_viewer_context();
        if (viewer && g.scene_view->scene) {
            qorCamera& camera = g.scene_view->view.camera;
            // The frame is reset and only the eye's position is taken over, so turning the viewer
            // doesn't turn this view. An eye at height 5 puts this camera at 35.
            camera.frame = qorFrame{};
            const qorVector eye = viewer->camera.frame.o;
            camera.frame.o = {eye.x, eye.y, eye.z + 30.0f, 1.0f};
            camera.set_perspective(1.0f, 1.0f, 0.5f, 1000.0f);
        }
    }
}

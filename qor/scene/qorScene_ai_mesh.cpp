// The navigation mesh's faces in the scene's grid: filing and the search for the face under a point.
#include "qor/scene/AI_mesh.h"
#include "qor/scene/qorScene.h"

#include <algorithm>
#include <cmath>

void qorScene::clear_ai_faces() {
    for (Grid_cell& cell : cells)
        cell.ai_faces.clear();
}

void qorScene::set_ai_mesh(AI_mesh* mesh) {
    // Cells still holding the faces of an earlier filing would answer with faces twice, or with faces
    // that are gone.
    clear_ai_faces();
    if (ai_mesh && ai_mesh != mesh && ai_mesh->scene == this) ai_mesh->scene = nullptr;
    ai_mesh = mesh;
    if (!mesh) return;
    if (mesh->scene && mesh->scene != this && mesh->scene->ai_mesh == mesh) mesh->scene->set_ai_mesh(nullptr);
    mesh->scene = this;
    for (AI_mesh_face* face = mesh->first_face(); face; face = face->next)
        file_ai_face(face);
}

void qorScene::file_ai_face(AI_mesh_face* face) {
    if (cells.empty()) return;
    qorVector low{1000000.0f, 1000000.0f, 0.0f, 0.0f};
    qorVector high{-1000000.0f, -1000000.0f, 0.0f, 0.0f};
    for (int i = 0; i < face->num_vertices && i < 4; ++i) {
        const qorVector& p = face->vertices[i]->position;
        low.x = std::min(low.x, p.x);
        low.y = std::min(low.y, p.y);
        high.x = std::max(high.x, p.x);
        high.y = std::max(high.y, p.y);
    }
    const Grid_cell_index a = get_cell(low);
    const Grid_cell_index b = get_cell(high);
    for (int c = a.column; c <= b.column; ++c)
        for (int r = a.row; r <= b.row; ++r)
            cell_at(c, r).ai_faces.push_back(face);
}

void qorScene::unfile_ai_face(const AI_mesh_face* face) {
    for (Grid_cell& cell : cells) {
        auto it = std::find(cell.ai_faces.begin(), cell.ai_faces.end(), face);
        if (it != cell.ai_faces.end()) cell.ai_faces.erase(it);
    }
}

AI_mesh_face* qorScene::find_ai_mesh_face(const qorVector& p) const {
    if (!ai_mesh || cells.empty()) return nullptr;
    const Grid_cell_index at = get_cell(p);
    // 1: a face of p's cell that holds p seen from above, the closest plane within 1.5.
    AI_mesh_face* found = nullptr;
    float best = 10000.0f;
    for (AI_mesh_face* face : cell_at(at.column, at.row).ai_faces) {
        if (!face->contains_xy(p)) continue;
        const float difference = std::fabs(face->plane_height(p.x, p.y) - p.z);
        if (difference < 1.5f && difference < best) {
            best = difference;
            found = face;
        }
    }
    if (found) return found;
    // 2: the nearest face by the search measure in p's cell, else in the first neighbour that has one.
    constexpr int around[9][2] = {{0, 0},   {0, -1}, {0, 1},  {-1, 0}, {1, 0},
                                  {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    best = 10.0f;
    for (const auto& step : around) {
        const int c = at.column + step[0];
        const int r = at.row + step[1];
        // A cell outside the grid would search the list before it again, which found nothing.
        if (c < 0 || r < 0 || c >= cell_count[0] || r >= cell_count[1]) continue;
        for (AI_mesh_face* face : cell_at(c, r).ai_faces) {
            const float d = ai_face_distance(*face, p);
            if (d < 10.0f && d < best) {
                best = d;
                found = face;
            }
        }
        if (found) return found;
    }
    // 3: every face: one holding p with its plane within 1.5 first, else the nearest within 10.
    bool inside_taken = false;
    float best_difference = 0.0f;
    best = 10.0f;
    for (AI_mesh_face* face = ai_mesh->first_face(); face; face = face->next) {
        const float d = ai_face_distance(*face, p);
        const float difference = std::fabs(face->plane_height(p.x, p.y) - p.z);
        if (d <= 0.0f && difference < 1.5f) {
            if (!inside_taken || difference < best_difference) {
                inside_taken = true;
                best_difference = difference;
                found = face;
            }
        } else if (!inside_taken && d < 10.0f && d < best) {
            best = d;
            found = face;
        }
    }
    return found;
}

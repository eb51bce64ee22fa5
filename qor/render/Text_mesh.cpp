#include "qor/render/Text_mesh.h"

#include "qor/core/Localisation.h"
#include "qor/core/qorString.h"
#include "qor/core/qorVector.h"
#include "qor/render/qorFont.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorMeta_mesh.h"
#include "qor/render/qorResource_manager.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

bool is_break(std::uint32_t c) {
    return c == ' ' || c == '\n' || c == '\t';
}

// The index of the ">" that closes a tag opened at i, or -1 when none does.
int tag_end(const std::uint32_t* codes, int count, int i) {
    for (int j = i + 1; j < count; ++j)
        if (codes[j] == '>') return j;
    return -1;
}

bool is_image_tag(const std::uint32_t* codes, int count, int i) {
    static constexpr char prefix[] = "<img=";
    for (int k = 0; k < 5; ++k)
        if (i + k >= count || codes[i + k] != static_cast<std::uint32_t>(prefix[k])) return false;
    return true;
}

// Measures a run left to right in steps, so growing a line word by word costs one pass over it.
class Run_measure {
  public:
    Run_measure(const qorFont& font, const std::uint32_t* codes, int count, int from)
        : font_(font), codes_(codes), count_(count), at_(from) {}
    // The run's width from its start up to (not including) to.
    float advance_to(int to) {
        if (to > at_) {
            // Measuring from the last stop carries the tab state (the width) and a tag running on.
            width_ = measure_from(to);
        }
        return width_;
    }

  private:
    float measure_from(int to) {
        float w = width_;
        int i = at_;
        for (; i < to; ++i) {
            const std::uint32_t c = codes_[i];
            if (c == '<') {
                if (close_ <= i && close_ != count_) {
                    const int end = tag_end(codes_, count_, i);
                    close_ = end < 0 ? count_ : end;
                }
                if (close_ < count_) {
                    i = close_;
                    continue;
                }
            } else if (c == '\t') {
                w = std::floor(w * 4.0f) / 4.0f + 0.4f;
                continue;
            }
            w += font_.char_advance(c);
        }
        at_ = i;
        return w;
    }

    const qorFont& font_;
    const std::uint32_t* codes_;
    int count_;
    int at_;
    float width_ = 0.0f;
    int close_ = -1;
};

template <class T> void reserve_more(std::vector<T>& items, std::size_t more) {
    const std::size_t needed = items.size() + more;
    if (items.capacity() < needed) items.reserve(std::max(needed, 2 * items.capacity()));
}

// Room for n more glyph quads: a screen of long lists lays out hundreds of texts, and growing the
// vectors a vertex at a time was most of the cost.
void reserve_quads(qorMesh& mesh, std::size_t n) {
    mesh.make_geometry_unique();
    mesh.make_faces_unique();
    reserve_more(mesh.positions, 4 * n);
    reserve_more(mesh.vertices, 4 * n);
    reserve_more(mesh.faces, 2 * n);
}

// Whether the mesh is nothing but quads as glyphs are built (four vertices, two faces each), every face
// flat and facing up the z axis with a length the normal rule divides exactly, every vertex's normal
// (0, 0, 1): then recomputing the normals would give each vertex the normal it has.
bool faces_flat_and_up(const qorMesh& mesh) {
    const std::vector<qorMesh_position>& positions = mesh.get_positions();
    const std::vector<qorMesh_vertex>& vertices = mesh.get_vertices();
    const std::vector<qorMesh_face>& faces = mesh.get_faces();
    if (vertices.size() != 2 * faces.size()) return false;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const qorMesh_face& f = faces[i];
        const std::size_t first = 2 * (i & ~std::size_t{1});
        const std::size_t second = i % 2 ? 2 : 1;
        if (f.v[0] != first || f.v[1] != first + second || f.v[2] != first + second + 1) return false;
        if (positions.size() <= vertices[f.v[0]].position || positions.size() <= vertices[f.v[1]].position ||
            positions.size() <= vertices[f.v[2]].position)
            return false;
        const qorVector& p0 = positions[vertices[f.v[0]].position].base;
        const qorVector& p1 = positions[vertices[f.v[1]].position].base;
        const qorVector& p2 = positions[vertices[f.v[2]].position].base;
        const qorVector n = cross_product(p1.subtract(p0), p2.subtract(p0));
        if (!(n.x == 0.0f && n.y == 0.0f && n.z > 1e-10f && n.length() == n.z)) return false;
    }
    for (const qorMesh_vertex& v : vertices) {
        const qorVector& n = v.current_normal;
        if (!(n.x == 0.0f && n.y == 0.0f && n.z == 1.0f && n.w == 0.0f)) return false;
    }
    return true;
}

} // namespace

Text_extent lay_out_text(const qorFont& font, const std::uint32_t* codes, int count,
                         const Text_layout_box& box, qorMesh& mesh, const Text_image_placer& images) {
    count = std::clamp(count, 0, max_text_codes);
    const std::uint32_t flags = box.flags;
    const bool outlined = flags & text_outlined;
    float gx = font.line_height * box.size_x / font.reference_width;
    float gy = font.line_height * box.size_y / font.reference_height;
    const float band = box.right - box.left;
    const float outline_width = outlined ? 0.5f * box.size_x : 0.0f;

    // Fitting: a text wider than the band is shifted (single line) or shrunk.
    float shift = 0.0f;
    float whole = 0.0f;
    if (!(flags & (text_wrap | text_no_fit)) || (flags & text_single_line)) {
        whole = font.measure_text(codes, count, 0, count) * gx * 1.001f + outline_width;
        if (!(flags & (text_wrap | text_no_fit)) && whole > band && whole > 0.0f) {
            if (flags & text_single_line) {
                shift = whole - band;
            } else {
                gx *= band / whole;
                gy *= band / whole;
            }
        }
    }

    float y = box.y;
    float rightmost = box.left;
    // A scale of 0 (a band or a size of 0) would divide the tab stops by 0: such a text is not drawn.
    const bool drawable = std::isfinite(gx) && std::isfinite(gy) && gx > 0.0f && gy > 0.0f;
    const float line_step =
        box.size_y * 0.9f * font.line_height * font.line_spacing * ((flags & text_wide_lines) ? 1.2f : 1.0f);
    bool room = true;
    if (drawable) reserve_quads(mesh, static_cast<std::size_t>(count)); // at most a quad a code
    for (int s = 0; drawable && s < count;) {
        // The line: the whole text, or words while they fit (the first always does).
        int end = count;
        float width = whole;
        if (!(flags & text_single_line)) {
            Run_measure run(font, codes, count, s);
            end = s;
            for (bool first = true;; first = false) {
                int e = end;
                while (e < count && !is_break(codes[e]))
                    ++e;
                if (e < count) ++e; // the break belongs to the line
                const float w = run.advance_to(e) * gx + outline_width;
                if (!first && w > band) break;
                end = e;
                width = w;
                if (codes[e - 1] == '\n' || e >= count) break;
            }
        }

        float x;
        const bool left_aligned =
            !(flags & (text_centred | text_right_aligned)) || ((flags & text_sized) && !(flags & text_wrap));
        if (left_aligned)
            x = box.left - shift + (outlined ? 0.25f * box.size_x : 0.0f);
        else if (flags & text_centred)
            x = (box.left + box.right) * 0.5f - width * 0.5f;
        else
            x = box.right - width - (outlined ? 0.25f * box.size_x : 0.0f);

        const float line_start = x / gx;
        bool first_glyph = true;
        for (int i = s; i < end; ++i) {
            const std::uint32_t c = codes[i];
            if (c == '\n') continue;
            if (c == '\t') {
                const float stops = std::floor(4.0f * (x / gx - line_start));
                x = gx * (line_start + stops * 0.25f + font.language_scale * 0.25f);
                continue;
            }
            if (c == '<') {
                const int close = tag_end(codes, count, i);
                if (close >= 0) {
                    if (is_image_tag(codes, count, i)) {
                        if (images.place)
                            x += images.place(images.context, codes + i + 5, close - i - 5, x, y);
                    } else if (images.tag) {
                        images.tag(images.context, codes + i + 1, close - i - 1, x, y);
                    }
                    i = close;
                    continue;
                }
            }
            const std::uint32_t colour =
                images.glyph_colour ? images.glyph_colour(images.context, x, y, first_glyph) : box.colour;
            first_glyph = false;
            const qorGlyph& g = font.glyph(c);
            x += g.leading_advance * gx;
            if (room)
                room = font.add_glyph_quad(c, qorVector{x, y, box.z, 1.0f}, box.left, box.right, gx, gy, mesh,
                                           colour);
            x += g.trailing_advance * gx;
        }
        if (images.line_end) images.line_end(images.context, x, y);
        rightmost = std::max(rightmost, x + (outlined ? 0.25f * box.size_x : 0.0f));
        y -= line_step;
        s = end;
    }

    // Glyph quads are built facing up: a mesh of nothing else keeps its normals as they are.
    if (faces_flat_and_up(mesh))
        mesh.mark_dirty();
    else
        mesh.recompute_vertex_normals();
    Text_extent extent;
    extent.width = ((flags & text_centred) && (flags & text_wrap)) ? band : rightmost - box.left + 0.0001f;
    extent.height = box.y - y + 0.001f;
    return extent;
}

Text_extent lay_out_text(const qorFont& font, const qorString& text, const Text_layout_box& box,
                         qorMesh& mesh, const Text_image_placer& images) {
    std::uint32_t codes[max_text_codes];
    const int count = decode_utf8(text, codes, max_text_codes);
    return lay_out_text(font, codes, count, box, mesh, images);
}

float measure_text_width(const qorFont& font, const qorString& text, float size_x) {
    std::uint32_t codes[max_text_codes];
    const int count = decode_utf8(text, codes, max_text_codes);
    return font.measure_text(codes, count, 0, count) * (font.line_height * size_x / font.reference_width) *
           1.001f;
}

// ---- text meshes with images

namespace {

struct Image_placement {
    qorMesh* mesh = nullptr; // the resource mesh
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f; // scaled
};

struct Image_context {
    float scale = 0.0f;
    std::vector<Image_placement> placed;
};

float place_image(void* context, const std::uint32_t* name, int length, float x, float y) {
    auto& images = *static_cast<Image_context*>(context);
    char buffer[128];
    int n = 0;
    for (int i = 0; i < length && n < static_cast<int>(sizeof buffer) - 1; ++i)
        buffer[n++] = name[i] < 0x80 ? static_cast<char>(name[i]) : '?';
    buffer[n] = 0;
    // A missing name takes the fall-back mesh with the usual warning; with none at all, nothing.
    qorMesh* mesh = resource_manager.find_mesh(buffer);
    if (!mesh && resource_manager.get_fallback_mesh()) mesh = resource_manager.get_mesh(buffer);
    if (!mesh) return 0.0f;
    const Bounding_box& b = mesh->bounding_box;
    const float width = b.is_empty() ? 0.0f : (b.max.x - b.min.x) * images.scale;
    images.placed.push_back({mesh, x, y, width});
    return width;
}

} // namespace

void qorFont::build_text_mesh(const qorFont& font, float size_out[2], float text_size_x, float text_size_y,
                              const qorVector& position, float left_limit, float right_limit,
                              const qorString& text, qorMeta_mesh& meta_mesh, std::uint32_t colour,
                              std::uint32_t flags) {
    std::vector<qorMesh*>& level = meta_mesh.levels[0];
    if (level.empty()) {
        auto* mesh = new qorMesh;
        mesh->set_material(resource_manager.get_ui_font_material());
        mesh->draw_state.vertex_dynamic = 1;
        mesh->draw_state.index_dynamic = 1;
        meta_mesh.add_mesh(0, mesh);
    }
    qorMesh& text_mesh = *level[0];
    text_mesh.clear_geometry();
    text_mesh.mark_dirty();

    Text_layout_box box;
    box.size_x = text_size_x;
    box.size_y = text_size_y;
    box.x = position.x;
    box.y = position.y;
    box.z = position.z;
    box.left = left_limit;
    box.right = right_limit;
    box.flags = flags;
    box.colour = colour;
    Image_context images;
    images.scale = (text_size_x + text_size_y) * 7.0f;
    const Text_extent extent = lay_out_text(font, text, box, text_mesh, {place_image, &images});
    size_out[0] = extent.width;
    size_out[1] = extent.height;

    // The images of the last build are moved when they are the same meshes in the same order.
    bool same = level.size() == images.placed.size() + 1;
    for (std::size_t i = 0; same && i < images.placed.size(); ++i)
        same = level[i + 1]->source == images.placed[i].mesh;
    if (!same) {
        std::vector<qorMesh*> old(level.begin() + 1, level.end());
        level.resize(1);
        delete_unowned_meshes(old);
        for (const Image_placement& p : images.placed)
            level.push_back(qorMesh::create_copy(*p.mesh));
    }
    for (std::size_t i = 0; i < images.placed.size(); ++i) {
        const Image_placement& p = images.placed[i];
        qorFrame& frame = level[i + 1]->mesh_frame;
        frame = qorFrame{};
        frame.x_axis.x = frame.y_axis.y = frame.z_axis.z = images.scale;
        frame.o = qorVector{p.x + p.width * 0.5f, p.y, 0.1f, 1.0f};
    }
    meta_mesh.level_count = std::max(meta_mesh.level_count, 1);
}

// Resource packs: one sequence of values, read and written through the stream family, so the binary
// ".brf" and the text ".trf" share one reader and one writer.
#include "qor/core/Printable_text.h"
#include "qor/core/qorError.h"
#include "qor/core/qorIO_Stream.h"
#include "qor/render/Pack_checks.h"
#include "qor/render/Render_hooks.h"
#include "qor/render/qorBody.h"
#include "qor/render/qorMaterial.h"
#include "qor/render/qorMesh.h"
#include "qor/render/qorResource_manager.h"
#include "qor/render/qorShader.h"
#include "qor/render/qorSkeleton_model.h"
#include "qor/render/qorTexture.h"

#include "platform/system/Path_resolver.h"
#include "platform/system/User_folders.h"

#include <cstring>
#include <exception>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

// Ceiling for the record count of one section, 16,777,216. It also keeps each count small enough
// for the casts to int in read_section.
constexpr std::uint32_t max_pack_records = 1u << 24;

// Section keywords in the reader's order of comparison.
enum class Section { mesh, texture, shader, material, body, skeleton, skeleton_anim, none };
// Indexed by Section, so the words must stand in the enumerators' order: section_of turns the
// index it finds into a Section, and the writer goes the other way. Section::none has no word.
constexpr const char* section_words[] = {"mesh", "texture",  "shader",       "material",
                                         "body", "skeleton", "skeleton_anim"};
// The fewest values a record of each kind takes, which bounds what a count may claim.
constexpr int section_record_values[] = {8, 2, 6, 12, 3, 2, 3};
// Sections in the writer's order.
constexpr Section writer_order[] = {Section::texture, Section::shader,   Section::material,     Section::mesh,
                                    Section::body,    Section::skeleton, Section::skeleton_anim};

// Gives none for a word that is no section keyword. "end" is such a word too, so the reader tests
// for it first.
Section section_of(const qorString& word) {
    for (int i = 0; i < 7; ++i)
        if (word == section_words[i]) return static_cast<Section>(i);
    return Section::none;
}

// Resources of other types map to none, which writer_order does not hold, so the writer leaves
// them out.
Section section_of(const qorResource& resource) {
    switch (resource.get_type()) {
    case resource_type_mesh:
        return Section::mesh;
    case resource_type_texture:
        return Section::texture;
    case resource_type_shader:
        return Section::shader;
    case resource_type_material:
        return Section::material;
    case resource_type_body:
        return Section::body;
    case resource_type_skeleton_model:
        return Section::skeleton;
    case resource_type_skeleton_anim:
        return Section::skeleton_anim;
    default:
        return Section::none;
    }
}

// The error_code overload keeps a missing file from throwing. Any other failure to get the time
// also counts as absent, and the time is then of no use.
bool file_present(const std::string& path, std::filesystem::file_time_type& time) {
    std::error_code ec;
    time = std::filesystem::last_write_time(path, ec);
    return !ec;
}

// Looks at the whole buffer, so a comma inside a name counts as much as one in a number.
bool text_contains_comma(const qorIO_Stream& stream) {
    const qorString& text = stream.buffer;
    return std::memchr(text.c_str(), ',', static_cast<std::size_t>(text.length())) != nullptr;
}

// A record left unregistered by a fatal error that returned to a caller (a test or fuzz handler that
// throws) must not hold links the manager's clear does not know to drop.
void forget_links(qorResource&) {}
// Overload resolution picks this one when the block holds qorMesh; blocks of the other kinds take
// the empty version above.
void forget_links(qorMesh& mesh) {
    mesh.material = nullptr;
}

// Reads count records into one block and registers each by its address there. "registered" is both
// the loop index and the number of finished records, and the guard holds a reference to it. If
// record 2 of 5 throws, records 0 and 1 are registered already and the guard drops the links of 2,
// 3 and 4.
template <class T, class Read>
void read_section(qorResource_manager& manager, const qorIO_Stream& stream, const char* kind,
                  std::uint32_t count, const char* pack_path, bool from_module, Read read) {
    T* block = manager.allocate_block<T>(static_cast<int>(count));
    std::uint32_t registered = 0;
    struct Unwind_guard {
        T* block;
        std::uint32_t count;
        const std::uint32_t& registered;
        // Counted on entry and compared in the destructor, so the guard acts only on an exception
        // that began inside this function, even when the function runs during another unwinding.
        int exceptions = std::uncaught_exceptions();
        ~Unwind_guard() {
            if (std::uncaught_exceptions() > exceptions)
                for (std::uint32_t i = registered; i < count; ++i)
                    forget_links(block[i]);
        }
    } guard{block, count, registered};
    for (; registered < count; ++registered) {
        // Takes the address of the name, since the name is still unread here. It lives to the end
        // of the pass, so it spans both the read and the registration.
        qorRead_record record(stream, kind, static_cast<int>(registered), &block[registered].name);
        read(block[registered]);
        // Comes after the read, which fills in the name and the rest of the record.
        manager.register_resource(&block[registered], pack_path, from_module ? 1 : 0);
    }
}

} // namespace

void qorResource_manager::load_resource_file(const char* name, bool from_module) {
    qorString base = from_module ? module_folder.concat("Resource/") : qorString("CommonRes/");
    const qorString text_path = base.concat(name).concat(".trf");
    const qorString binary_path = base.concat(name).concat(".brf");
    // write_resource_pack writes whatever current_pack holds; without this, resources of the pack
    // loaded before would end up in this one's binary file.
    current_pack.clear();

    // Outside edit mode the text form is not looked at, however new it is.
    if (edit_mode) {
        const std::string text_file = platform::resolve_path(text_path.c_str());
        const std::string binary_file = platform::resolve_path(binary_path.c_str());
        std::filesystem::file_time_type text_time, binary_time;
        const bool text_present = file_present(text_file, text_time);
        const bool binary_present = file_present(binary_file, binary_time);
        qorInput_text_file_stream text;
        // The text wins only when it is strictly newer or stands alone; with equal times the
        // binary is read. A text that fails to open also falls through to the binary.
        if (text_present && (!binary_present || text_time > binary_time) && text.open(text_path.c_str())) {
            if (text_contains_comma(text))
                show_warning("make sure trf files exported without comma(,); use point(.) floating point "
                             "seperator ");
            // The binary path is passed for the text form too, so resources are registered under
            // the same path whichever form they came from.
            read_resource_pack(text, binary_path.c_str(), from_module);
            // The binary form is replaced whole or not at all.
            qorIO_binary_stream packed;
            // Packed in memory first, so the file on disk is touched only once the whole pack has
            // been written out.
            write_resource_pack(packed);
            // The length is given because binary data can hold zero bytes, at which a plain C
            // string would end. The view points into packed, which must outlive it.
            const std::string_view bytes(packed.buffer.c_str(),
                                         static_cast<std::size_t>(packed.buffer.length()));
            if (!platform::replace_file(binary_file, bytes))
                post_warning_line("Unable to write resource pack %s", binary_path.c_str());
            // Going on would read the binary as well and register each resource a second time.
            return;
        }
    }
    qorInput_binary_file_stream binary;
    binary.open_or_fail(binary_path.c_str());
    read_resource_pack(binary, binary_path.c_str(), from_module);
}

// Each pass of the loop starts with a keyword already in word and ends by reading the next.
// Sections may come in any order and may repeat; what follows "end" stays unread.
void qorResource_manager::read_resource_pack(qorIO_Stream& stream, const char* pack_path, bool from_module) {
    qorString word;
    stream.read_string(word);
    int version = 0;
    // A binary pack without this header counts as version 0, and the word just read is then its
    // first section.
    if (stream.binary_form && word == "rfver ") {
        std::uint32_t value = 0;
        stream.read_uint(value);
        // Tested while unsigned, so a huge value cannot turn negative in the cast and slip
        // through.
        if (value > 1) pack_record_error(stream, "version %u is not supported", value);
        version = static_cast<int>(value);
        stream.read_string(word);
    }
    while (!(word == "end")) {
        const Section section = section_of(word);
        // none must not get further: it would index one past the end of section_record_values.
        if (section == Section::none)
            fatal_error(
                "Unrecognized resource type %s in resource pack %s",
                printable_text(std::string_view(word.c_str(), static_cast<std::size_t>(word.length())))
                    .c_str(),
                printable_text(pack_path, 200).c_str());
        std::uint32_t count = 0;
        {
            // The scope closes before the records are read, as each of them sets up its own. The
            // least size per record bounds the count: 1000 meshes at 8 values each claim at least
            // 8000 values.
            Pack_record_scope scope("section", &word);
            count = read_pack_count(stream, max_pack_records,
                                    section_record_values[static_cast<int>(section)], "record count");
        }
        // A count of 0 is valid and allocates nothing; the next keyword follows at once.
        if (count > 0) {
            switch (section) {
            case Section::mesh:
                // The kind passed here points into word, which therefore must not change until the
                // section has been read.
                read_section<qorMesh>(*this, stream, word.c_str(), count, pack_path, from_module,
                                      [&](qorMesh& mesh) {
                                          mesh.owned_by_pack = 1;
                                          mesh.read(stream, version);
                                      });
                break;
            case Section::texture:
                read_section<qorTexture>(*this, stream, word.c_str(), count, pack_path, from_module,
                                         [&](qorTexture& texture) {
                                             stream.read_string(texture.name);
                                             stream.read_uint(texture.flags);
                                             // Clears the bit whatever the file says, so a pack
                                             // cannot set it on a texture.
                                             texture.flags &= ~texture_on_demand;
                                         });
                break;
            case Section::shader:
                read_section<qorShader>(*this, stream, word.c_str(), count, pack_path, from_module,
                                        [&](qorShader& shader) { shader.read(stream); });
                break;
            case Section::material:
                read_section<qorMaterial>(*this, stream, word.c_str(), count, pack_path, from_module,
                                          [&](qorMaterial& material) { material.read(stream); });
                break;
            case Section::body:
                read_section<qorBody>(*this, stream, word.c_str(), count, pack_path, from_module,
                                      [&](qorBody& body) { body.read(stream); });
                break;
            case Section::skeleton:
                read_section<qorSkeleton_model>(*this, stream, word.c_str(), count, pack_path, from_module,
                                                [&](qorSkeleton_model& model) { model.read(stream); });
                break;
            case Section::skeleton_anim:
                read_section<qorSkeleton_anim>(*this, stream, word.c_str(), count, pack_path, from_module,
                                               [&](qorSkeleton_anim& anim) { anim.read(stream); });
                break;
            case Section::none:
                break;
            }
        }
        stream.read_string(word);
    }
}

// Walks current_pack twice for each section, since the count stands before the records. Three
// textures and a mesh give "rfver " 1, "texture" 3 and its records, "mesh" 1 and its record, then
// "end".
void qorResource_manager::write_resource_pack(qorIO_Stream& stream) {
    stream.write_c_string("rfver ");
    stream.write_uint(1);
    // Textures and shaders come before materials, and materials before meshes, so what a record
    // refers to stands earlier in the pack.
    for (Section section : writer_order) {
        std::uint32_t count = 0;
        for (const qorResource* resource : current_pack)
            count += section_of(*resource) == section;
        if (count == 0) continue;
        stream.write_c_string(section_words[static_cast<int>(section)]);
        stream.write_uint(count);
        for (qorResource* resource : current_pack) {
            if (section_of(*resource) != section) continue;
            switch (section) {
            case Section::mesh:
                // The casts in this switch rest on section_of having matched the resource's type
                // just above.
                static_cast<const qorMesh*>(resource)->write(stream);
                break;
            case Section::texture: {
                const auto* texture = static_cast<const qorTexture*>(resource);
                // Name, then flags: the same order in which the texture case of read_resource_pack
                // takes them.
                stream.write_string(texture->name);
                stream.write_uint(texture->flags);
                break;
            }
            case Section::shader:
                static_cast<const qorShader*>(resource)->write(stream);
                break;
            case Section::material:
                static_cast<const qorMaterial*>(resource)->write(stream);
                break;
            case Section::body:
                static_cast<const qorBody*>(resource)->write(stream);
                break;
            case Section::skeleton:
                static_cast<const qorSkeleton_model*>(resource)->write(stream);
                break;
            case Section::skeleton_anim:
                static_cast<const qorSkeleton_anim*>(resource)->write(stream);
                break;
            case Section::none:
                break;
            }
        }
    }
    stream.write_c_string("end");
}

void qorResource_manager::linearise_vertex_colours() {
    if (!effects_enabled) return;
    // Meshes already marked linear are passed over, as a second conversion would change their
    // colours again.
    for (qorMesh* mesh : meshes)
        if (!(mesh->flags & mesh_colours_linear)) mesh->linearise_vertex_colours();
}

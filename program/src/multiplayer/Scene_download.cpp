#include "program/src/multiplayer/Scene_download.h"

#include "program/src/multiplayer/Packet_layer.h"
#include "program/src/multiplayer/Session_scenes.h"
#include "program/src/services/Program_context.h"

#include "platform/system/User_folders.h"
#include "program/src/data/Language_string_table.h"
#include "qor/core/Safe_format.h"
#include "qor/ui/qorUI_manager.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int chunk_index_bits = 16;
constexpr int stage_idle = 0;
constexpr int stage_loading = 8;
constexpr int download_failed_code = 8;
// Chunk answers a slot may have waiting: as many as a client may have asked for at once.
constexpr int max_waiting_chunks = scene_requests_open;

Scene_download& state(Network_context& net) {
    return net.manager.client.download;
}

// The paths of the record text and the objects file a download writes.
std::string record_text_path(const Scene_download& d) {
    std::string path = d.target_path;
    path.replace(path.size() - 3, 3, "txt");
    return path;
}

// Only what this download wrote: a copy the user had before is not the download's to remove.
void remove_download_files(Scene_download& d) {
    if (d.objects_written) std::remove(d.target_path.c_str());
    if (d.text_written) std::remove(record_text_path(d).c_str());
    d.objects_written = d.text_written = false;
}

// The attempt to join ends and what the download wrote is removed; the multiplayer window tells the
// player it could not connect (or, for code join_timed_out_code, that the server took too long).
void end_download(Network_context& net, bool tell_player, int code = download_failed_code) {
    Network_manager& mgr = net.manager;
    mgr.client.download_running = false;
    remove_download_files(state(net));
    if (tell_player) {
        UI_manager.display_message(qorString("Unable to load scene!"), failure_colour);
        UI_manager.display_message(qorString(state(net).scene_name.c_str()), failure_colour);
    }
    mgr.result_code = code;
    mgr.stage = stage_idle;
    mgr.active = false;
}

// Whether the file and the temporary file it is written through can be made at all: a name the file
// system refuses is refused before anything is fetched for it, not after the whole download.
bool fits_file_system(const std::string& path) {
    constexpr std::size_t temporary_suffix = sizeof ".tmp-XXXXXX" - 1;
    const std::size_t slash = path.rfind('/');
    const std::size_t name = slash == std::string::npos ? path.size() : path.size() - slash - 1;
    return name + temporary_suffix <= NAME_MAX && path.size() + temporary_suffix < PATH_MAX;
}

void show_progress(Network_context& net) {
    Scene_download& d = state(net);
    const std::int32_t bytes = net.manager.server_count;
    if (!program_context().game_windows().battle_shows_messages() ||
        bytes - d.last_shown_bytes <= scene_progress_step)
        return;
    d.last_shown_bytes = bytes;
    const qorString line =
        safe_format(language_string_table.get_text("ui_downloading_map").c_str(), {bytes / 1024});
    UI_manager.display_message(line, 0xFFFFFFFF);
}

void finish_download(Network_context& net) {
    Scene_download& d = state(net);
    net.manager.client.download_running = false;
    if (program_context().game_windows().battle_shows_messages())
        UI_manager.display_message(language_string_table.get_text("ui_download_completed"), 0xFFFFFFFF);
    const std::string_view bytes(reinterpret_cast<const char*>(d.received.data()), d.received.size());
    if (!platform::replace_file(d.target_path, bytes)) {
        end_download(net, false);
        return;
    }
    d.objects_written = true;
    const int scene = find_or_load_session_scene(d.scene_name.c_str(), 0, 0);
    if (scene < 0) {
        end_download(net, true);
        return;
    }
    net.session.next_map = scene;
    net.session.map_change_pending = true;
    net.manager.stage = stage_loading;
    // The join's own time limit leaves out the download, which has its own.
    net.manager.client.download_seconds += network_now() - d.start_time;
}

// The server's answer: the record text, or a chunk of the objects file (empty past its end or when
// the file cannot be read).
bool read_scene_file_request(Message_context& m) {
    Bit_stream& s = m.stream;
    const int scene = s.read_u16(16);
    const int index = s.read_s16(chunk_index_bits, -1);
    if (s.read_failed()) return false;
    if (!m.is_new) return true;
    Multiplayer_player& p = m.net.session.slot(m.slot);
    // Only a player the server admitted gets its scene (a password server's too), and a peer that
    // never answered could be a forged address aiming the answers at someone else.
    if (p.state != slot_active || !p.answered) {
        ++m.net.manager.drops.refused_messages;
        return true;
    }
    const auto waiting = std::count_if(p.outgoing.begin(), p.outgoing.end(), [](const Network_message& q) {
        return q.type == s2c_scene_file_chunk && q.first_packet_serial == 0;
    });
    if (waiting >= max_waiting_chunks) {
        ++m.net.manager.drops.refused_messages;
        return true;
    }
    std::string text;
    std::string objects_path;
    if (!scene_download_source(scene, text, objects_path)) {
        ++m.net.manager.drops.bad_ids;
        return true;
    }
    char data[scene_chunk_bytes];
    int count = 0;
    if (index < 0) {
        count = std::snprintf(data, sizeof data, "%s", text.c_str());
        count = std::min(count + 1, scene_chunk_bytes);
    } else if (std::FILE* file = std::fopen(objects_path.c_str(), "rb")) {
        if (std::fseek(file, static_cast<long>(index) * scene_chunk_bytes, SEEK_SET) == 0)
            count = static_cast<int>(std::fread(data, 1, sizeof data, file));
        std::fclose(file);
    }
    Network_message answer;
    answer.init();
    Network_manager::build_s2c_scene_file_chunk(answer, index, data, count);
    p.queue_message(answer);
    return true;
}

bool read_scene_file_chunk(Message_context& m) {
    Bit_stream& s = m.stream;
    const int index = s.read_s16(chunk_index_bits, -1);
    std::uint8_t data[scene_chunk_bytes];
    const int count = s.read_byte_block(data, scene_chunk_bytes);
    if (s.read_failed()) return false;
    Network_context& net = m.net;
    if (!m.is_new || !net.manager.client.download_running) return true;
    Scene_download& d = state(net);
    Network_client client(net);
    // Only what was asked for is taken: a server cannot grow the file at will.
    const bool asked =
        index < 0 ? d.text_request_time != -1.0 : index < static_cast<int>(d.chunk_request_times.size());
    if (!asked || index >= scene_max_chunks) {
        ++net.manager.drops.refused_messages;
        return true;
    }
    if (index < 0) {
        const std::size_t length =
            strnlen(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
        if (!platform::replace_file(record_text_path(d),
                                    std::string_view(reinterpret_cast<const char*>(data), length))) {
            end_download(net, false);
            return true;
        }
        d.text_written = true;
        net.manager.server_count += count;
        d.text_request_time = 0.0;
        d.last_progress_time = network_now();
    } else if (count > 0) {
        const std::size_t at = static_cast<std::size_t>(index) * scene_chunk_bytes;
        if (d.received.size() < at + static_cast<std::size_t>(count))
            d.received.resize(at + static_cast<std::size_t>(count), 0);
        std::memcpy(d.received.data() + at, data, static_cast<std::size_t>(count));
        net.manager.server_count += count;
        d.chunk_request_times[static_cast<std::size_t>(index)] = 0.0;
        d.last_progress_time = network_now();
        show_progress(net);
    } else {
        // An empty first chunk means the server has no objects file to give: nothing could complete.
        if (index == 0) {
            end_download(net, true);
            return true;
        }
        client.note_scene_file_end(index);
    }
    if (client.is_scene_download_complete()) finish_download(net);
    return true;
}

} // namespace

void remove_downloaded_scene(Network_context& net, const char* name) {
    Scene_download& d = state(net);
    net.manager.client.download_running = false;
    if (d.target_path.empty() || d.scene_name != name) return;
    // The copy whose hashes never match the host's is of no use to anyone.
    std::remove(d.target_path.c_str());
    std::remove(record_text_path(d).c_str());
}

void abandon_scene_download(Network_context& net) {
    if (!net.manager.client.download_running) return;
    net.manager.client.download_running = false;
    remove_download_files(state(net));
}

void begin_scene_download(Network_context& net, const char* name) {
    // A download the server restarts before it is over goes on counting from the first one's start:
    // a server that names a missing scene again and again is left at scene_download_limit.
    const bool restart = net.manager.client.download_running;
    const double first_start = state(net).start_time;
    abandon_scene_download(net);
    Scene_download& d = state(net);
    d = Scene_download{};
    d.scene_name = name;
    net.manager.client.download_scene = name;
    d.target_path = user_scene_file(name, ".sco");
    d.last_progress_time = network_now();
    d.start_time = restart ? first_start : d.last_progress_time;
    if (d.target_path.empty() || !fits_file_system(d.target_path)) {
        end_download(net, true);
        return;
    }
    net.manager.client.download_running = true;
}

void Network_client::collect_scene_file_requests(std::vector<int>& list) {
    Scene_download& d = state(net_);
    const double now = network_now();
    list.clear();
    int open = 0;
    if (d.text_request_time == -1.0 ||
        (d.text_request_time != 0.0 && now - d.text_request_time > scene_request_retry)) {
        list.push_back(-1);
        d.text_request_time = now;
    } else if (d.text_request_time != 0.0) {
        ++open;
    }
    for (std::size_t i = 0; i < d.chunk_request_times.size(); ++i) {
        double& t = d.chunk_request_times[i];
        if (t <= 0.0) continue;
        if (now - t > scene_request_retry) {
            list.push_back(static_cast<int>(i));
            t = now;
        } else {
            ++open;
        }
    }
    while (d.chunk_count == 0 && static_cast<int>(list.size()) + open < scene_requests_open &&
           static_cast<int>(d.chunk_request_times.size()) < scene_max_chunks) {
        list.push_back(static_cast<int>(d.chunk_request_times.size()));
        d.chunk_request_times.push_back(now);
    }
}

void Network_client::note_scene_file_end(int index) {
    Scene_download& d = state(net_);
    d.chunk_count = d.chunk_count == 0 ? index : std::min(d.chunk_count, index);
}

bool Network_client::is_scene_download_complete() const {
    const Scene_download& d = state(net_);
    if (d.text_request_time != 0.0 || d.chunk_count == 0 ||
        static_cast<int>(d.chunk_request_times.size()) < d.chunk_count)
        return false;
    return std::none_of(d.chunk_request_times.begin(), d.chunk_request_times.begin() + d.chunk_count,
                        [](double t) { return t > 0.0; });
}

void Network_client::queue_scene_file_requests() {
    Scene_download& d = state(net_);
    // A server that sends nothing new, or an objects file longer than any the chunk index can
    // number, ends the download instead of letting it ask for ever.
    const bool every_chunk_taken = static_cast<int>(d.chunk_request_times.size()) >= scene_max_chunks &&
                                   d.chunk_count == 0 &&
                                   std::none_of(d.chunk_request_times.begin(), d.chunk_request_times.end(),
                                                [](double t) { return t > 0.0; });
    const double now = network_now();
    if (now - d.last_progress_time > scene_download_stall || every_chunk_taken) {
        end_download(net_, true);
        return;
    }
    if (now - d.start_time > scene_download_limit) {
        end_download(net_, true, join_timed_out_code);
        return;
    }
    std::vector<int> list;
    collect_scene_file_requests(list);
    Multiplayer_player& server = net_.session.slot(0);
    for (int index : list) {
        Network_message m;
        m.init();
        Network_manager::build_c2s_scene_file_request(m, net_.session.next_map, index);
        server.queue_message(m);
    }
}

void Network_manager::build_s2c_scene_file_chunk(Network_message& m, int index, const void* bytes,
                                                 int count) {
    m.type = s2c_scene_file_chunk;
    m.expiry_class = 4;
    Bit_stream s;
    s.write_s16(static_cast<std::int16_t>(index), chunk_index_bits, -1);
    s.write_byte_block(bytes, std::clamp(count, 0, scene_chunk_bytes));
    m.append_stream(s);
}

void install_scene_download_handlers(Message_reader (&client)[64], Message_reader (&server)[64]) {
    client[s2c_scene_file_chunk] = read_scene_file_chunk;
    server[c2s_scene_file_request] = read_scene_file_request;
}

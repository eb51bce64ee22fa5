/*
 * Answers stream connections with an XML document describing the running server. At most once a
 * second run_status_service accepts waiting connections, sends each open one the document, and
 * closes those that have outlived their time. The connection table and its open count live in the
 * network manager's status listener. A connection with state 0 is free, and the count must change
 * together with that state.
 */
#include "program/src/multiplayer/Status_listener.h"

#include "program/src/multiplayer/Network_manager.h"
#include "program/src/multiplayer/Session_scripts.h"

#include "platform/net/Net_platform.h"
#include "program/src/data/Module_folders.h"
#include "program/src/data/Module_ini.h"

#include <string>

namespace {

Status_listener& listener(Network_context& net) {
    return net.manager.status;
}

// Works on one character at a time, so the ampersands it adds are not escaped again: "A&B" becomes
// "A&amp;B".
void append_escaped(std::string& out, const char* text) {
    for (const char* c = text; *c; ++c) {
        switch (*c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += *c;
        }
    }
}

} // namespace

// Only the value is escaped. The name is written as it stands, so it must already be a valid tag.
void write_xml_element(std::string& out, const char* name, const char* value) {
    out += '<';
    out += name;
    out += '>';
    append_escaped(out, value);
    out += "</";
    out += name;
    out += ">\n";
}

void write_xml_int_element(std::string& out, const char* name, std::int32_t value) {
    write_xml_element(out, name, std::to_string(value).c_str());
}

void write_xml_int64_element(std::string& out, const char* name, std::int64_t value) {
    write_xml_element(out, name, std::to_string(value).c_str());
}

void write_xml_bool_element(std::string& out, const char* name, bool value) {
    write_xml_element(out, name, value ? "Yes" : "No");
}

// Runs game scripts for the map names and module settings, so building the document overwrites
// string register 0 and the script result.
void write_server_stats(Network_context& net, std::string& out) {
    Multiplayer_session& session = net.session;
    out += "<ServerStats>\n";
    write_xml_element(out, "Name", session.server_name().c_str());
    write_xml_element(out, "ModuleName", current_module_name.c_str());
    write_xml_int_element(out, "MultiplayerVersionNo", multiplayer_version);
    write_xml_int_element(out, "ModuleVersionNo", compatible_module_version);
    write_xml_int_element(out, "MapID", session.current_map);
    write_xml_element(out, "MapName", script_name(37, session.current_map).c_str());
    write_xml_int_element(out, "MapTypeID", session.current_map_type);
    write_xml_element(out, "MapTypeName", script_name(38, session.current_map_type).c_str());
    // A dedicated host's own slot is the server, not a player.
    const bool dedicated = net.manager.mode == network_mode_dedicated;
    // With five active slots on a dedicated host, its own among them, the document reports four
    // players. The valid_slot test comes first because own_slot is used as an index.
    const bool own_slot_counted = dedicated && Multiplayer_session::valid_slot(session.own_slot) &&
                                  session.slot(session.own_slot).state == slot_active;
    write_xml_int_element(out, "NumberOfActivePlayers", session.active_count - (own_slot_counted ? 1 : 0));
    write_xml_int_element(out, "MaxNumberOfPlayers", session.player_limit[1]);
    write_xml_bool_element(out, "HasPassword", !session.texts[3].is_empty());
    write_xml_bool_element(out, "IsDedicated", dedicated);
    // A script that answers every index would never end the list.
    std::int64_t value = 0;
    // The limit is tested before the script is called, and the list ends at the first index
    // without a result.
    for (int i = 0; i < status_module_settings_max && module_setting(session.current_map_type, i, value); ++i)
        write_xml_int64_element(out, ("ModuleSetting" + std::to_string(i)).c_str(), value);
    out += "</ServerStats>";
}

// The time moves on only when the answer is true, so frequent calls do not keep pushing the next
// service back.
bool status_service_due(Network_context& net, double now) {
    Status_listener& l = listener(net);
    if (now - l.last_service_time < 1.0) return false;
    l.last_service_time = now;
    return true;
}

void accept_status_connections(Network_context& net) {
    Status_listener& l = listener(net);
    // A full table or a missing socket ends the pass before any accept is tried; connections
    // beyond the table's size wait for a later pass.
    if (l.open_count >= status_connection_count || !net.socket) return;
    for (Status_connection& c : l.connections) {
        if (c.state != 0) continue;
        const int s = platform::accept_stream_connection(net.socket->stream_socket);
        // No connection could be accepted, so the remaining free entries are left for the next
        // pass.
        if (s == platform::invalid_socket) return;
        c.state = 1;
        c.socket = s;
        c.received_length = 0;
        c.accept_time = network_now();
        ++l.open_count;
    }
}

// May be called again for a closed entry or with an index out of range: the state test keeps the
// socket from being closed twice and open_count from dropping twice.
void close_status_connection(Network_context& net, int index) {
    Status_listener& l = listener(net);
    if (index < 0 || index >= status_connection_count) return;
    Status_connection& c = l.connections[index];
    if (c.state == 0) return;
    // Closed before the entry is reset, because the reset discards the socket handle.
    platform::close_socket(c.socket);
    c = Status_connection{};
    c.received_length = -1;
    --l.open_count;
}

void serve_status_connections(Network_context& net) {
    Status_listener& l = listener(net);
    if (!net.socket) return;
    for (int i = 0; i < status_connection_count; ++i) {
        Status_connection& c = l.connections[i];
        if (c.state == 0) continue;
        c.received_length = platform::receive_stream(c.socket, net.socket->buffer, net_receive_buffer_bytes);
        // A stream receive of 0 means the peer has closed its side. Any other result, a negative
        // one included, goes on to the document, because the reply does not depend on what was
        // received.
        if (c.received_length == 0) {
            close_status_connection(net, i);
            continue;
        }
        std::string document;
        write_server_stats(net, document);
        const int sent = platform::send_stream(c.socket, document.data(), static_cast<int>(document.size()));
        // Ends the sending side so that the reader sees where the document stops. The entry stays
        // open until a later pass sees the peer close, a send fail or the lifetime run out.
        platform::shutdown_stream_sending(c.socket);
        if (sent <= 0) close_status_connection(net, i);
    }
}

// Accepting comes before serving, so a new connection is answered in the same pass. The age check
// runs last and removes connections that the peer never closed.
void run_status_service(Network_context& net) {
    const double now = network_now();
    if (!status_service_due(net, now)) return;
    accept_status_connections(net);
    serve_status_connections(net);
    Status_listener& l = listener(net);
    for (int i = 0; i < status_connection_count; ++i)
        if (l.connections[i].state != 0 && now - l.connections[i].accept_time > status_connection_lifetime)
            close_status_connection(net, i);
}

// Needs no state test of its own, since closing a free entry does nothing.
void close_status_connections(Network_context& net) {
    for (int i = 0; i < status_connection_count; ++i)
        close_status_connection(net, i);
}

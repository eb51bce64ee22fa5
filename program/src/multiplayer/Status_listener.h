// A host answers plain TCP connections on its game port with a short XML document about the server
// (name, module, map, players), so outside tools can see it without joining. Served once a second
// from the socket poll of the server modes.
#pragma once

#include <cstdint>
#include <string>

struct Network_context;

constexpr int status_connection_count = 10;
constexpr int status_module_settings_max = 64;
constexpr double status_connection_lifetime = 10.0;

struct Status_connection {
    std::int32_t state = 0; // 0 free, 1 open
    int socket = -1;
    std::int32_t received_length = 0; // the last receive's result; -1 after closing
    double accept_time = 0.0;
};

struct Status_listener {
    Status_connection connections[status_connection_count];
    std::int32_t open_count = 0;
    double last_service_time = -1000.0;
};

// True at most once a second (keeps the time of the last service).
bool status_service_due(Network_context& net, double now);
void accept_status_connections(Network_context& net);
void serve_status_connections(Network_context& net);
void close_status_connection(Network_context& net, int index);
// The whole service as the socket poll runs it: accept, serve, close what is older than 10 s.
void run_status_service(Network_context& net);
// Closes every open connection (the socket object goes away).
void close_status_connections(Network_context& net);

// Appends the ServerStats document.
void write_server_stats(Network_context& net, std::string& out);
// "<name>value</name>" and a line end; texts are escaped for XML.
void write_xml_element(std::string& out, const char* name, const char* value);
void write_xml_int_element(std::string& out, const char* name, std::int32_t value);
void write_xml_int64_element(std::string& out, const char* name, std::int64_t value);
void write_xml_bool_element(std::string& out, const char* name, bool value);

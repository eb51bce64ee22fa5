// What fills the replication sections a host wrote: bits by field (the value in its codec and the
// index gap before it, as written) and by agent, added up over the sent-packet records of a run and
// printed as a table.
#pragma once

#include "program/src/multiplayer/Multiplayer_session.h"
#include "program/src/multiplayer/Replication.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <vector>

class Replication_field_tally {
  public:
    Replication_field_tally() : value_bits_(rows, 0), gap_bits_(rows, 0), entries_(rows, 0) {}

    // The fields of one packet's record, in the order they were written.
    void add(const Sent_packet_record& record, int fields_per_agent) {
        ++packets_;
        std::int64_t previous = -1;
        int kind = -1;
        for (const Replicated_field_entry& e : record.fields) {
            if (e.kind != kind) previous = -1;
            kind = e.kind;
            const int per_object = kind == 0 ? fields_per_agent : replicated_player_fields;
            const int field = e.index % per_object;
            const std::size_t row =
                static_cast<std::size_t>(kind == 0 ? field : agent_replicated_field_count + field);
            const std::uint32_t gap = static_cast<std::uint32_t>(e.index - previous) & 0xFFFFu;
            const int gap_bits = 5 * std::max(1, (static_cast<int>(std::bit_width(gap)) + 3) / 4);
            const int value_bits = value_width(kind, field);
            previous = e.index;
            value_bits_[row] += value_bits;
            gap_bits_[row] += gap_bits;
            ++entries_[row];
            if (kind == 0) {
                const std::size_t agent = static_cast<std::size_t>(e.index / per_object);
                if (agent >= agent_bits_.size()) agent_bits_.resize(agent + 1, 0);
                agent_bits_[agent] += value_bits + gap_bits;
            }
        }
    }

    std::int64_t packets() const { return packets_; }
    std::int64_t total_bits() const {
        std::int64_t total = 0;
        for (std::size_t r = 0; r < rows; ++r)
            total += value_bits_[r] + gap_bits_[r];
        return total;
    }
    // Bits an agent took over the run, by id.
    const std::vector<std::int64_t>& agent_bits() const { return agent_bits_; }
    // The share of all bits that a field took (kind 0 agents, 1 players).
    double share(int kind, int field) const {
        const std::size_t row =
            static_cast<std::size_t>(kind == 0 ? field : agent_replicated_field_count + field);
        const std::int64_t total = total_bits();
        return total == 0
                   ? 0.0
                   : static_cast<double>(value_bits_[row] + gap_bits_[row]) / static_cast<double>(total);
    }

    // One line per field that was sent: entries and bits a packet, value and gap bits, the share.
    void print(const char* title) const {
        const double n = static_cast<double>(std::max<std::int64_t>(1, packets_));
        const std::int64_t total = total_bits();
        std::printf("\n%s: what filled the replication sections (%lld packets, %.0f bits a packet)\n", title,
                    static_cast<long long>(packets_), static_cast<double>(total) / n);
        std::printf("%-6s %-30s %10s %10s %10s %10s %7s\n", "field", "name", "entries/pk", "bits/pk",
                    "value/pk", "gap/pk", "share");
        for (std::size_t r = 0; r < rows; ++r) {
            if (entries_[r] == 0) continue;
            const bool agent = r < static_cast<std::size_t>(agent_replicated_field_count);
            char field[16];
            std::snprintf(field, sizeof field, "%s%d", agent ? "" : "p",
                          static_cast<int>(agent ? r : r - agent_replicated_field_count));
            const std::int64_t bits = value_bits_[r] + gap_bits_[r];
            std::printf("%-6s %-30s %10.1f %10.1f %10.1f %10.1f %6.1f%%\n", field, name(r),
                        static_cast<double>(entries_[r]) / n, static_cast<double>(bits) / n,
                        static_cast<double>(value_bits_[r]) / n, static_cast<double>(gap_bits_[r]) / n,
                        total == 0 ? 0.0 : 100.0 * static_cast<double>(bits) / static_cast<double>(total));
        }
    }

    // Bits a packet for each agent of a group (their ids), as the least, median, mean and most.
    void print_agents(const char* group, const std::vector<int>& ids) const {
        std::vector<double> per_packet;
        const double n = static_cast<double>(std::max<std::int64_t>(1, packets_));
        for (int id : ids)
            per_packet.push_back(static_cast<std::size_t>(id) < agent_bits_.size()
                                     ? static_cast<double>(agent_bits_[static_cast<std::size_t>(id)]) / n
                                     : 0.0);
        if (per_packet.empty()) return;
        std::sort(per_packet.begin(), per_packet.end());
        double sum = 0.0;
        for (double b : per_packet)
            sum += b;
        std::printf(
            "  %-28s %4zu agents, bits a packet per agent: least %.1f, median %.1f, mean %.1f, most %.1f\n",
            group, per_packet.size(), per_packet.front(), per_packet[per_packet.size() / 2],
            sum / static_cast<double>(per_packet.size()), per_packet.back());
    }

  private:
    static constexpr std::size_t rows = agent_replicated_field_count + replicated_player_fields;

    // The value's width on the wire: the selection's cost less its estimate of the gap.
    static int value_width(int kind, int field) {
        return replicated_field_spec(kind, field).cost_bits - (kind == 0 && field == 0 ? 6 : 5);
    }
    static const char* name(std::size_t row) {
        static constexpr const char* names[rows] = {
            "position",         "movement direction", "forward speed",      "walk state",
            "lower action",     "upper action",       "look yaw",           "look pitch",
            "wielded right",    "wielded left",       "acceleration state", "strafe state",
            "horse turn state", "hit points",         "item 0 flags",       "item 1 flags",
            "item 2 flags",     "item 3 flags",       "item 0 id",          "item 1 id",
            "item 2 id",        "item 3 id",          "item 0 alternate",   "item 1 alternate",
            "item 2 alternate", "item 3 alternate",   "couched lance",      "group",
            "crouch",           "score (player)",     "ping (player)"};
        return names[row];
    }

    std::vector<std::int64_t> value_bits_;
    std::vector<std::int64_t> gap_bits_;
    std::vector<std::int64_t> entries_;
    std::vector<std::int64_t> agent_bits_;
    std::int64_t packets_ = 0;
};

// What the local player's side of the session does for the battle below it: a client's messages to its
// host (a host posts the chat line itself) and the player's prediction rings. The multiplayer library
// answers; without a session nothing is sent or predicted.
#pragma once

struct qorVector;

class Client_link_service {
  public:
    virtual ~Client_link_service() = default;
    // The chat line typed in battle, to everybody or to the team: a client sends it to its host, a host
    // posts it as its own slot's.
    virtual void send_chat(bool team, const char* text) = 0;
    // A client's release of its player's shot, with the position of its shared random ring (0-1023).
    virtual void send_random_index(int index) = 0;
    // A client asks its host to start (or stop) its player's use of a mission object.
    virtual void send_use_mission_object(int object, bool stop) = 0;
    // A client gives its host the point where its player's division is to hold (the order flag).
    virtual void send_order_position(const qorVector& position) = 0;
    // The local player's prediction ring.
    virtual void record_prediction_event(int channel, int code, int flag) = 0;
    // The local player's prediction ring already played this value on the channel (a recent action
    // event of state 1): the host's echo of it is ignored.
    virtual bool prediction_echoes_action(int channel, int value) = 0;
    // Forgets what the local player's prediction rings hold (the ground under the player moved, the
    // player's agent changed or was removed).
    virtual void empty_prediction_rings() = 0;
    // A client's battle frame: the snapshot of the frame goes into the prediction rings.
    virtual void client_prediction_step() = 0;
    // Client prediction, from the update of the player's agent (or its horse): stores the frame time
    // in the prediction ring and, on a client running ahead of its host, scales it.
    virtual void predict_frame_time(float& prediction_dt) = 0;
};

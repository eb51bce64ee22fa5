// The subject of the event a block was fired with, as recorded in the Game before the firing. Each
// takes the event id of the running block (its context's id word); other events give null or -1.
#pragma once

class qorBone;
class qorEntity;
class qorStrategic_entity;
class qorMesh;
class qorMeta_mesh;
struct qorFrame;

// A scene prop being initialised (event -40 fired while it is created): it has no mission object
// yet, so -40 reads its entity from here rather than through the Game's prop instance index. Each
// begin is paired with an end; the frame is the spawn frame the prop's scripts see.
void begin_prop_initialisation(qorEntity* entity, const qorFrame& spawn_frame);
void end_prop_initialisation();
// The spawn frame of the prop being initialised; null outside that.
const qorFrame* prop_spawn_frame();

// -40, -42, -43: the event prop instance's entity; -50, -51: the event agent's body entity (null
// when the agent is not in use); -74: the event missile's entity.
qorEntity* event_entity(int event);
// The event entity when it is a strategic entity (only those carry skeletons and particle systems).
qorStrategic_entity* event_strategic_entity(int event);
// Bone `bone` of the entity's skeleton; null without a skeleton or outside it.
qorBone* skeleton_bone(qorStrategic_entity& entity, int bone);
// -50, -51 with an entity and a recorded equipment slot: the wield bone of the item kind in that
// slot of the event agent; otherwise -1.
int event_item_bone(int event);
// -50, -51: the recorded meta mesh; -40, -42, -43: the first meta mesh of the prop's entity.
qorMeta_mesh* event_meta_mesh(int event);
// -50, -70: the recorded mesh; -40: the first mesh of the prop's entity.
qorMesh* event_mesh(int event);

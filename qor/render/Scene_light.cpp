/*
 * Sets a light's position from a vector, dropping its w.
 */
#include "qor/render/Scene_light.h"

void Scene_light::set_position(const qorVector& p) {
    position[0] = p.x;
    position[1] = p.y;
    position[2] = p.z;
}

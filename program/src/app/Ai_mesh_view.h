// The scene viewer's navigation-mesh picture (`--scene <id> --ai-mesh`): the scene's AI mesh is set
// up as a battle sets it up and drawn with its three debug meshes in face mode, the face under the
// figure selected.
#pragma once

// Adds the viewer step; call with the scene viewer installed.
void install_ai_mesh_view();

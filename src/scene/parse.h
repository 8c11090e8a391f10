// Reading a scene file into the scene record.
#pragma once

namespace zefra {

// Reads the whole scene, collects the lights, completes the options and prepares the objects.
void parse_scene(const char* name);

}  // namespace zefra

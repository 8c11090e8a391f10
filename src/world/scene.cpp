/*
 * Defines the shared scene record and each thread's own tracing state.
 */
#include "world/scene.h"

namespace zefra {

scene_record scene;
__thread trace_state tracing;

}  // namespace zefra

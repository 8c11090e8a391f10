// The window room of a build without SDL2: no window table, so -v says in one warning line that
// this build has no window, and the trace goes on.
#include "window/preview.h"

namespace zefra {

void install_window() { window_table = nullptr; }

}  // namespace zefra

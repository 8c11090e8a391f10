// The processors the program may use.
#pragma once

namespace zefra {

// The processors this process may run on (its affinity mask: a share of the machine under
// taskset or a container), at least 1: the thread count of -j0.
int usable_processors();

}  // namespace zefra

// Records the blocks allocated with operator new during one run of a harness, so that what a
// fatal error left behind can be freed before the next run.
//
// The program never frees on its fatal path: error() ends the process, and every object under
// construction at that moment is simply dropped. A harness that catches the end in-process
// would leak those objects on every failing input until the fuzzer runs out of memory, and
// LeakSanitizer would report them. After a failing run the harness frees the program's global
// state and then every block still recorded. After a run that succeeded it frees the global
// state and forgets the records without freeing: whatever is left then is a real leak, and
// LeakSanitizer reports it.
#pragma once

namespace zefra_fuzz {

void track_begin();
// Frees every block allocated since track_begin and not yet deleted, or only forgets them.
void track_end(bool free_leftovers);

}  // namespace zefra_fuzz

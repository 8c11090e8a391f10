// Tracing one picture with several processes through MPI (zefra-mpi).
#pragma once

#include <signal.h>

namespace zefra {

// The whole cluster program after MPI's start: returns the exit status of a normal end.
int run_cluster_program(int argc, char** argv);

// SIGINT, SIGTERM and SIGHUP: held back while process 0 appends lines, so that a stopped run
// leaves whole lines.
void ending_signals(sigset_t* set);

}  // namespace zefra

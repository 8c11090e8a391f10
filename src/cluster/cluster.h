// Tracing one picture with several processes through MPI (zefra-mpi).
#pragma once

#include <signal.h>

#include <cstdint>

#include "driver/lines.h"
#include "math/raymath.h"

namespace zefra {

// The whole cluster program after MPI's start: returns the exit status of a normal end.
int run_cluster_program(int argc, char** argv);

// SIGINT, SIGTERM and SIGHUP: held back while process 0 appends lines, so that a stopped run
// leaves whole lines.
void ending_signals(sigset_t* set);

// The random numbers of the calling thread moved to the start of `line`, from where the thread's
// previous line started.
struct random_cursor {
    int line;
    int16_t position;
    uint32_t generator;
    void move_to(int to) {
        rnd_set_position(position, generator);
        skip_lines(line, to);
        line = to;
        position = rnd_position();
        generator = rnd_generator_state();
    }
};

}  // namespace zefra

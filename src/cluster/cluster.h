// Tracing one picture with several processes through MPI (zefra-mpi).
#pragma once

#include <mpi.h>
#include <signal.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "driver/lines.h"
#include "math/raymath.h"

namespace zefra {

// The whole cluster program after MPI's start: returns the exit status of a normal end.
int run_cluster_program(int argc, char** argv);

// SIGINT, SIGTERM and SIGHUP: held back while process 0 appends lines, so that a stopped run
// leaves whole lines.
void ending_signals(sigset_t* set);

// Messages to process 0 sent without waiting for it to take them, so that no thread spins in a
// blocking send while the tracers want the processor: each packet is kept until its send is
// complete.
class packets_in_flight {
public:
    void send(std::vector<uint8_t> packet, int tag);
    // Frees the packets whose sends are complete.
    void release_sent();
    // Waits for every send.
    void wait_all();
    bool empty() const { return requests_.empty(); }

private:
    std::deque<std::vector<uint8_t>> packets_;
    std::deque<MPI_Request> requests_;
};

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

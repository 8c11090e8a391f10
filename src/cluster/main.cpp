// zefra-mpi's entry: the signals that end a run are held back everywhere but where process 0
// lets them in between writes, then the program runs on a thread with a large stack.
#include <signal.h>

#include "base/stack.h"
#include "cluster/cluster.h"
#include "base/stack.h"
#include "window/preview.h"

int main(int argc, char** argv) {
    // Threads started from here on (tracing threads, the MPI library's own) inherit the mask.
    sigset_t ending;
    zefra::ending_signals(&ending);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    zefra::install_window();
    int status = 0;
    zefra::run_with_large_stack([&] { status = zefra::run_cluster_program(argc, argv); });
    return status;
}

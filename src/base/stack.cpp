#include "base/stack.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/counter.h"

namespace zefra {

namespace {

struct job {
    const std::function<void()>* work;
    std::exception_ptr failure;
};

void* run_job(void* arg) {
    job* j = static_cast<job*>(arg);
    try {
        (*j->work)();
    } catch (...) {
        j->failure = std::current_exception();
    }
    // The counts this thread made join the totals that the caller reads.
    merge_thread_counts();
    return nullptr;
}

}  // namespace

void run_with_large_stack(const std::function<void()>& work) {
    // The caller's counts so far join the totals, so that the work sees them.
    merge_thread_counts();
    job j{&work, nullptr};
    pthread_attr_t attr;
    pthread_t thread;
    // The stack is reserved address space; only the pages actually used are committed.
    if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, LARGE_STACK_BYTES) != 0 ||
        pthread_create(&thread, &attr, run_job, &j) != 0) {
        work();
        return;
    }
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    if (j.failure) std::rethrow_exception(j.failure);
}

}  // namespace zefra

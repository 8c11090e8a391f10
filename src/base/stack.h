// Running a piece of work on a thread with a large stack and waiting for it.
#pragma once

#include <functional>

namespace zefra {

constexpr unsigned long LARGE_STACK_BYTES = 1024UL * 1024UL * 1024UL;

void run_with_large_stack(const std::function<void()>& work);

}  // namespace zefra

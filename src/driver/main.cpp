// The program's entry: runs the tracer on a thread with a large stack, so that deeply nested
// scene expressions and deep recursion of rays stay within memory the program controls.
#include "base/stack.h"
#include "driver/program.h"
#include "base/stack.h"
#include "window/preview.h"

int main(int argc, char** argv) {
    zefra::install_window();
    int status = 0;
    zefra::run_with_large_stack([&] { status = zefra::run_program(argc, argv); });
    return status;
}

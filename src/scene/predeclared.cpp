#include "scene/predeclared.h"

#include "world/scene.h"
#include "math/raymath.h"
#include "scene/token.h"

namespace zefra {

namespace {

// The predeclared clock until a scene's own declare replaces it; null after that.
const declaration* quiet_clock = nullptr;

// Gives `name` the float `value`, replacing an earlier value of the same name.
declaration* declare_float(const char* name, double value) {
    declaration* d = find_declaration(name);
    if (d == nullptr) d = add_declaration(name);
    if (d->kind == FLOAT_NAME) {
        *static_cast<double*>(d->value) = value;
        return d;
    }
    double* f = new_float();
    *f = value;
    d->value = f;
    d->kind = FLOAT_NAME;
    return d;
}

}  // namespace

void predeclare_names() {
    const declaration* clock = declare_float("clock", scene.clock);
    quiet_clock = scene.animation_options ? nullptr : clock;
    for (const auto& [name, value] : scene.command_declarations) declare_float(name.c_str(), value);
}

bool quiet_redeclaration(const declaration* d) {
    if (d == nullptr || d != quiet_clock) return false;
    quiet_clock = nullptr;
    return true;
}

}  // namespace zefra

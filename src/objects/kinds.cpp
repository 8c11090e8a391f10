// The table of every kind of object, for the contract tests and diagnostics.
#include "objects/composit.h"
#include "objects/object.h"
#include "shading/lights.h"
#include "shapes/plane.h"
#include "shapes/sphere.h"

namespace zefra {

namespace {

object_methods* const tables[] = {
    &sphere_methods,
    &plane_methods,
    &light_methods,
    &composite_methods,
};

}  // namespace

object_methods* const* all_method_tables() { return tables; }
int method_table_count() { return static_cast<int>(sizeof tables / sizeof tables[0]); }

}  // namespace zefra

// Every kind of object with its constructor, for the contract tests and diagnostics.
#include "objects/composite.h"
#include "objects/csg.h"
#include "objects/object.h"
#include "shading/lights.h"
#include "shapes/algebraic.h"
#include "shapes/box.h"
#include "shapes/discs.h"
#include "shapes/extrusion.h"
#include "shapes/plane.h"
#include "shapes/polygon.h"
#include "shapes/quadric.h"
#include "shapes/sphere.h"
#include "shapes/superquadric.h"
#include "shapes/torus.h"
#include "shapes/triangle.h"

namespace zefra {

namespace {

// One line per kind: its table and a constructor that makes an object of it with its defaults.
const object_kind kinds[] = {
    {&sphere_methods, new_sphere},
    {&plane_methods, new_plane},
    {&light_methods, new_light_object},
    {&composite_methods, new_composite},
    {&union_methods, new_union},
    {&intersection_methods, new_intersection},
    {&box_methods, new_box},
    {&quadric_methods, new_quadric},
    {&triangle_methods, new_triangle},
    {&torus_methods, new_torus},
    {&algebraic_methods, new_algebraic},
    {&disc_methods, new_disc},
    {&polygon_methods, new_square_polygon},
    {&superq_methods, new_superq},
    {&extrusion_methods, new_extrusion},
};

constexpr int KIND_COUNT = sizeof kinds / sizeof kinds[0];

object_methods* const* tables() {
    static object_methods* list[KIND_COUNT];
    for (int i = 0; i < KIND_COUNT; i++) list[i] = kinds[i].methods;
    return list;
}

}  // namespace

const object_kind* all_kinds() { return kinds; }
int kind_count() { return KIND_COUNT; }
object_methods* const* all_method_tables() { return tables(); }
int method_table_count() { return KIND_COUNT; }

}  // namespace zefra

/*
 * Represents a flat polygon as a chain of vertices and answers rays in two ways: as a surface in
 * space, and as the region it covers in the plane z = 0 for extrusions. Vertices are added and
 * moved first; polygon_precompute then derives the plane, the dominant axis, the edge clips, the
 * convex flag and the bounds that polygon_intersect relies on. Moving vertices afterwards leaves
 * those values stale until it runs again. The section functions read the vertices directly, except
 * for the edge-on test, which needs the computed normal.
 */
#include "shapes/polygon.h"

#include <cmath>
#include <cstdint>

#include "base/messages.h"
#include "objects/intersect.h"
#include "world/scene.h"

namespace zefra {

namespace {

polygon_data* new_record() {
    polygon_data* p = allocate<polygon_data>("polygon");
    p->vertex_count = 0;
    p->vertices = nullptr;
    p->clips = nullptr;
    // With a zero normal polygon_intersect takes a ray as parallel, so a record without a computed
    // plane is not hit and its missing clips are not read.
    p->poly_normal = {0, 0, 0};
    p->poly_distance = 0;
    p->convex = 1;
    p->dominant_axis = ' ';
    return p;
}

// The two coordinates left when the dominant axis is dropped.
struct plane_point {
    double u, v;
};
// Dropping the axis on which the normal is largest keeps the polygon from collapsing to a line.
// For 'y' the pair (x, z) reverses the winding, which does no harm because clips and points are
// projected alike.
inline plane_point project(char axis, vector p) {
    switch (axis) {
    case 'x':
        return {p.y, p.z};
    case 'y':
        return {p.x, p.z};
    default:
        return {p.x, p.y};
    }
}

// The vector with its dominant component set to zero.
inline vector flatten(char axis, vector p) {
    switch (axis) {
    case 'x':
        return {0, p.y, p.z};
    case 'y':
        return {p.x, 0, p.z};
    default:
        return {p.x, p.y, 0};
    }
}

// Only the dominant component of the vector.
inline vector along_axis(char axis, vector p) {
    switch (axis) {
    case 'x':
        return {p.x, 0, 0};
    case 'y':
        return {0, p.y, 0};
    default:
        return {0, 0, p.z};
    }
}

bool outside_bounds(const object* o, char axis, plane_point p) {
    const plane_point lo = project(axis, o->bbox_min), hi = project(axis, o->bbox_max);
    return p.u < lo.u || p.u > hi.u || p.v < lo.v || p.v > hi.v;
}

// Each clip points inwards from its edge, so a negative product with the offset from the edge's
// start puts the point outside. Points on an edge count as inside, and the zero clip of a repeated
// vertex rejects nothing.
bool inside_convex(const object* o, const polygon_data* poly, vector hit_point) {
    const char axis = poly->dominant_axis;
    const plane_point p = project(axis, hit_point);
    if (outside_bounds(o, axis, p)) return false;
    for (int i = 0; i < poly->vertex_count; i++) {
        const plane_point c = project(axis, poly->clips[i]);
        const plane_point a = project(axis, poly->vertices[i]);
        if (c.u * (p.u - a.u) + c.v * (p.v - a.v) < 0) return false;
    }
    return true;
}

// Even-odd rule: counts the edges that cross the line v = p.v on the low-u side of the point. This
// needs no clips and works for either winding.
bool inside_crossing(const object* o, const polygon_data* poly, vector hit_point) {
    const char axis = poly->dominant_axis;
    const plane_point p = project(axis, hit_point);
    if (outside_bounds(o, axis, p)) return false;
    int count = 0;
    const int n = poly->vertex_count;
    for (int i = 0; i < n; i++) {
        const plane_point a = project(axis, poly->vertices[i]);
        const plane_point b = project(axis, poly->vertices[(i + 1) % n]);
        if (a.v == b.v) continue;
        // An end exactly at p.v belongs with the upper side, so a chain passing through such a
        // vertex is counted once, and one that turns back there an even number of times.
        if ((a.v < p.v) == (b.v < p.v)) continue;
        const bool a_below = a.u < p.u, b_below = b.u < p.u;
        if (a_below && b_below) {
            count++;
        } else if (a_below || b_below) {
            const double s = (b.v - a.v) / (b.u - a.u);
            // w is the edge's v at p.u minus p.v, so -w / s is how far the crossing lies beyond
            // p.u. For the edge (0, 0) to (2, 4) and the point (1, 1), s = 2, w = 1 and -w / s =
            // -0.5: the crossing is at u = 0.5 and counts.
            const double w = (b.v - p.v) - (b.u - p.u) * s;
            if (-w / s < EPSILON) count++;
        }
    }
    return (count & 1) != 0;
}

uint8_t polygon_intersect(queue_entry* root, object* o, ray* r, int16_t, uint8_t*) {
    const polygon_data* p = polygon_of(o);
    polygon_methods.tests++;
    const double dn = vec_dot(r->direction, p->poly_normal);
    // This also drops a degenerate polygon, whose normal is zero, and keeps the division below
    // away from a zero divisor.
    if (dn > -EPSILON && dn < EPSILON) return 0;
    const double t = (p->poly_distance - vec_dot(p->poly_normal, r->origin)) / dn;
    if (t < scene.tolerance || t > r->nearest) return 0;
    const vector hit_point = vec_add(r->origin, vec_scale(t, r->direction));
    const bool in = p->convex ? inside_convex(o, p, hit_point) : inside_crossing(o, p, hit_point);
    if (!in) return 0;
    polygon_methods.hits++;
    queue_insert(root, {o, nullptr, t, 0, nullptr});
    return 1;
}

vector polygon_normal(const hit& h, vector) { return polygon_of(h.entry.object)->poly_normal; }

void polygon_copy(object* dst, object* src) {
    ZEFRA_ASSERT_TEXT(dst != nullptr && src != nullptr, "dst != NULL && src != NULL");
    if (dst->type != T_POLYGON) dst->data = new_record();
    polygon_data* d = polygon_of(dst);
    const polygon_data* s = polygon_of(src);
    *d = *s;
    // The assignment above copied the array pointers too. The copy needs arrays of its own, or
    // polygon_free on both objects would release the same memory twice.
    d->vertices = allocate_array<vector>(s->vertex_count, "polygon vertices");
    for (int i = 0; i < s->vertex_count; i++) d->vertices[i] = s->vertices[i];
    // Copies are made while the scene is read, before the clips exist; a later copy still gets
    // its own array rather than sharing the source's.
    if (s->clips != nullptr) {
        d->clips = allocate_array<vector>(s->vertex_count, "polygon clips");
        for (int i = 0; i < s->vertex_count; i++) d->clips[i] = s->clips[i];
    }
    dst->type = src->type;
}

void polygon_rotate(object* o, const matrix* m) {
    polygon_data* p = polygon_of(o);
    for (int i = 0; i < p->vertex_count; i++) transform_point_in_place(&p->vertices[i], m);
}

void polygon_translate(object* o, double dx, double dy, double dz) {
    polygon_data* p = polygon_of(o);
    for (int i = 0; i < p->vertex_count; i++) p->vertices[i] = vec_add(p->vertices[i], {dx, dy, dz});
}

void polygon_scale(object* o, double sx, double sy, double sz) {
    polygon_data* p = polygon_of(o);
    for (int i = 0; i < p->vertex_count; i++) p->vertices[i] = vec_mul(p->vertices[i], {sx, sy, sz});
}

void polygon_free(object* o) {
    polygon_data* p = polygon_of(o);
    release_array(p->vertices);
    release_array(p->clips);
    release(p);
    o->data = nullptr;
    o->type = T_NONE;
}

inline double manhattan(vector v) { return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z); }

// Twice the area vector of the chain (Newell's sum), taken about the first vertex.
vector area_vector(const polygon_data* p) {
    // For the unit square each of the two triangles gives (0, 0, 1), so the sum is (0, 0, 2),
    // twice the area of 1. Parts wound in opposite directions cancel.
    vector sum = {0, 0, 0};
    const vector v0 = p->vertices[0];
    for (int i = 1; i + 1 < p->vertex_count; i++)
        sum = vec_add(sum, vec_cross(vec_sub(p->vertices[i], v0), vec_sub(p->vertices[i + 1], v0)));
    return sum;
}

void polygon_precompute(object* o) {
    polygon_data* p = polygon_of(o);
    if (p->vertex_count < 3) error("polygon must have at least 3 vertices. ");
    const int n = p->vertex_count;
    const vector* v = p->vertices;
    // Clips of an earlier run are released first, so precomputing again after a change of vertices
    // is allowed. The bounding box, by contrast, is extended and not reset.
    release_array(p->clips);
    p->clips = nullptr;

    // The plane comes from the first three vertices; when they are collinear or repeat a point,
    // from the area of the whole chain instead, and a chain without area is never hit.
    const vector e1 = vec_sub(v[1], v[0]), e2 = vec_sub(v[2], v[1]);
    vector area = vec_cross(e1, e2);
    // Comparing with the product of the edge lengths tests the sine of the angle between them,
    // whatever the polygon's size. The negated form also catches an edge of length zero, where
    // both sides are 0.
    if (!(vec_length(area) > EPSILON * vec_length(e1) * vec_length(e2))) {
        double perimeter = 0;
        for (int i = 0; i < n; i++) perimeter += vec_length(vec_sub(v[(i + 1) % n], v[i]));
        area = area_vector(p);
        if (!(vec_length(area) > EPSILON * perimeter * perimeter)) {
            warning("degenerate polygon");
            p->poly_normal = {0, 0, 0};
            p->poly_distance = 0;
            p->convex = 0;
            for (int i = 0; i < n; i++) extend_bounds(&o->bbox_min, &o->bbox_max, v[i].x, v[i].y, v[i].z);
            polygon_methods.count++;
            scene.primitives++;
            return;
        }
    }
    const vector normal = vec_scale(1.0 / vec_length(area), area);
    p->poly_normal = normal;
    p->poly_distance = vec_dot(normal, v[0]);

    const double ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    // Ties between x and y go to y, and z must be strictly largest: a normal (0, 0.6, 0.8) first
    // gives 'y', then 'z'.
    char axis = ax > ay ? 'x' : 'y';
    if (az > (ax > ay ? ax : ay)) axis = 'z';
    p->dominant_axis = axis;
    const vector n_axis = along_axis(axis, area);

    p->clips = allocate_array<vector>(n, "polygon clips");
    for (int i = 0; i < n; i++) {
        const vector edge = flatten(axis, vec_sub(v[(i + 1) % n], v[i]));
        // The sign of the area's dominant component decides which side is inward. For the unit
        // square, (0, 0, 1) x (1, 0, 0) gives (0, 1, 0) for the bottom edge, and the point (0.5,
        // 0.25) yields 0.25, inside. Lengths do not matter, as inside_convex looks at the sign.
        p->clips[i] = vec_cross(n_axis, edge);
        if (manhattan(p->clips[i]) < EPSILON) warning("degenerate polygon");
        extend_bounds(&o->bbox_min, &o->bbox_max, v[i].x, v[i].y, v[i].z);
    }

    // Convex when every turn between successive edges of non-zero length, the turn back to the
    // first edge included, agrees with the normal and no edge doubles back, and the chain winds
    // once around (a pentagram turns the same way at every corner but winds twice).
    p->convex = 1;
    // Finds the last edge with a usable clip, so that the first corner tested is the one closing
    // the chain. It stays -1 when all clips are below EPSILON, and the corner loop is then
    // skipped.
    int last = -1;
    for (int i = n - 1; i >= 0 && last < 0; i--)
        if (manhattan(p->clips[i]) >= EPSILON) last = i;
    double turning = 0;
    for (int i = 0; i < n && last >= 0; i++) {
        if (manhattan(p->clips[i]) < EPSILON) continue;
        const vector prev = flatten(axis, vec_sub(v[(last + 1) % n], v[last]));
        const vector edge = flatten(axis, vec_sub(v[(i + 1) % n], v[i]));
        const vector bend = vec_cross(prev, edge);
        const double turn = vec_dot(normal, bend);
        const double ahead = vec_dot(prev, edge);
        // A zero turn that keeps going forward is a vertex in the middle of a straight side and is
        // allowed.
        if (turn < 0 || (turn == 0 && ahead < 0)) p->convex = 0;
        turning += std::atan2(vec_length(bend), ahead);
        last = i;
    }
    // A square turns 4 x 90 = 360 degrees in total, a pentagram 5 x 144 = 720; the limit of 540
    // lies halfway between one winding and two.
    if (turning > 3 * PI) p->convex = 0;
    // Clips exist just for convex polygons; polygon_intersect sends the others to inside_crossing.
    if (!p->convex) {
        release_array(p->clips);
        p->clips = nullptr;
    }
    polygon_methods.count++;
    scene.primitives++;
}

// Cross product of two vectors of the plane z = 0.
inline double cross2(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

}  // namespace

constinit object_methods polygon_methods = {
    .intersect = polygon_intersect,
    .normal = polygon_normal,
    .copy = polygon_copy,
    .inside = inside_never,
    .rotate = polygon_rotate,
    .translate = polygon_translate,
    .scale = polygon_scale,
    .free = polygon_free,
    .print = print_nothing,
    .precompute = polygon_precompute,
    .name = "polygon",
    .tests = 0,
    .hits = 0,
    .count = 0,
};

object* new_polygon() {
    object* o = new_object();
    o->data = new_record();
    o->methods = &polygon_methods;
    o->type = T_POLYGON;
    return o;
}

// The array grows by one element per call, and the new one is filled before the old one is
// released. Nothing derived is updated, so vertices belong before polygon_precompute.
void polygon_add_vertex(object* o, vector v) {
    polygon_data* p = polygon_of(o);
    if (p->vertex_count == INT16_MAX) error("polygon has more than %d vertices", INT16_MAX);
    vector* grown = allocate_array<vector>(p->vertex_count + 1, "polygon vertex");
    for (int i = 0; i < p->vertex_count; i++) grown[i] = p->vertices[i];
    grown[p->vertex_count] = v;
    release_array(p->vertices);
    p->vertices = grown;
    p->vertex_count++;
}

// Counter-clockwise seen from +z, so the computed normal is (0, 0, 1).
object* new_square_polygon() {
    object* o = new_polygon();
    polygon_add_vertex(o, {0, 0, 0});
    polygon_add_vertex(o, {1, 0, 0});
    polygon_add_vertex(o, {1, 1, 0});
    polygon_add_vertex(o, {0, 1, 0});
    return o;
}

// Valid after polygon_precompute. A degenerate polygon, with its zero normal, counts as edge-on
// too.
bool polygon_section_is_edge_on(object* o) {
    return !(std::fabs(polygon_of(o)->poly_normal.z) > EPSILON);
}

// Even-odd rule along +x. At (0.5, 0.5) in the unit square the edge at x = 1 flips the answer and
// the edge at x = 0 does not, giving inside. Horizontal edges fail the straddle test, so the
// division has a non-zero divisor.
bool polygon_section_inside(object* o, double x, double y) {
    const polygon_data* p = polygon_of(o);
    const int n = p->vertex_count;
    bool in = false;
    for (int i = 0; i < n; i++) {
        const vector a = p->vertices[i], b = p->vertices[(i + 1) % n];
        if ((a.y > y) == (b.y > y)) continue;
        const double cross_x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
        if (x < cross_x) in = !in;
    }
    return in;
}

// A ray without x and y direction crosses nothing here and would read as outside; the extrusion
// handles that case through polygon_section_inside.
uint8_t polygon_section_intersect(queue_entry* root, object* o, const ray* r, uint8_t* inside) {
    const polygon_data* p = polygon_of(o);
    polygon_methods.tests++;
    const int n = p->vertex_count;
    const double ox = r->origin.x, oy = r->origin.y, dx = r->direction.x, dy = r->direction.y;
    int crossings = 0;
    for (int i = 0; i < n; i++) {
        const vector a = p->vertices[i], b = p->vertices[(i + 1) % n];
        // Which side of the ray's line each end lies on; an end on the line counts with the
        // right-hand side, so an edge chain through a vertex on the line crosses it once.
        const bool a_left = cross2(dx, dy, a.x - ox, a.y - oy) > 0;
        const bool b_left = cross2(dx, dy, b.x - ox, b.y - oy) > 0;
        if (a_left == b_left) continue;
        const double ex = b.x - a.x, ey = b.y - a.y;
        // Solves origin + t d = a + s e for t by crossing both sides with e. From (-1, 0.5) along
        // (1, 0), the edge (0, 1) to (0, 0) gives -1 / -1 = 1.
        const double t = cross2(a.x - ox, a.y - oy, ex, ey) / cross2(dx, dy, ex, ey);
        if (!(t >= scene.tolerance)) continue;
        // The entering flag stays 0 because edges are visited in chain order, not along the ray;
        // the extrusion tracks its own state from the sorted queue.
        queue_insert(root, {o, nullptr, t, 0, nullptr});
        crossings++;
    }
    *inside = static_cast<uint8_t>(crossings & 1);
    if (crossings == 0) return 0;
    polygon_methods.hits++;
    return 1;
}

vector polygon_section_normal(object* o, double x, double y) {
    const polygon_data* p = polygon_of(o);
    const int n = p->vertex_count;
    // Outward is to the right of the edges of a counter-clockwise chain.
    double twice_area = 0;
    for (int i = 0; i < n; i++) {
        const vector a = p->vertices[i], b = p->vertices[(i + 1) % n];
        // The sum is positive for a counter-clockwise chain; the unit square gives 2.
        twice_area += cross2(a.x, a.y, b.x, b.y);
    }
    double best = HUGE_DISTANCE;
    // Returned when no edge has any length in the plane z = 0.
    vector normal = {1, 0, 0};
    for (int i = 0; i < n; i++) {
        const vector a = p->vertices[i], b = p->vertices[(i + 1) % n];
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double len2 = ex * ex + ey * ey;
        if (!(len2 > 0)) continue;
        double s = ((x - a.x) * ex + (y - a.y) * ey) / len2;
        // Clamping measures the distance to the edge itself rather than to its endless line, which
        // could pass nearer to the point than the true side.
        s = s < 0 ? 0 : (s > 1 ? 1 : s);
        const double qx = a.x + s * ex - x, qy = a.y + s * ey - y;
        const double d2 = qx * qx + qy * qy;
        if (d2 < best) {
            best = d2;
            const double len = std::sqrt(len2);
            // For the unit square and the point (1, 0.5) the nearest edge runs along (0, 1), and
            // its right-hand side is (1, 0, 0), pointing out. At a corner the earlier of two
            // equally near edges wins.
            normal = twice_area >= 0 ? vector{ey / len, -ex / len, 0} : vector{-ey / len, ex / len, 0};
        }
    }
    return normal;
}

}  // namespace zefra

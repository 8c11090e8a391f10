#include "shapes/triangle.h"

#include <cmath>
#include <cstring>

#include "base/messages.h"
#include "objects/intersect.h"
#include "world/scene.h"

namespace zefra {

vector* vector_chunks[(1ull << 32) / VECTOR_CHUNK] = {};

namespace {

// The store of corners and vertex normals (see triangle.h): its chunks, and an
// open-addressing index of places while vectors are still found again.
constexpr uint32_t MOST_VECTORS = 0xffffffffu;

// A slot of the index: a place + 1 (0: an empty slot) and the hash of its vector, which
// rules out most others without reading the store.
struct index_slot {
    uint32_t place;
    uint32_t hash;
};

// A vector's bits and its place, in the list of the last ones found.
struct known_vector {
    uint64_t x, y, z;
    uint32_t place;  // place + 1; 0: an empty slot
    bool is(uint64_t a, uint64_t b, uint64_t c) const { return x == a && y == b && z == c; }
};

// A mesh's triangles share each vector with their neighbours, which come soon after them:
// vectors are looked up first among the last ones found, in a small table that stays in the
// cache (one slot for each hash), and in the index only when not found there.
constexpr uint32_t RECENT = 1 << 14;

struct {
    uint32_t count = 0;
    index_slot* index = nullptr;
    uint32_t index_mask = 0;  // slots - 1
    bool indexed = true;
    known_vector* recent = nullptr;  // RECENT slots, made with the index
    long long users = 0;  // triangle records made and not released
} vectors;

uint64_t bits_of(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

uint32_t hash_of(uint64_t x, uint64_t y, uint64_t z) {
    uint64_t h = x * 0x9e3779b97f4a7c15ull;
    h = (h ^ (h >> 31) ^ y) * 0xbf58476d1ce4e5b9ull;
    h = (h ^ (h >> 31) ^ z) * 0x94d049bb133111ebull;
    return static_cast<uint32_t>(h ^ (h >> 29));
}

void release_index() {
    large_return(vectors.recent, RECENT * sizeof(known_vector), true);
    vectors.recent = nullptr;
    if (vectors.index != nullptr)
        large_return(vectors.index, (vectors.index_mask + 1) * sizeof(index_slot), true);
    vectors.index = nullptr;
    vectors.index_mask = 0;
}

// Puts a place into the index, in the first free slot from its hash on.
void index_place(index_slot k) {
    uint32_t s = k.hash & vectors.index_mask;
    while (vectors.index[s].place != 0) s = (s + 1) & vectors.index_mask;
    vectors.index[s] = k;
}

// The index with twice the slots it needs for `count` places (at least 1024), refilled.
void regrow_index() {
    uint32_t slots = 1024;
    while (slots / 2 < vectors.count + 1) slots *= 2;
    if (vectors.recent == nullptr) {
        void* room = large_space(RECENT * sizeof(known_vector), true);
        vectors.recent = static_cast<known_vector*>(room);
        if (vectors.recent == nullptr) alloc_error("vector index");
    }
    index_slot* old = vectors.index;
    const uint32_t old_slots = old != nullptr ? vectors.index_mask + 1 : 0;
    // Mapped afresh, so already zero.
    void* room = large_space(slots * sizeof(index_slot), true);
    if (room == nullptr) alloc_error("vector index");
    vectors.index = static_cast<index_slot*>(room);
    vectors.index_mask = slots - 1;
    for (uint32_t s = 0; s < old_slots; s++)
        if (old[s].place != 0) index_place(old[s]);
    if (old != nullptr) large_return(old, old_slots * sizeof(index_slot), true);
}

vector_slot append_vector(const vector& v) {
    if (vectors.count == MOST_VECTORS) alloc_error("triangle vector");
    const uint32_t place = vectors.count;
    vector*& chunk = vector_chunks[place >> VECTOR_CHUNK_BITS];
    if (chunk == nullptr) chunk = allocate_array<vector>(VECTOR_CHUNK, "triangle vector");
    chunk[place & (VECTOR_CHUNK - 1)] = v;
    vectors.count++;
    return place;
}

void set_defaults(triangle_data* t) {
    t->tri_normal = {0, 0, 0};
    t->dominant_axis = ' ';
    // The default corners hold the store's first three places, so that a new record costs no
    // search of the store.
    for (vector_slot i = 0; i < 3; i++) t->corners[i] = i;
    t->weight0[0] = t->weight0[1] = 0;
    t->weight1[0] = t->weight1[1] = 0;
}

// A record with the defaults: a smooth one's vertex normals are the default corners.
triangle_data* new_record(bool smooth) {
    triangle_data* t;
    if (smooth) {
        smooth_triangle_data* s = allocate<smooth_triangle_data>("triangle");
        for (vector_slot i = 0; i < 3; i++) s->normals[i] = i;
        t = s;
    } else {
        t = allocate<triangle_data>("triangle");
    }
    vectors.users++;
    if (vectors.count == 0)
        for (const vector& corner : {vector{0, 0, 0}, vector{0, 1, 0}, vector{1, 0, 0}})
            store_vector(corner);
    set_defaults(t);
    t->smooth = smooth;
    return t;
}

void release_record(triangle_data* t) {
    if (t->smooth)
        release(static_cast<smooth_triangle_data*>(t));
    else
        release(t);
    if (--vectors.users == 0) release_stored_vectors();
}

template <int I>
inline double component(const vector& v) {
    if constexpr (I == 0)
        return v.x;
    else if constexpr (I == 1)
        return v.y;
    else
        return v.z;
}

inline double axis_component(const vector& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// s + e == a + b exactly.
inline void two_sum(double a, double b, double& s, double& e) {
    s = a + b;
    const double b_part = s - a;
    const double a_part = s - b_part;
    e = (a - a_part) + (b - b_part);
}

// Adds b to the nonoverlapping expansion e[0..n) (terms of increasing magnitude whose exact
// sum is the value), keeping it nonoverlapping; the expansion gains one term.
inline void grow_expansion(double* e, int& n, double b) {
    double q = b;
    for (int i = 0; i < n; i++) two_sum(q, e[i], q, e[i]);
    e[n++] = q;
}

// Sign of ax * by - ay * bx (-1, 0 or 1), exact for finite values that neither overflow nor
// underflow: each product and its rounding error (found by a fused multiply-add) are two
// doubles adding up to it exactly, and the largest nonzero term of the nonoverlapping
// expansion of their sum carries the sign.
int exact_cross_sign(double ax, double ay, double bx, double by) {
    const double p = ax * by, q = ay * bx;
    double e[4] = {std::fma(ax, by, -p), p, 0, 0};
    int n = 2;
    grow_expansion(e, n, -q);
    grow_expansion(e, n, -std::fma(ay, bx, -q));
    for (int i = n - 1; i >= 0; i--)
        if (e[i] != 0) return e[i] > 0 ? 1 : -1;
    return 0;
}

// Which side of the edge from a to b the point moved off the origin by (eps, eps^2) lies on,
// for a vanishingly small eps: the tie rule for a ray exactly on the edge's line. It depends
// only on the edge's direction, and reversing the edge reverses it, so of two triangles on
// either side of a shared edge exactly one takes the ray; at a shared vertex, exactly one of
// the triangles around it.
int tie_sign(double ax, double ay, double bx, double by) {
    if (by != ay) return by > ay ? -1 : 1;
    if (bx != ax) return bx > ax ? 1 : -1;
    return 0;  // the edge is seen end-on
}

// The hit point at parameter t lies in the object's box and in the triangle, in the coordinates
// U and V left after dropping the dominant axis; a point near an edge is decided by the ray's
// exact test. Comparisons are written so that a value that is not a number rejects.
template <int U, int V>
inline bool in_triangle(const object* o, const triangle_data* tr, const ray* r, double t) {
    const double qu = component<U>(r->origin) + t * component<U>(r->direction);
    if (!(qu >= component<U>(o->bbox_min) && qu <= component<U>(o->bbox_max))) return false;
    const double qv = component<V>(r->origin) + t * component<V>(r->direction);
    if (!(qv >= component<V>(o->bbox_min) && qv <= component<V>(o->bbox_max))) return false;
    const vector& p2 = tr->corner(2);
    const double ru = qu - component<U>(p2);
    const double rv = qv - component<V>(p2);
    const double w0 = tr->weight0[0] * ru + tr->weight0[1] * rv;
    const double w1 = tr->weight1[0] * ru + tr->weight1[1] * rv;
    const int verdict = triangle_weights_verdict(w0, w1);
    if (verdict >= 0) return verdict == 1;
    vector corners[3];
    tr->corners_into(corners);
    return triangle_ray_inside(corners, r->origin, r->direction);
}

// Entering rule: a ray meeting the triangle from the side its normal (P0 - P2) x (P1 - P2)
// points to enters (dn < 0), one meeting it from the other side leaves. A mesh wound with its
// normals outward therefore refracts like the solid it encloses.
uint8_t triangle_intersect(queue_entry* root, object* o, ray* r, int16_t, uint8_t*) {
    triangle_methods.tests++;
    const triangle_data* tr = triangle_of(o);
    const double dn = vec_dot(tr->tri_normal, r->direction);
    if (-EPSILON < dn && dn < EPSILON) return 0;
    const double t = (tr->distance() - vec_dot(tr->tri_normal, r->origin)) / dn;
    if (!(t >= scene.tolerance && t <= r->nearest)) return 0;
    bool found;
    switch (tr->dominant_axis) {
    case 'x':
        found = in_triangle<1, 2>(o, tr, r, t);
        break;
    case 'y':
        found = in_triangle<0, 2>(o, tr, r, t);
        break;
    case 'z':
        found = in_triangle<0, 1>(o, tr, r, t);
        break;
    default:
        assertion_failed("FALSE", __FILE__, __LINE__);
    }
    if (!found) return 0;
    queue_insert(root, {o, nullptr, t, static_cast<uint8_t>(dn < 0), nullptr});
    triangle_methods.hits++;
    return 1;
}

vector triangle_normal(hit h, vector p) {
    const triangle_data* tr = triangle_of(h.entry.object);
    if (!tr->smooth) return tr->tri_normal;
    vector r = vec_sub(p, tr->corner(2));
    switch (tr->dominant_axis) {
    case 'x':
        r.x = 0;
        break;
    case 'y':
        r.y = 0;
        break;
    case 'z':
        r.z = 0;
        break;
    default:
        assertion_failed("FALSE", __FILE__, __LINE__);
    }
    const double w0 = vec_dot(tr->weight0_vector(), r);
    const double w1 = vec_dot(tr->weight1_vector(), r);
    const double w2 = 1 - w0 - w1;
    const vector n = vec_add(
        vec_add(vec_scale(w0, tr->vertex_normal(0)), vec_scale(w1, tr->vertex_normal(1))),
        vec_scale(w2, tr->vertex_normal(2)));
    const double l = vec_length(n);
    // Vertex normals that cancel here (opposed or zero normals) give the plane's normal.
    if (!(l >= EPSILON)) return tr->tri_normal;
    return vec_scale(1.0 / l, n);
}

void triangle_copy(object* dst, object* src) {
    ZEFRA_ASSERT_TEXT(dst != nullptr && src != nullptr, "dst != NULL && src != NULL");
    const triangle_data* s = triangle_of(src);
    // A record of the other kind (flat or smooth) is replaced.
    if (dst->type == T_TRIANGLE && triangle_of(dst)->smooth != s->smooth) {
        release_record(triangle_of(dst));
        dst->type = T_NONE;
    }
    if (dst->type != T_TRIANGLE) dst->data = new_record(s->smooth);
    triangle_data* d = triangle_of(dst);
    *d = *s;
    if (s->smooth) {
        const auto* from = static_cast<const smooth_triangle_data*>(s);
        auto* to = static_cast<smooth_triangle_data*>(d);
        for (int i = 0; i < 3; i++) to->normals[i] = from->normals[i];
    }
    dst->type = src->type;
}

void triangle_rotate(object* o, const matrix* m) {
    triangle_data* tr = triangle_of(o);
    vector p[3];
    tr->corners_into(p);
    for (vector& v : p) transform_point_in_place(&v, m);
    tr->set_corners(p);
    if (tr->smooth) {
        vector n[3];
        for (int i = 0; i < 3; i++) {
            n[i] = tr->vertex_normal(i);
            transform_point_in_place(&n[i], m);
        }
        tr->set_vertex_normals(n);
    }
}

void triangle_translate(object* o, double dx, double dy, double dz) {
    triangle_data* tr = triangle_of(o);
    vector p[3];
    tr->corners_into(p);
    for (vector& v : p) v = vec_add(v, {dx, dy, dz});
    tr->set_corners(p);
}

// A vertex normal follows the inverse-transposed scaling and keeps its own length.
vector scale_vertex_normal(vector m, double sx, double sy, double sz) {
    const double l = vec_length(m);
    vector s = {m.x / sx, m.y / sy, m.z / sz};
    double ls = vec_length(s);
    if (!std::isfinite(ls)) {
        // A zero factor: the cofactor form gives the same direction without dividing by zero.
        s = {m.x * sy * sz, m.y * sx * sz, m.z * sx * sy};
        if (sx * sy * sz < 0) s = vec_negate(s);
        ls = vec_length(s);
    }
    if (!(ls > 0) || !std::isfinite(ls)) return m;
    return vec_scale(l / ls, s);
}

void triangle_scale(object* o, double sx, double sy, double sz) {
    triangle_data* tr = triangle_of(o);
    vector p[3];
    tr->corners_into(p);
    for (vector& v : p) v = vec_mul(v, {sx, sy, sz});
    tr->set_corners(p);
    if (tr->smooth) {
        vector n[3];
        for (int i = 0; i < 3; i++) n[i] = scale_vertex_normal(tr->vertex_normal(i), sx, sy, sz);
        tr->set_vertex_normals(n);
    }
}

void triangle_free(object* o) {
    release_record(triangle_of(o));
    o->data = nullptr;
    o->type = T_NONE;
}

bool finite(vector v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void triangle_precompute(object* o) {
    triangle_data* tr = triangle_of(o);
    vector p[3];
    tr->corners_into(p);
    vector a = vec_sub(p[0], p[2]);
    vector b = vec_sub(p[1], p[2]);
    const vector n = vec_cross(a, b);
    const double len = vec_length(n);

    const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    tr->dominant_axis = ay >= ax ? 'y' : 'x';
    if (az > (ay >= ax ? ay : ax)) tr->dominant_axis = 'z';

    vector weight0 = {0, 0, 0}, weight1 = {0, 0, 0};
    bool sound = len >= EPSILON;
    if (sound) {
        tr->tri_normal = vec_scale(1.0 / len, n);
        switch (tr->dominant_axis) {
        case 'x':
            a.x = b.x = 0;
            break;
        case 'y':
            a.y = b.y = 0;
            break;
        default:
            a.z = b.z = 0;
            break;
        }
        const double norm = vec_dot(a, a);
        const double k = -vec_dot(b, a) / norm;
        const vector b_perp = vec_add(b, vec_scale(k, a));
        weight1 = vec_scale(1.0 / vec_dot(b_perp, b_perp), b_perp);
        weight0 = vec_add(vec_scale(1.0 / norm, a), vec_scale(k, weight1));
        sound = finite(tr->tri_normal) && std::isfinite(vec_dot(tr->tri_normal, p[2])) &&
                finite(weight0) && finite(weight1);
    }
    if (!sound) {
        // A zero normal rejects every ray at the parallel test, so a degenerate triangle is
        // never hit, costs no more than any other and gives no value that is not a number.
        warning("degenerate triangle");
        tr->tri_normal = {0, 0, 0};
        weight0 = weight1 = {0, 0, 0};
    }
    // Their components on the dominant axis are +0 (a's and b's are, and k * +0 added to +0
    // stays +0): the two others are kept.
    const int u = tr->dominant_axis == 'x', v = 2 - (tr->dominant_axis == 'z');
    tr->weight0[0] = axis_component(weight0, u);
    tr->weight0[1] = axis_component(weight0, v);
    tr->weight1[0] = axis_component(weight1, u);
    tr->weight1[1] = axis_component(weight1, v);

    for (const vector& v : p) extend_bounds(&o->bbox_min, &o->bbox_max, v.x, v.y, v.z);
    triangle_methods.count++;
    scene.primitives++;
}

}  // namespace

// The corners are moved into the ray's frame (the ray along its largest direction component,
// through the origin of the plane of the other two), each corner by the same arithmetic
// whichever triangle it belongs to, so triangles sharing a corner share its projected position
// bit for bit. The ray passes inside when it lies on the same side of all three edges; the sign
// for each edge is exact, and a ray exactly on an edge's line takes the side given by the tie
// rule.
bool triangle_ray_inside(const vector vertices[3], const vector& origin, const vector& d) {
    const double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    const int kz = ax > ay ? (ax > az ? 0 : 2) : (ay > az ? 1 : 2);
    const int kx = (kz + 1) % 3, ky = (kz + 2) % 3;
    const double dz = axis_component(d, kz);
    const double sx = axis_component(d, kx) / dz, sy = axis_component(d, ky) / dz;
    double px[3], py[3];
    for (int i = 0; i < 3; i++) {
        const vector& p = vertices[i];
        const double rz = axis_component(p, kz) - axis_component(origin, kz);
        px[i] = (axis_component(p, kx) - axis_component(origin, kx)) - sx * rz;
        py[i] = (axis_component(p, ky) - axis_component(origin, ky)) - sy * rz;
        if (!std::isfinite(px[i]) || !std::isfinite(py[i])) return false;
    }
    int side[3];
    for (int i = 0; i < 3; i++) {
        const int a = (i + 1) % 3, b = (i + 2) % 3;
        side[i] = exact_cross_sign(px[a], py[a], px[b], py[b]);
        if (side[i] == 0) side[i] = tie_sign(px[a], py[a], px[b], py[b]);
    }
    return side[0] != 0 && side[0] == side[1] && side[1] == side[2];
}

namespace {

// store_vector() for a vector whose bits and hash are known.
vector_slot store_hashed(const vector& v, uint64_t x, uint64_t y, uint64_t z, uint32_t h) {
    if (vectors.index == nullptr || (vectors.count + 1) * 2 > vectors.index_mask + 1)
        regrow_index();
    known_vector& recent = vectors.recent[h & (RECENT - 1)];
    if (recent.is(x, y, z) && recent.place != 0) return recent.place - 1;
    uint32_t s = h & vectors.index_mask;
    index_slot* k;
    for (; (k = &vectors.index[s])->place != 0; s = (s + 1) & vectors.index_mask) {
        if (k->hash != h) continue;
        const vector& w = stored_vector(k->place - 1);
        if (bits_of(w.x) == x && bits_of(w.y) == y && bits_of(w.z) == z) break;
    }
    if (k->place == 0) *k = {append_vector(v) + 1, h};
    recent = {x, y, z, k->place};
    return k->place - 1;
}

}  // namespace

vector_slot store_vector(const vector& v) {
    if (!vectors.indexed) return append_vector(v);
    const uint64_t x = bits_of(v.x), y = bits_of(v.y), z = bits_of(v.z);
    return store_hashed(v, x, y, z, hash_of(x, y, z));
}

void store_vectors(const vector v[3], vector_slot places[3]) {
    if (!vectors.indexed) {
        for (int i = 0; i < 3; i++) places[i] = append_vector(v[i]);
        return;
    }
    // The three are looked up together, their slots fetched at once: each lookup that misses
    // the cache then waits for memory only once.
    uint64_t x[3], y[3], z[3];
    uint32_t h[3];
    for (int i = 0; i < 3; i++) {
        x[i] = bits_of(v[i].x);
        y[i] = bits_of(v[i].y);
        z[i] = bits_of(v[i].z);
        h[i] = hash_of(x[i], y[i], z[i]);
        if (vectors.index != nullptr) {
            __builtin_prefetch(&vectors.recent[h[i] & (RECENT - 1)]);
            __builtin_prefetch(&vectors.index[h[i] & vectors.index_mask]);
        }
    }
    for (int i = 0; i < 3; i++) places[i] = store_hashed(v[i], x[i], y[i], z[i], h[i]);
}

void forget_vector_index() {
    release_index();
    vectors.indexed = false;
}

void release_stored_vectors() {
    forget_vector_index();
    for (uint32_t c = 0; c < vectors.count; c += VECTOR_CHUNK) {
        release_array(vector_chunks[c >> VECTOR_CHUNK_BITS]);
        vector_chunks[c >> VECTOR_CHUNK_BITS] = nullptr;
    }
    vectors.count = 0;
    vectors.indexed = true;
    vectors.users = 0;
}

constinit object_methods triangle_methods = {
    .intersect = triangle_intersect,
    .normal = triangle_normal,
    .copy = triangle_copy,
    .inside = inside_never,
    .rotate = triangle_rotate,
    .translate = triangle_translate,
    .scale = triangle_scale,
    .free = triangle_free,
    .print = print_nothing,
    .precompute = triangle_precompute,
    .name = "triangle",
    .tests = 0,
    .hits = 0,
    .count = 0,
};

namespace {

object* new_triangle_object(bool smooth) {
    object* o = new_object();
    o->data = new_record(smooth);
    o->methods = &triangle_methods;
    o->type = T_TRIANGLE;
    return o;
}

}  // namespace

object* new_triangle() { return new_triangle_object(false); }
object* new_smooth_triangle() { return new_triangle_object(true); }

}  // namespace zefra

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
// open-addressing index of entries (a corner, or a corner and its normal) while they are still
// found again.
constexpr uint32_t MOST_VECTORS = 0xffffffffu;

// A slot of the index: an entry's place + 1 (0: an empty slot) and its hash, whose lowest bit
// is its kind (0: a corner, 1: a corner and its normal); the hash rules out most other entries
// without reading the store.
struct index_slot {
    uint32_t place;
    uint32_t hash;
};

// An entry of K vectors: their bits and its hash.
template <int K>
struct entry_key {
    uint64_t bits[3 * K];
    uint32_t hash;
};

// A mesh's triangles share each vertex with their neighbours, which come soon after them:
// entries are looked up first among the last ones found, in a small table for each kind that
// stays in the cache (one slot for each hash), and in the index only when not found there.
// A slot holds the entry's place and hash, as the index does; its bits are compared with the
// store's, where an entry found again was stored or found a short while before.
constexpr uint32_t RECENT = 1 << 14;

struct {
    uint32_t count = 0;    // vectors
    uint32_t entries = 0;  // entries in the index
    index_slot* index = nullptr;
    uint32_t index_mask = 0;  // slots - 1
    // A bit for each slot of the index, set when it is taken: 1/64 of the index's size, it stays
    // in the cache where the index does not, and a new entry whose first slot is free goes in
    // without a read of the index.
    uint64_t* taken = nullptr;
    bool indexed = true;
    // RECENT slots each, made with the index (one allocation, the corners' first).
    index_slot* recent_corners = nullptr;
    index_slot* recent_vertices = nullptr;
    long long users = 0;  // triangle records made and not released
} vectors;

uint64_t bits_of(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// Odd multipliers, one for each of an entry's words.
constexpr uint64_t WORD_FACTORS[6] = {0x9e3779b97f4a7c15ull, 0xbf58476d1ce4e5b9ull,
                                      0x94d049bb133111ebull, 0xd6e8feb86659fd93ull,
                                      0xa0761d6478bd642full, 0xe7037ed1a0b428dbull};

template <int K>
entry_key<K> key_of(const vector* v) {
    entry_key<K> k;
    for (int i = 0; i < K; i++) {
        k.bits[3 * i] = bits_of(v[i].x);
        k.bits[3 * i + 1] = bits_of(v[i].y);
        k.bits[3 * i + 2] = bits_of(v[i].z);
    }
    // Each word folded and multiplied apart, the products summed: the multiplications do not
    // wait on each other, and the high half of the sum depends on every bit of the entry.
    uint64_t h = 0;
    for (int i = 0; i < 3 * K; i++) h += (k.bits[i] ^ (k.bits[i] >> 32)) * WORD_FACTORS[i];
    k.hash = (static_cast<uint32_t>(h >> 32) & ~1u) | (K - 1);
    return k;
}

template <int K>
index_slot* recent_table() {
    if constexpr (K == 1)
        return vectors.recent_corners;
    else
        return vectors.recent_vertices;
}

// The first slot an entry's hash points to, in a table of mask + 1 slots (the kind's bit
// left out).
inline uint32_t slot_of(uint32_t hash, uint32_t mask) { return (hash >> 1) & mask; }

void release_index() {
    large_return(vectors.recent_corners, 2 * RECENT * sizeof(index_slot));
    vectors.recent_corners = nullptr;
    vectors.recent_vertices = nullptr;
    if (vectors.index != nullptr)
        large_return(vectors.index, (vectors.index_mask + 1) * sizeof(index_slot), true);
    large_return(vectors.taken, (vectors.index_mask + 1) / 8);
    vectors.taken = nullptr;
    vectors.index = nullptr;
    vectors.index_mask = 0;
    vectors.entries = 0;
}

inline bool slot_taken(uint32_t s) { return (vectors.taken[s >> 6] >> (s & 63)) & 1; }

// Fills slot s of the index with k.
inline void take_slot(uint32_t s, index_slot k) {
    vectors.index[s] = k;
    vectors.taken[s >> 6] |= uint64_t{1} << (s & 63);
}

// Puts an entry into the index, in the first free slot from its hash on.
void index_place(index_slot k) {
    uint32_t s = slot_of(k.hash, vectors.index_mask);
    while (slot_taken(s)) s = (s + 1) & vectors.index_mask;
    take_slot(s, k);
}

// Zeroed room of large pages for a table of the index, each page written once first: a table
// read before it is written would be given the kernel's shared zero page, which the first
// write then replaces one small page at a time.
void* table_room(std::size_t bytes) {
    auto* room = static_cast<volatile char*>(large_space(bytes, true));
    if (room == nullptr) alloc_error("vector index");
    for (std::size_t at = 0; at < bytes; at += 4096) room[at] = 0;
    return const_cast<char*>(room);
}

// Whether an index of this many slots holds this many entries: at most three quarters full.
// The bits of the taken slots find a free one without reading the index, so a fuller index
// costs little more in time and much less in memory.
inline bool holds(uint64_t slots, uint64_t entries) { return entries * 4 <= slots * 3; }

// The index with the slots it needs for one entry more (at least 1024), refilled.
void regrow_index() {
    uint32_t slots = 1024;
    while (!holds(slots, uint64_t{vectors.entries} + 1)) slots *= 2;
    if (vectors.recent_corners == nullptr) {
        constexpr std::size_t bytes = 2 * RECENT * sizeof(index_slot);
        auto* recent = static_cast<index_slot*>(large_space(bytes));
        if (recent == nullptr) alloc_error("vector index");
        std::memset(static_cast<void*>(recent), 0, bytes);
        vectors.recent_corners = recent;
        vectors.recent_vertices = recent + RECENT;
    }
    index_slot* old = vectors.index;
    uint64_t* old_taken = vectors.taken;
    const uint32_t old_slots = old != nullptr ? vectors.index_mask + 1 : 0;
    auto* taken = static_cast<uint64_t*>(large_space(slots / 8));
    if (taken == nullptr) alloc_error("vector index");
    std::memset(taken, 0, slots / 8);
    // Mapped afresh, so already zero.
    vectors.index = static_cast<index_slot*>(table_room(slots * sizeof(index_slot)));
    vectors.taken = taken;
    vectors.index_mask = slots - 1;
    for (uint32_t s = 0; s < old_slots; s++)
        if (old[s].place != 0) index_place(old[s]);
    if (old != nullptr) large_return(old, old_slots * sizeof(index_slot), true);
    large_return(old_taken, old_slots / 8);
}

// Appends K vectors; the place of the first.
vector_slot append_vectors(const vector* v, int k) {
    const uint32_t first = vectors.count;
    for (int i = 0; i < k; i++) {
        if (vectors.count == MOST_VECTORS) alloc_error("triangle vector");
        const uint32_t place = vectors.count;
        vector*& chunk = vector_chunks[place >> VECTOR_CHUNK_BITS];
        if (chunk == nullptr) chunk = allocate_array<vector>(VECTOR_CHUNK, "triangle vector");
        chunk[place & (VECTOR_CHUNK - 1)] = v[i];
        vectors.count++;
    }
    return first;
}

// Whether the K vectors stored from `place` on have these bits.
template <int K>
bool stored_as(vector_slot place, const uint64_t* bits) {
    for (int i = 0; i < K; i++) {
        const vector& w = stored_vector(place + i);
        if (bits_of(w.x) != bits[3 * i] || bits_of(w.y) != bits[3 * i + 1] ||
            bits_of(w.z) != bits[3 * i + 2])
            return false;
    }
    return true;
}

// The place of an entry of K vectors, stored if it is not yet.
template <int K>
vector_slot store_entry(const vector* v, const entry_key<K>& k) {
    if (!vectors.indexed) return append_vectors(v, K);
    if (vectors.index == nullptr ||
        !holds(uint64_t{vectors.index_mask} + 1, uint64_t{vectors.entries} + 1))
        regrow_index();
    index_slot& recent = recent_table<K>()[slot_of(k.hash, RECENT - 1)];
    if (recent.hash == k.hash && recent.place != 0 && stored_as<K>(recent.place - 1, k.bits))
        return recent.place - 1;
    // The taken slots from the entry's first one on, up to a free one: the entry is in one of
    // them, or new.
    uint32_t s = slot_of(k.hash, vectors.index_mask);
    uint32_t place = 0;
    for (; slot_taken(s); s = (s + 1) & vectors.index_mask) {
        const index_slot& slot = vectors.index[s];
        if (slot.hash == k.hash && stored_as<K>(slot.place - 1, k.bits)) {
            place = slot.place;
            break;
        }
    }
    if (place == 0) {
        place = append_vectors(v, K) + 1;
        take_slot(s, {place, k.hash});
        vectors.entries++;
    }
    recent = {place, k.hash};
    return place - 1;
}

// Three entries of K vectors each (v[i], and for K = 2 also n[i]), looked up together, their
// slots fetched at once: each lookup that misses the cache then waits for memory only once.
template <int K>
void store_three(const vector v[3], const vector* n, vector_slot places[3]) {
    entry_key<K> k[3] = {};
    vector e[3][K];
    for (int i = 0; i < 3; i++) {
        e[i][0] = v[i];
        if constexpr (K == 2) e[i][1] = n[i];
        if (!vectors.indexed) continue;
        k[i] = key_of<K>(e[i]);
        if (vectors.index != nullptr) {
            __builtin_prefetch(&recent_table<K>()[slot_of(k[i].hash, RECENT - 1)]);
            __builtin_prefetch(&vectors.taken[slot_of(k[i].hash, vectors.index_mask) >> 6]);
        }
    }
    for (int i = 0; i < 3; i++) places[i] = store_entry<K>(e[i], k[i]);
}

// The store's first entries: the default corners alone (places 0, 1, 2), then each followed by
// itself as its normal (places 3, 5, 7), so that a new record costs no search of the store.
constexpr vector DEFAULT_CORNERS[3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
constexpr vector_slot DEFAULT_VERTICES = 3;

void set_defaults(triangle_data* t) {
    t->tri_normal = {0, 0, 0};
    t->dominant_axis = ' ';
    for (vector_slot i = 0; i < 3; i++)
        t->corners[i] = t->smooth ? DEFAULT_VERTICES + 2 * i : i;
    t->weight0[0] = t->weight0[1] = 0;
    t->weight1[0] = t->weight1[1] = 0;
}

// A record with the defaults: a smooth one's vertex normals are the default corners.
triangle_data* new_record(bool smooth) {
    triangle_data* t = allocate<triangle_data>("triangle");
    vectors.users++;
    if (vectors.count == 0) {
        vector_slot places[3];
        store_vectors(DEFAULT_CORNERS, places);
        store_vertices(DEFAULT_CORNERS, DEFAULT_CORNERS, places);
    }
    t->smooth = smooth;
    set_defaults(t);
    return t;
}

void release_record(triangle_data* t) {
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

vector triangle_normal(const hit& h, vector p) {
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
    // Flat and smooth records are alike: a triangle's record takes the copy of either kind.
    if (dst->type != T_TRIANGLE) dst->data = new_record(s->smooth);
    *triangle_of(dst) = *s;
    dst->type = src->type;
}

void triangle_rotate(object* o, const matrix* m) {
    triangle_data* tr = triangle_of(o);
    vector p[3];
    tr->corners_into(p);
    for (vector& v : p) transform_point_in_place(&v, m);
    if (!tr->smooth) {
        tr->set_corners(p);
        return;
    }
    vector n[3];
    for (int i = 0; i < 3; i++) {
        n[i] = tr->vertex_normal(i);
        transform_point_in_place(&n[i], m);
    }
    tr->set_vertices(p, n);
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
    if (!tr->smooth) {
        tr->set_corners(p);
        return;
    }
    vector n[3];
    for (int i = 0; i < 3; i++) n[i] = scale_vertex_normal(tr->vertex_normal(i), sx, sy, sz);
    tr->set_vertices(p, n);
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

void store_vectors(const vector v[3], vector_slot places[3]) {
    store_three<1>(v, nullptr, places);
}

void store_vertices(const vector p[3], const vector n[3], vector_slot places[3]) {
    store_three<2>(p, n, places);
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

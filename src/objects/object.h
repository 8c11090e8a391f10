// The generic object record, its per-kind table of operations and the whole-object operations.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/counter.h"
#include "math/raymath.h"

namespace zefra {

struct object;
struct queue_entry;
struct ray;
struct hit;
struct texture;

enum : int16_t {
    T_NONE = 0,
    T_SPHERE = 1,
    T_QUADRIC = 2,
    T_PLANE = 3,
    T_LIGHT = 4,
    T_BOX = 5,
    T_TORUS = 6,
    T_UNION = 7,
    T_INTERSECTION = 8,
    T_COMPOSITE = 9,
    T_ALGEBRAIC = 10,
    T_SUPERQ = 11,
    T_POLYGON = 12,
    T_EXTRUSION = 13,
    T_TRIANGLE = 14,
    T_DISC = 15,
};

// Flags of the intersect operation.
enum : int16_t {
    ALL_HITS = 1,     // every intersection along the ray is wanted
    WANT_INSIDE = 2,  // the caller needs the inside flag
};

using intersect_fn = uint8_t (*)(queue_entry* root, object* o, ray* r, int16_t flags,
                                 uint8_t* inside);
using normal_fn = vector (*)(const hit& h, vector point);
using copy_fn = void (*)(object* dst, object* src);
using inside_fn = uint8_t (*)(object* o, vector point);
using rotate_fn = void (*)(object* o, const matrix* rotation);
using translate_fn = void (*)(object* o, double dx, double dy, double dz);
using scale_fn = void (*)(object* o, double sx, double sy, double sz);
using free_fn = void (*)(object* o);
using print_fn = void (*)(object* o);
using precompute_fn = void (*)(object* o);

// One table per kind: the ten operations in slot order, the kind's name and its counters.
struct object_methods {
    intersect_fn intersect;
    normal_fn normal;
    copy_fn copy;
    inside_fn inside;
    rotate_fn rotate;
    translate_fn translate;
    scale_fn scale;
    free_fn free;
    print_fn print;
    precompute_fn precompute;
    const char* name;
    stat_counter tests;
    stat_counter hits;
    int64_t count;
};

// What few objects have: a motion, bounding and clipping objects, a transformation. It lives in
// a record of its own, made when an object first gets one of them, so that the records of
// large meshes stay small.
struct object_extras {
    static constexpr bool in_blocks = true;
    vector speed;
    object* bounded_by;
    object* clipped_by;
    zefra::transform* transform;
};

// An object's extras are found by their place in one table for the scene (0: none), four bytes
// of the record where a pointer would take eight. The table's chunks never move, and only the
// thread that reads the scene writes it.
constexpr int EXTRAS_CHUNK_BITS = 16;
constexpr uint32_t EXTRAS_CHUNK = 1u << EXTRAS_CHUNK_BITS;
extern object_extras** extras_chunks[(1ull << 32) / EXTRAS_CHUNK];
inline object_extras* extras_at(uint32_t place) {
    return extras_chunks[place >> EXTRAS_CHUNK_BITS][place & (EXTRAS_CHUNK - 1)];
}
// Gives the table back, forgetting every place (after a fatal error caught in-process, whose
// records went with the record blocks). It also goes back by itself when the last extras are
// freed.
void release_extras_table();

struct object {
    static constexpr bool in_blocks = true;
    int16_t type;
    uint8_t inverse;
    // Set before tracing: the object has a bound, a clip or a motion, or is a light, so its test
    // takes the long way. Until then every test does.
    uint8_t full_test;
    uint32_t extras_place;  // 0: no motion, bounds, clips or transformation
    void* data;
    vector bbox_max;
    vector bbox_min;
    object* parent;
    object* next;
    zefra::texture* texture;
    object_methods* methods;

    // The extras, null without them.
    object_extras* extras() const {
        return extras_place != 0 ? extras_at(extras_place) : nullptr;
    }
    // A speed of all zeros (+0) is no motion and needs no extras.
    vector speed() const { return extras_place != 0 ? extras()->speed : vector{0, 0, 0}; }
    object* bounded_by() const { return extras_place != 0 ? extras()->bounded_by : nullptr; }
    object* clipped_by() const { return extras_place != 0 ? extras()->clipped_by : nullptr; }
    zefra::transform* transform() const {
        return extras_place != 0 ? extras()->transform : nullptr;
    }
};

// Whether a speed moves the object: anything but +0 on every axis (a -0 counts as motion; it
// only takes the long way).
inline bool is_motion(vector v) {
    return !(v.x == 0 && v.y == 0 && v.z == 0 && !std::signbit(v.x) && !std::signbit(v.y) &&
             !std::signbit(v.z));
}

// The object's extras, made (empty) on first use.
object_extras* extras_of(object* o);
// Writers of the extras: none makes the record for a value that is the absent one (a speed of
// exactly +0 on every axis, an empty list).
void set_speed(object* o, vector speed);
void set_bounded_by(object* o, object* list);
void set_clipped_by(object* o, object* list);
// The object's transformation, made (the identity) on first use.
zefra::transform* transform_of(object* o);

extern object_methods none_methods;

object* new_object();
void copy_object(object* dst, object* src);
void free_object(object* o);
void free_object_list(object* list);
void object_list_append(object* list, object* o);
void translate_object(object* o, double dx, double dy, double dz);
void rotate_object(object* o, const matrix* rotation);
void scale_object(object* o, double sx, double sy, double sz);
void translate_object_list(object* list, double dx, double dy, double dz);
void rotate_object_list(object* list, const matrix* rotation);
void scale_object_list(object* list, double sx, double sy, double sz);
void add_speed(object* o, vector v);
void add_speed_list(object* list, vector v);
void copy_bounds_to_clips(object* o);
void precompute_object(object* o);
void precompute_object_list(object* list);

// Shared slot implementations for kinds that move only through their transform.
void transform_rotate(object* o, const matrix* rotation);
void transform_translate(object* o, double dx, double dy, double dz);
void transform_scale(object* o, double sx, double sy, double sz);

// The "print" slot: every kind's does nothing.
void print_nothing(object* o);

// Slot functions for operations a kind never supports: each stops with the "FALSE" assertion.
uint8_t intersect_never(queue_entry* root, object* o, ray* r, int16_t flags, uint8_t* inside);
vector normal_never(const hit& h, vector point);
uint8_t inside_never(object* o, vector point);

// Every kind's table and constructor, for the contract tests and state resets.
struct object_kind {
    object_methods* methods;
    object* (*make)();
};
const object_kind* all_kinds();
int kind_count();
object_methods* const* all_method_tables();
int method_table_count();

}  // namespace zefra

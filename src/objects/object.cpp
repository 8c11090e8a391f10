/*
 * Creates, copies, moves, prepares and frees scene objects, leaving whatever depends on the kind
 * to the object's method table. A new object starts with a table whose operations fail, so a
 * constructor must install its kind's own before other calls are made. Speed, bounds, clips and
 * transform sit in a separate extras record, made on first need and found through a shared table
 * of places. Moves and copies go through the bounds and clips as well as the object.
 * precompute_object comes after these and before rays are traced, since it settles the box and the
 * choice between the short and the full ray test.
 */
#include "objects/object.h"

#include <cmath>

#include "base/messages.h"
#include "objects/composite.h"
#include "objects/intersect.h"
#include "shading/texture.h"
#include "world/scene.h"

namespace zefra {

namespace {

// Being noreturn, it lets the value-returning stubs below do without a return statement.
[[noreturn]] void never() { assertion_failed("FALSE", __FILE__, __LINE__); }

void none_copy(object*, object*) { never(); }
void none_rotate(object*, const matrix*) { never(); }
void none_translate(object*, double, double, double) { never(); }
void none_scale(object*, double, double, double) { never(); }
void none_free(object*) { never(); }
void none_print(object*) { never(); }
void none_precompute(object*) { never(); }

// Copies the list deeply and in order, one copy_object per element. An empty source leaves
// *dst_head untouched, so callers check for null or clear the head first.
void copy_list(object** dst_head, object* src) {
    object* last = nullptr;
    for (; src != nullptr; src = src->next) {
        object* o = new_object();
        copy_object(o, src);
        if (last == nullptr)
            *dst_head = o;
        else
            last->next = o;
        last = o;
    }
}

}  // namespace

uint8_t intersect_never(queue_entry*, object*, ray*, int16_t, uint8_t*) { never(); }
vector normal_never(const hit&, vector) { never(); }
uint8_t inside_never(object*, vector) { never(); }
void print_nothing(object*) {}

constinit object_methods none_methods = {
    .intersect = intersect_never,
    .normal = normal_never,
    .copy = none_copy,
    .inside = inside_never,
    .rotate = none_rotate,
    .translate = none_translate,
    .scale = none_scale,
    .free = none_free,
    .print = none_print,
    .precompute = none_precompute,
    .name = "(none)",
    .tests = 0,
    .hits = 0,
    .count = 0,
};

// One pointer per chunk covers every 32-bit place, so a place always indexes within this array; a
// chunk itself is allocated when its first place is handed out.
object_extras** extras_chunks[(1ull << 32) / EXTRAS_CHUNK] = {};

namespace {

// The table of extras: places are handed out in order from 1, and all of them are taken back
// at once when the last extras are freed.
struct {
    uint32_t count = 1;  // places handed out, with the unused place 0
    long long live = 0;  // extras made and not freed
} extras_table;

uint32_t place_extras(object_extras* e) {
    // Stops before count could wrap to 0, the place that means an object has no extras.
    if (extras_table.count == UINT32_MAX) alloc_error("object");
    const uint32_t place = extras_table.count;
    // The high bits of the place choose the chunk and the low bits the entry: place EXTRAS_CHUNK +
    // 5 is entry 5 of chunk 1. Existing chunks never move as the table grows.
    object_extras**& chunk = extras_chunks[place >> EXTRAS_CHUNK_BITS];
    if (chunk == nullptr) chunk = allocate_array<object_extras*>(EXTRAS_CHUNK, "object");
    chunk[place & (EXTRAS_CHUNK - 1)] = e;
    extras_table.count++;
    extras_table.live++;
    return place;
}

}  // namespace

// Frees the chunks but not the records they point to, and restarts at place 1. A place still held
// by an object would then be stale, so free_object calls this only when no extras are live.
void release_extras_table() {
    for (uint32_t c = 0; c < extras_table.count; c += EXTRAS_CHUNK) {
        release_array(extras_chunks[c >> EXTRAS_CHUNK_BITS]);
        extras_chunks[c >> EXTRAS_CHUNK_BITS] = nullptr;
    }
    extras_table.count = 1;
    extras_table.live = 0;
}

object_extras* extras_of(object* o) {
    if (o->extras_place == 0) {
        object_extras* e = allocate<object_extras>("object");
        e->speed = {0, 0, 0};
        e->bounded_by = e->clipped_by = nullptr;
        e->transform = nullptr;
        o->extras_place = place_extras(e);
    }
    return o->extras();
}

// A speed without motion creates no record, but it is written to an existing one, or an earlier
// speed would remain. The two setters below treat a null list the same way.
void set_speed(object* o, vector speed) {
    if (o->extras_place != 0 || is_motion(speed)) extras_of(o)->speed = speed;
}

void set_bounded_by(object* o, object* list) {
    if (o->extras_place != 0 || list != nullptr) extras_of(o)->bounded_by = list;
}

void set_clipped_by(object* o, object* list) {
    if (o->extras_place != 0 || list != nullptr) extras_of(o)->clipped_by = list;
}

transform* transform_of(object* o) {
    object_extras* e = extras_of(o);
    if (e->transform == nullptr) e->transform = new_transform();
    return e->transform;
}

object* new_object() {
    object* o = allocate<object>("object");
    o->type = T_NONE;
    o->data = nullptr;
    // Maximum below minimum marks the box as empty until the kind computes one.
    o->bbox_max = {-HUGE_DISTANCE, -HUGE_DISTANCE, -HUGE_DISTANCE};
    o->bbox_min = {HUGE_DISTANCE, HUGE_DISTANCE, HUGE_DISTANCE};
    o->parent = o->next = nullptr;
    o->texture = nullptr;
    o->inverse = 0;
    // Until precompute_object decides, the full test is the right choice, because the short one
    // ignores bounds, clips and motion.
    o->full_test = 1;
    o->methods = &none_methods;
    o->extras_place = 0;
    return o;
}

void copy_object(object* dst, object* src) {
    ZEFRA_ASSERT_TEXT(dst != nullptr && src != nullptr, "dst != NULL && src != NULL");
    dst->type = T_NONE;
    set_speed(dst, src->speed());
    dst->inverse = src->inverse;
    dst->full_test = 1;
    dst->methods = src->methods;
    dst->next = nullptr;
    dst->parent = nullptr;
    if (src->texture != nullptr) {
        if (dst->texture == nullptr) dst->texture = new_texture();
        else {
            // The destination's old texture is replaced by the copy.
            free_texture(dst->texture);
            dst->texture = new_texture();
        }
        copy_texture(dst->texture, src->texture);
    }
    // Needs the methods set above. The type stays T_NONE until the kind's copy sets it, as
    // csg_copy does.
    src->methods->copy(dst, src);
    if (src->transform() != nullptr) copy_matrix(transform_of(dst), src->transform());
    if (src->bounded_by() != nullptr) copy_list(&extras_of(dst)->bounded_by, src->bounded_by());
    if (src->clipped_by() != nullptr) copy_list(&extras_of(dst)->clipped_by, src->clipped_by());
}

void free_object(object* o) {
    if (o == nullptr) return;
    if (o->texture != nullptr) free_texture(o->texture);
    o->methods->free(o);
    if (object_extras* e = o->extras(); e != nullptr) {
        free_object_list(e->bounded_by);
        free_object_list(e->clipped_by);
        if (e->transform != nullptr) free_transform(e->transform);
        release(e);
        // The bounds and clips freed above may have extras too, but this record still counts as
        // live until here, so the table outlasts them. With one such bound, live goes from 2 to 1
        // to 0.
        if (--extras_table.live == 0) release_extras_table();
    }
    release(o);
}

void free_object_list(object* list) {
    while (list != nullptr) {
        object* next = list->next;
        free_object(list);
        list = next;
    }
}

// Needs a non-null head and walks to the tail. The next pointer of o is kept, so a chain can be
// appended whole.
void object_list_append(object* list, object* o) {
    ZEFRA_ASSERT_TEXT(list != nullptr, "o != NULL");
    while (list->next != nullptr) list = list->next;
    list->next = o;
}

void translate_object(object* o, double dx, double dy, double dz) {
    if (o->texture != nullptr) texture_translate(o->texture, {dx, dy, dz});
    o->methods->translate(o, dx, dy, dz);
    translate_object_list(o->bounded_by(), dx, dy, dz);
    translate_object_list(o->clipped_by(), dx, dy, dz);
}

void rotate_object(object* o, const matrix* rotation) {
    if (o->texture != nullptr) texture_rotate(o->texture, rotation);
    o->methods->rotate(o, rotation);
    // Speed is a direction of travel, so it turns and scales with the object, while
    // translate_object leaves it alone. Scaling (1, 2, 0) by 2 on each axis gives (2, 4, 0).
    vector speed = o->speed();
    transform_point_in_place(&speed, rotation);
    set_speed(o, speed);
    rotate_object_list(o->bounded_by(), rotation);
    rotate_object_list(o->clipped_by(), rotation);
}

void scale_object(object* o, double sx, double sy, double sz) {
    o->methods->scale(o, sx, sy, sz);
    if (o->texture != nullptr) texture_scale(o->texture, {sx, sy, sz});
    const vector speed = o->speed();
    set_speed(o, {speed.x * sx, speed.y * sy, speed.z * sz});
    scale_object_list(o->bounded_by(), sx, sy, sz);
    scale_object_list(o->clipped_by(), sx, sy, sz);
}

void translate_object_list(object* list, double dx, double dy, double dz) {
    for (; list != nullptr; list = list->next) translate_object(list, dx, dy, dz);
}

void rotate_object_list(object* list, const matrix* rotation) {
    for (; list != nullptr; list = list->next) rotate_object(list, rotation);
}

void scale_object_list(object* list, double sx, double sy, double sz) {
    for (; list != nullptr; list = list->next) scale_object(list, sx, sy, sz);
}

// A composite hands the speed down to its children and keeps none itself; any other kind, a CSG
// object included, adds it to its own: (1, 0, 0) plus (0, 2, 0) gives (1, 2, 0).
void add_speed(object* o, vector v) {
    if (o->type == T_COMPOSITE)
        add_speed_list(composite_children(o), v);
    else
        set_speed(o, vec_add(o->speed(), v));
}

void add_speed_list(object* list, vector v) {
    for (; list != nullptr; list = list->next) add_speed(list, v);
}

// The clips become separate copies because both lists are moved and freed independently; a shared
// list would be moved twice and freed twice. Without bounds, existing clips stay.
void copy_bounds_to_clips(object* o) {
    if (o->bounded_by() == nullptr) return;
    // The replaced clipping list is no longer reachable; release it.
    object_extras* e = o->extras();
    free_object_list(e->clipped_by);
    e->clipped_by = nullptr;
    copy_list(&e->clipped_by, e->bounded_by);
}

// Bounds go first because their finished boxes trim this object's box below. Run it once per
// object: a second run would widen the box and raise the counts again. Motion, bounds or clips
// given to a plain object afterwards are missed by the short test, as full_test is already 0.
void precompute_object(object* o) {
    precompute_object_list(o->bounded_by());
    precompute_object_list(o->clipped_by());
    o->methods->precompute(o);
    if (o->texture != nullptr) prepare_texture(o->texture);
    // A light, never hit, takes the long way too: the child-by-child search's branch for it
    // skips the test (objects/composite.h).
    o->full_test = o->bounded_by() != nullptr || o->clipped_by() != nullptr ||
                   is_motion(o->speed()) || o->type == T_LIGHT;
    if (o->bounded_by() != nullptr) scene.bounds_count++;
    if (o->clipped_by() != nullptr) scene.clips_count++;
    // Keeps the overlap of the object's box with each bound's: x from -5 to 5 under a bound from
    // -2 to 8 becomes -2 to 5. An empty box stays empty.
    for (object* b = o->bounded_by(); b != nullptr; b = b->next) {
        if (o->bbox_min.x < b->bbox_min.x) o->bbox_min.x = b->bbox_min.x;
        if (o->bbox_min.y < b->bbox_min.y) o->bbox_min.y = b->bbox_min.y;
        if (o->bbox_min.z < b->bbox_min.z) o->bbox_min.z = b->bbox_min.z;
        if (o->bbox_max.x > b->bbox_max.x) o->bbox_max.x = b->bbox_max.x;
        if (o->bbox_max.y > b->bbox_max.y) o->bbox_max.y = b->bbox_max.y;
        if (o->bbox_max.z > b->bbox_max.z) o->bbox_max.z = b->bbox_max.z;
    }
    o->bbox_max = vec_add(o->bbox_max, scene.bbox_margin);
    o->bbox_min = vec_sub(o->bbox_min, scene.bbox_margin);
    scene.object_count++;
}

void precompute_object_list(object* list) {
    for (; list != nullptr; list = list->next) precompute_object(list);
}

// Folds the change into the object's single transform; the first such call creates it, and the
// extras record if needed.
void transform_rotate(object* o, const matrix* rotation) {
    compose_rotate(transform_of(o), rotation);
}

void transform_translate(object* o, double dx, double dy, double dz) {
    compose_translate(transform_of(o), {dx, dy, dz});
}

void transform_scale(object* o, double sx, double sy, double sz) {
    compose_scale(transform_of(o), {sx, sy, sz});
}

}  // namespace zefra

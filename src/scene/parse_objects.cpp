// Object blocks, composites, bounding and clipping lists, and the sphere, plane and light-source
// statements; the item handling every shape statement shares.
#include "base/messages.h"
#include "objects/composite.h"
#include "objects/object.h"
#include "scene/parser.h"
#include "shading/lights.h"
#include "shading/texture.h"
#include "shapes/plane.h"
#include "shapes/sphere.h"

namespace zefra {

namespace {

// Completes the text of item_error when shape_items meets a token that it cannot use.
constexpr const char* SHAPE_ITEMS = "an item of the shape";

// The solids of a bounding or clipping list up to its closing brace, chained in the order
// written; the opening brace has been read.
object* solids_to_brace() {
    object* head = nullptr;
    // The test for '}' comes after a solid has been read, so an empty list is refused: a '}' as
    // the first token is no solid keyword and ends in item_error.
    do {
        if (!is_solid_keyword(token)) item_error("a solid");
        object* s = shape_statement();
        if (head == nullptr)
            head = s;
        else
            object_list_append(head, s);
    } while (token != '}');
    advance();
    return head;
}

// Items shared by object blocks and composites: bounds, clips, clips from bounds.
bool bound_or_clip_item(object* o) {
    if (token == K_BOUNDED_BY) {
        advance();
        open_block block(K_BOUNDED_BY);
        // The new list is read in full before the old one is freed and replaced.
        object* list = solids_to_brace();
        // A second list replaces the first, which is no longer used.
        free_object_list(o->bounded_by());
        set_bounded_by(o, list);
        return true;
    }
    if (token == K_CLIPPED_BY) {
        advance();
        // Tested before open_block, whose constructor reads the '{', so that a missing brace gets
        // the message below, which names 'clipped_by'.
        if (token == '{') {
            open_block block(K_CLIPPED_BY);
            // The form clipped_by { bounded_by } works on the bounds o has at this point, so the
            // call does not see a bounded_by written later in the block. No solids can follow the
            // keyword here, because '}' is expected at once.
            if (token == K_BOUNDED_BY) {
                advance();
                expect('}');
                copy_bounds_to_clips(o);
                return true;
            }
            object* head = solids_to_brace();
            free_object_list(o->clipped_by());
            set_clipped_by(o, head);
            return true;
        }
        parse_error("'{' after 'clipped_by'");
    }
    // Reached with nothing read, as parse_error does not return, so the caller can try its other
    // items on the same token.
    return false;
}

// Hands t over to o. The old texture is freed before the pointer changes, so t must not be the one
// o already holds.
void set_texture(object* o, texture* t) {
    // A texture given earlier in the same list is replaced and no longer used.
    free_texture(o->texture);
    o->texture = t;
}

}  // namespace

// Keep this list equal to the cases of shape_statement: object_block, composite_block and
// extrusion_statement test here first and then call it, and a keyword known only here would end in
// its parse error.
bool is_shape_keyword(int code) {
    switch (code) {
    case K_SPHERE:
    case K_PLANE:
    case K_LIGHT_SOURCE:
    case K_TORUS:
    case K_ALGEBRAIC:
    case K_UNION:
    case K_INTERSECTION:
    case K_BOX:
    case K_QUADRIC:
    case K_TRIANGLE:
    case K_SMOOTH_TRIANGLE:
    case K_POLYGON:
    case K_DISC:
    case K_SUPERQ:
    case K_EXTRUSION:
    case K_CYLINDER:
        return true;
    default:
        return false;
    }
}

// The shape keywords without light_source, triangle, smooth_triangle, polygon and disc. Bounding
// and clipping lists are checked against it, so a disc in bounded_by is reported as not being a
// solid.
bool is_solid_keyword(int code) {
    switch (code) {
    case K_SPHERE:
    case K_PLANE:
    case K_TORUS:
    case K_ALGEBRAIC:
    case K_UNION:
    case K_INTERSECTION:
    case K_BOX:
    case K_QUADRIC:
    case K_SUPERQ:
    case K_EXTRUSION:
    case K_CYLINDER:
        return true;
    default:
        return false;
    }
}

// Each kind accepted here must have an object as its declared value: object_block passes the
// declaration straight to copy_of_declared, which casts the value without a check.
bool is_shape_name(int code) {
    switch (code) {
    case QUADRIC_NAME:
    case SPHERE_NAME:
    case PLANE_NAME:
    case LIGHT_NAME:
    case BOX_NAME:
    case TRIANGLE_NAME:
    case SMOOTH_TRIANGLE_NAME:
    case INTERSECTION_NAME:
    case UNION_NAME:
    case TORUS_NAME:
    case ALGEBRAIC_NAME:
    case SUPERQ_NAME:
    case OBJECT_NAME:
    case COMPOSITE_NAME:
        return true;
    default:
        return false;
    }
}

// The kind under which the result of a statement is declared, matching what that statement gives
// to copy_if_named. Extrusion and cylinder share EXTRUSION_NAME, so a declared cylinder can also
// start an extrusion block, and the other way round.
int16_t name_kind_of_statement(int keyword) {
    switch (keyword) {
    case K_SPHERE:
        return SPHERE_NAME;
    case K_PLANE:
        return PLANE_NAME;
    case K_LIGHT_SOURCE:
        return LIGHT_NAME;
    case K_QUADRIC:
        return QUADRIC_NAME;
    case K_BOX:
        return BOX_NAME;
    case K_TRIANGLE:
        return TRIANGLE_NAME;
    case K_SMOOTH_TRIANGLE:
        return SMOOTH_TRIANGLE_NAME;
    case K_TORUS:
        return TORUS_NAME;
    case K_POLYGON:
        return POLYGON_NAME;
    case K_DISC:
        return DISC_NAME;
    case K_SUPERQ:
        return SUPERQ_NAME;
    case K_EXTRUSION:
    case K_CYLINDER:
        return EXTRUSION_NAME;
    case K_ALGEBRAIC:
        return ALGEBRAIC_NAME;
    case K_UNION:
        return UNION_NAME;
    case K_INTERSECTION:
        return INTERSECTION_NAME;
    case K_COMPOSITE:
        return COMPOSITE_NAME;
    case K_OBJECT:
        return OBJECT_NAME;
    default:
        parse_error("a shape");
    }
}

// Dispatches on the look-ahead without reading it, because each statement expects its own keyword.
// Shapes inside shapes, such as the cross-section of an extrusion, come back through here, so the
// guard counts their depth.
object* shape_statement() {
    nesting guard;
    switch (token) {
    case K_SPHERE:
        return sphere_statement();
    case K_PLANE:
        return plane_statement();
    case K_LIGHT_SOURCE:
        return light_source_statement();
    case K_TORUS:
        return torus_statement();
    case K_ALGEBRAIC:
        return algebraic_statement();
    case K_UNION:
        return union_statement();
    case K_INTERSECTION:
        return intersection_statement();
    case K_BOX:
        return box_statement();
    case K_QUADRIC:
        return quadric_statement();
    case K_TRIANGLE:
        return triangle_statement();
    case K_SMOOTH_TRIANGLE:
        return smooth_triangle_statement();
    case K_POLYGON:
        return polygon_statement();
    case K_DISC:
        return disc_statement();
    case K_SUPERQ:
        return superq_statement();
    case K_EXTRUSION:
        return extrusion_statement();
    case K_CYLINDER:
        return cylinder_statement();
    default:
        parse_error("a shape");
    }
}

object* copy_if_named(int name_kind) {
    if (token != name_kind) return nullptr;
    // The declaration is taken from token_value before advance(), which may overwrite it with the
    // value of the next token.
    object* o = copy_of_declared(token_value.name);
    advance();
    return o;
}

// Reads items until '}' and then the brace itself. Transformations are tried first, then texture
// and inverse, then the statement's own items through extra. Each of these returns false without
// reading anything when the token is not its own, which lets the next one try. The end of the
// input matches none of them and so ends in item_error instead of looping.
void shape_items(object* o, bool solid, bool (*extra)(object*)) {
    while (token != '}') {
        if (transform_item(o)) continue;
        // For a shape that is not solid, "inverse" skips this test and is left to extra, or to the
        // error below.
        if ((token == K_TEXTURE || (solid && token == K_INVERSE)) && inverse_or_texture_item(o))
            continue;
        if (extra == nullptr || !extra(o)) item_error(SHAPE_ITEMS);
    }
    advance();
}

// The caller must have checked the kind of d, since the cast trusts that the value is an object.
// Items read afterwards are applied to the new object returned here.
object* copy_of_declared(const declaration* d) {
    object* o = new_object();
    copy_object(o, static_cast<object*>(d->value));
    return o;
}

// Each transformation is applied as soon as it is read, so the written order counts: translate
// <1,0,0> followed by scale <2,2,2> makes the two calls in that order.
bool transform_item(object* o) {
    switch (token) {
    case K_TRANSLATE: {
        advance();
        const vector v = vector_expr();
        translate_object(o, v.x, v.y, v.z);
        return true;
    }
    case K_ROTATE: {
        advance();
        const matrix m = rotation_from(vector_expr());
        rotate_object(o, &m);
        return true;
    }
    case K_SCALE: {
        advance();
        const vector v = vector_expr();
        scale_object(o, v.x, v.y, v.z);
        return true;
    }
    default:
        return false;
    }
}

bool inverse_or_texture_item(object* o) {
    if (token == K_INVERSE) {
        advance();
        // Toggles the flag, so a second "inverse" undoes the first: 0 becomes 1, then 0 again.
        o->inverse ^= 1;
        return true;
    }
    if (token == K_TEXTURE) {
        set_texture(o, texture_block());
        return true;
    }
    return false;
}

// Wraps one shape, written out or copied from a declared name, and applies the block's items to
// that same object; no wrapper object is made. "inverse" is not among the items here and is
// refused.
object* object_block() {
    nesting guard;
    expect(K_OBJECT);
    open_block block(K_OBJECT);
    object* o;
    if (is_shape_name(token)) {
        o = copy_of_declared(token_value.name);
        advance();
    } else if (is_shape_keyword(token)) {
        o = shape_statement();
    } else {
        parse_error("a shape or a declared object's name");
    }
    while (token != '}') {
        if (transform_item(o) || bound_or_clip_item(o)) continue;
        if (token == K_TEXTURE) {
            set_texture(o, texture_block());
        } else if (token == K_SPEED) {
            advance();
            // Speeds add up: <1,0,0> and then <0,2,0> give <1,2,0>.
            set_speed(o, vec_add(o->speed(), vector_expr()));
        } else {
            item_error("an object item");
        }
    }
    advance();
    return o;
}

// Starts from a copy of a declared composite or from a new one, then adds members and applies
// items in the order written. Nested composites recurse directly, not through shape_statement,
// hence the guard of its own.
object* composite_block() {
    nesting guard;
    expect(K_COMPOSITE);
    open_block block(K_COMPOSITE);
    object* c;
    if (token == COMPOSITE_NAME) {
        c = copy_of_declared(token_value.name);
        advance();
    } else {
        c = new_composite();
    }
    while (token != '}') {
        if (transform_item(c) || bound_or_clip_item(c)) continue;
        if (token == K_COMPOSITE) {
            composite_add(c, composite_block());
        } else if (token == K_OBJECT) {
            composite_add(c, object_block());
        } else if (is_shape_keyword(token)) {
            composite_add(c, shape_statement());
        } else if (token == K_TEXTURE) {
            set_texture(c, texture_block());
        } else if (token == K_SPEED) {
            advance();
            // The speed goes to the children added so far; a member written after this item is not
            // in the list passed here.
            add_speed_list(composite_children(c), vector_expr());
        } else {
            item_error("an object or a composite item");
        }
    }
    advance();
    return c;
}

object* sphere_statement() {
    expect(K_SPHERE);
    open_block block(K_SPHERE);
    object* o = copy_if_named(SPHERE_NAME);
    if (o == nullptr) {
        // The values are read before new_sphere is called, so a syntax error in them comes before
        // the object exists. The other statements below keep the same order.
        const vector centre = vector_expr();
        expect(',');
        const double radius = float_expr();
        o = new_sphere();
        sphere_of(o)->centre = centre;
        // A negative radius is stored as its absolute value: -2 becomes 2.
        sphere_of(o)->radius = radius < 0 ? -radius : radius;
    }
    shape_items(o, true);
    return o;
}

object* plane_statement() {
    expect(K_PLANE);
    open_block block(K_PLANE);
    object* o = copy_if_named(PLANE_NAME);
    if (o == nullptr) {
        const vector normal = vector_expr();
        expect(',');
        const double offset = float_expr();
        o = new_plane();
        plane_of(o)->plane_normal = normal;
        plane_of(o)->distance = offset;
    }
    shape_items(o, true);
    return o;
}

object* light_source_statement() {
    expect(K_LIGHT_SOURCE);
    open_block block(K_LIGHT_SOURCE);
    object* o;
    if (token == LIGHT_NAME) {
        o = copy_of_declared(token_value.name);
        advance();
    } else {
        const vector location = vector_expr();
        const color c = colour_expr();
        o = new_light_object();
        light* l = static_cast<light*>(o->data);
        l->location = location;
        l->color = c;
    }
    // Fetched from o again because o may be a copy of a declared light, for which the branch above
    // set no pointer.
    light* l = static_cast<light*>(o->data);
    // A loop of its own instead of shape_items, so texture and inverse are refused in a light
    // source.
    while (token != '}') {
        if (transform_item(o)) continue;
        switch (token) {
        case K_RADIUS:
            advance();
            l->radius = float_expr();
            break;
        case K_ATTENUATION:
            advance();
            l->attenuation = float_expr();
            break;
        case K_SPOTLIGHT: {
            advance();
            // Both parts of a spotlight are required, in this order: point_at with its vector,
            // then tightness with its number.
            expect(K_POINT_AT);
            const vector p = vector_expr();
            expect(K_TIGHTNESS);
            light_point_at(l, p, float_expr());
            break;
        }
        default:
            item_error("a light_source item ('radius', 'attenuation', 'spotlight' or a "
                       "transformation)");
        }
    }
    advance();
    return o;
}

}  // namespace zefra

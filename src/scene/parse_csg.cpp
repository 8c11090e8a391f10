// The "union" and "intersection" statements and the "box", "quadric", "triangle" and
// "smooth_triangle" shape statements.
#include "objects/csg.h"
#include "objects/object.h"
#include "scene/parser.h"
#include "shapes/box.h"
#include "shapes/quadric.h"
#include "shapes/triangle.h"

namespace zefra {

namespace {

// Reads the solids and triangles whose bodies are a few vectors, and the unions and intersections
// that combine solids. Each statement opens its block, then either copies a declared shape of its
// own kind or reads the defining values and makes a new one, and finally reads the items up to the
// closing brace. The values are read before the shape is made. An item reader such as closed_item
// returns false with the look-ahead untouched when the token is not its own, so that another
// reader can try it.
bool closed_item(object* o) {
    if (token != K_CLOSED) return false;
    advance();
    quadric_of(o)->closed = 1;
    return true;
}

// A union or an intersection: the first item is a solid or a name of the same kind; then any
// number of solids and of items. A transformation moves only the members present so far.
object* csg_statement(int keyword, int name_kind, object* (*make)()) {
    expect(keyword);
    open_block block(keyword);
    object* c = copy_if_named(name_kind);
    if (c == nullptr) {
        // An empty block fails here, so a union or an intersection has at least one member when
        // its items are read.
        if (!is_solid_keyword(token)) parse_error("a solid or a declared name of the same kind");
        c = make();
        csg_add_member(c, shape_statement());
    }
    while (token != '}') {
        if (is_solid_keyword(token)) {
            csg_add_member(c, shape_statement());
            continue;
        }
        // transform_item is tried first, and the second reader runs only if it declined. A token
        // that neither takes is reported with the list of what may stand here.
        if (transform_item(c) || inverse_or_texture_item(c)) continue;
        item_error("a solid or an item of the shape");
    }
    advance();
    return c;
}

}  // namespace

object* union_statement() { return csg_statement(K_UNION, UNION_NAME, new_union); }

object* intersection_statement() {
    return csg_statement(K_INTERSECTION, INTERSECTION_NAME, new_intersection);
}

object* box_statement() {
    expect(K_BOX);
    open_block block(K_BOX);
    object* o = copy_if_named(BOX_NAME);
    if (o == nullptr) {
        const vector c1 = vector_expr();
        expect(',');
        const vector c2 = vector_expr();
        o = new_box();
        box_of(o)->corner1 = c1;
        box_of(o)->corner2 = c2;
    }
    shape_items(o, true);
    return o;
}

object* quadric_statement() {
    expect(K_QUADRIC);
    open_block block(K_QUADRIC);
    object* o = copy_if_named(QUADRIC_NAME);
    if (o == nullptr) {
        const vector squares = vector_expr();
        expect(',');
        const vector mixed = vector_expr();
        expect(',');
        const vector linear = vector_expr();
        expect(',');
        const double constant = float_expr();
        o = new_quadric();
        double* c = quadric_of(o)->coeff;
        // The ten numbers are stored in the order they are written: `<1,2,3>, <4,5,6>, <7,8,9>,
        // 10` fills coeff[0] to coeff[9] with 1 to 10.
        c[0] = squares.x;
        c[1] = squares.y;
        c[2] = squares.z;
        c[3] = mixed.x;
        c[4] = mixed.y;
        c[5] = mixed.z;
        c[6] = linear.x;
        c[7] = linear.y;
        c[8] = linear.z;
        c[9] = constant;
    }
    shape_items(o, true, closed_item);
    return o;
}

object* triangle_statement() {
    expect(K_TRIANGLE);
    open_block block(K_TRIANGLE);
    object* o = copy_if_named(TRIANGLE_NAME);
    if (o == nullptr) {
        vector p[3];
        // Three plain literals are read in one scan; otherwise nothing has been consumed and the
        // loop reads each corner as a full expression.
        if (!plain_vector_list(p, 3)) {
            for (int i = 0; i < 3; i++) {
                if (i > 0) expect(',');
                p[i] = vector_expr();
            }
        }
        o = new_triangle();
        triangle_of(o)->set_corners(p);
    }
    shape_items(o, false);
    return o;
}

object* smooth_triangle_statement() {
    expect(K_SMOOTH_TRIANGLE);
    open_block block(K_SMOOTH_TRIANGLE);
    object* o = copy_if_named(SMOOTH_TRIANGLE_NAME);
    if (o == nullptr) {
        vector v[6];  // each corner, then its normal
        if (!plain_vector_list(v, 6)) {
            for (int i = 0; i < 6; i++) {
                if (i > 0) expect(',');
                v[i] = vector_expr();
            }
        }
        o = new_smooth_triangle();
        // The file alternates corner and normal, so the even places are the corners and the odd
        // ones the normals: v[2] is the second corner and v[3] its normal.
        const vector p[3] = {v[0], v[2], v[4]}, n[3] = {v[1], v[3], v[5]};
        triangle_of(o)->set_vertices(p, n);
    }
    shape_items(o, false);
    return o;
}

}  // namespace zefra

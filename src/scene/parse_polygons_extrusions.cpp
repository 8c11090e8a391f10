// The polygon, disc, superquadric, extrusion and cylinder statements.
#include "base/messages.h"
#include "objects/object.h"
#include "scene/parser.h"
#include "shapes/discs.h"
#include "shapes/extrusion.h"
#include "shapes/polygon.h"
#include "shapes/superquadric.h"

namespace zefra {

namespace {

// "open" f: bit value 1 of f keeps the bottom cap, bit value 2 the top cap.
bool open_item(object* o) {
    // Nothing is read when the token is something else, so shape_items can report it.
    if (token != K_OPEN) return false;
    advance();
    const int32_t n = to_int32(float_expr(), "open");
    // The caps are stored as masked bits: "open 3" gives cap_bottom 1 and cap_top 2, "open 2"
    // gives 0 and 2. Test cap_top for non-zero, not for 1.
    extrusion_of(o)->cap_bottom = static_cast<uint8_t>(n & 1);
    extrusion_of(o)->cap_top = static_cast<uint8_t>(n & 2);
    return true;
}

}  // namespace

object* polygon_statement() {
    expect(K_POLYGON);
    open_block block(K_POLYGON);
    object* o = copy_if_named(POLYGON_NAME);
    if (o == nullptr) {
        o = new_polygon();
        polygon_add_vertex(o, vector_expr());
        // Vertices go on as long as a comma follows. After a declared name this loop is not
        // entered, so a comma there is refused by shape_items.
        while (token == ',') {
            advance();
            polygon_add_vertex(o, vector_expr());
        }
    }
    // Polygons and discs are not solids, so false keeps "inverse" out.
    shape_items(o, false);
    return o;
}

object* disc_statement() {
    expect(K_DISC);
    open_block block(K_DISC);
    object* o = copy_if_named(DISC_NAME);
    if (o == nullptr) {
        const vector centre = vector_expr();
        expect(',');
        const vector normal = vector_expr();
        expect(',');
        const double outer = float_expr();
        o = new_disc();
        disc_data* d = disc_of(o);
        d->centre = centre;
        d->disc_normal = normal;
        d->outer_radius = outer;
        // The inner radius is optional; without a second comma the disc keeps the value new_disc
        // gave it.
        if (token == ',') {
            advance();
            d->inner_radius = float_expr();
        }
    }
    shape_items(o, false);
    return o;
}

object* superq_statement() {
    expect(K_SUPERQ);
    open_block block(K_SUPERQ);
    object* o = copy_if_named(SUPERQ_NAME);
    if (o == nullptr) {
        const vector exponents = vector_expr();
        o = new_superq();
        superq_of(o)->exponents = exponents;
    }
    shape_items(o, true);
    return o;
}

object* extrusion_statement() {
    expect(K_EXTRUSION);
    open_block block(K_EXTRUSION);
    object* o = copy_if_named(EXTRUSION_NAME);
    if (o == nullptr) {
        const double height = float_expr();
        // Checked here so that the message names the cross-section, where shape_statement would
        // just ask for a shape.
        if (!is_shape_keyword(token)) parse_error("the shape of the cross-section");
        object* section = shape_statement();
        // The section is checked before the extrusion is made and linked to it.
        check_cross_section(section);
        o = new_extrusion();
        extrusion_of(o)->height = height;
        extrusion_of(o)->cross_section = section;
        // The link back from the section to its extrusion; set it wherever a section is attached.
        section->parent = o;
    }
    shape_items(o, true, open_item);
    return o;
}

object* cylinder_statement() {
    expect(K_CYLINDER);
    open_block block(K_CYLINDER);
    object* o = copy_if_named(EXTRUSION_NAME);
    if (o == nullptr) {
        const vector v1 = vector_expr();
        expect(',');
        const vector v2 = vector_expr();
        expect(',');
        const double radius = float_expr();
        o = new_cylinder(v1, v2, radius);
    }
    // No extra items are passed, so "open" is refused in a cylinder block, even one that starts
    // from a declared extrusion.
    shape_items(o, true);
    return o;
}

}  // namespace zefra

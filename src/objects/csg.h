// CSG unions and intersections: solids combined by counting the members that enclose each
// point along a ray.
#pragma once

#include "objects/object.h"

namespace zefra {

extern object_methods union_methods;
extern object_methods intersection_methods;

object* new_union();
object* new_intersection();
// Puts the member at the front of the member list (members are held in reverse order of
// addition) and makes the CSG object its parent.
void csg_add_member(object* csg, object* member);
inline object* csg_members(object* csg) { return static_cast<object*>(csg->data); }

}  // namespace zefra

// The contract every kind's table keeps, run over every kind.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "objects/object.h"
#include "support/fatal.h"
#include "world/scene.h"

using namespace zefra;

namespace {

const std::set<std::string> non_primitive = {"union", "intersection", "composite", "extrusion"};
const std::set<std::string> names = {"sphere", "quadric", "plane", "lightsource", "box",
                                     "torus", "union", "intersection", "composite",
                                     "algebraic", "superquadric", "polygon", "extrusion",
                                     "triangle", "disc"};

}  // namespace

TEST(KindContract, EveryKindBuildsCopiesCountsAndFrees) {
    ASSERT_GT(kind_count(), 0);
    std::set<int> types;
    for (int i = 0; i < kind_count(); i++) {
        const object_kind& k = all_kinds()[i];
        SCOPED_TRACE(k.methods->name);
        EXPECT_TRUE(names.count(k.methods->name)) << "unknown kind name";
        zefra_test::fresh_state();
        object* o = k.make();
        EXPECT_EQ(o->methods, k.methods);
        EXPECT_NE(o->type, T_NONE);
        EXPECT_TRUE(types.insert(o->type).second || std::string(k.methods->name) == "triangle")
            << "two kinds share a type tag";
        EXPECT_EQ(k.methods->tests, 0);
        EXPECT_EQ(k.methods->count, 0);

        // Every slot is filled (a missing slot would be a null call).
        const object_methods& m = *k.methods;
        EXPECT_TRUE(m.intersect && m.normal && m.copy && m.inside && m.rotate && m.translate &&
                    m.scale && m.free && m.print && m.precompute);

        o->methods->print(o);  // does nothing

        // A deep copy has the same kind and survives the original.
        object* c = new_object();
        copy_object(c, o);
        EXPECT_EQ(c->type, o->type);
        EXPECT_EQ(c->methods, o->methods);
        // A CSG object without members has no data (its data is its first member).
        if (o->data != nullptr) {
            EXPECT_NE(c->data, o->data);
        }

        // Placement operations accept the identity-like moves.
        translate_object(c, 0, 0, 0);
        matrix r;
        rotation_matrix_deg(&r, 0, 0, 0);
        rotate_object(c, &r);
        scale_object(c, 1, 1, 1);

        // Preparing counts the object once, as a primitive or a non-primitive.
        const int32_t primitives = scene.primitives, others = scene.non_primitives;
        precompute_object(c);
        EXPECT_EQ(k.methods->count, 1);
        EXPECT_EQ(scene.object_count, 1);
        if (non_primitive.count(k.methods->name))
            EXPECT_EQ(scene.non_primitives, others + 1);
        else
            EXPECT_EQ(scene.primitives, primitives + 1);

        free_object(o);
        free_object(c);
    }
}

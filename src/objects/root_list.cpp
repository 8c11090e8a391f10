#include "objects/root_list.h"

#include "accel/flat_tree.h"
#include "objects/composite.h"
#include "shading/lights.h"
#include "shapes/plane.h"
#include "shapes/sphere.h"

namespace zefra {

root_list listed_root;

namespace {

// A root with a tree keeps it beyond this many children: the tree then tests fewer.
constexpr int LIST_BEFORE_TREE = 8;

// The child's record, or false for a child the list cannot take. A light is counted as tested
// and never tested, as the child-by-child search does with one without a bound, clip or motion.
bool record_of(object* c, listed_child* out) {
    if (c->type == T_LIGHT && c->methods == &light_methods) {
        if (c->full_test && c->extras_place != 0) return false;
        *out = {{0, 0, 0}, 0, c, LISTED_LIGHT, c->inverse};
        return true;
    }
    if (c->full_test) return false;
    if (c->type == T_SPHERE && c->methods == &sphere_methods && c->transform() == nullptr) {
        const sphere_data* s = sphere_of(c);
        *out = {{s->centre.x, s->centre.y, s->centre.z}, s->radius_sq, c, LISTED_SPHERE,
                c->inverse};
        return true;
    }
    if (c->type == T_PLANE && c->methods == &plane_methods) {
        const plane_data* p = plane_of(c);
        *out = {{p->plane_normal.x, p->plane_normal.y, p->plane_normal.z}, p->distance, c,
                LISTED_PLANE, c->inverse};
        return true;
    }
    return false;
}

bool list_children(object* root, std::vector<listed_child>* out) {
    if (root == nullptr || root->type != T_COMPOSITE || root->full_test ||
        root->methods != &composite_methods)
        return false;
    const composite_data* d = static_cast<const composite_data*>(root->data);
    if (d->tree == nullptr && d->search != search_children) return false;
    out->clear();
    for (object* c = d->children; c != nullptr; c = c->next) {
        listed_child e;
        if (!record_of(c, &e)) return false;
        out->push_back(e);
    }
    return d->tree == nullptr || out->size() <= LIST_BEFORE_TREE;
}

}  // namespace

bool can_list(object* root) {
    std::vector<listed_child> children;
    return list_children(root, &children);
}

bool prepare_root_list(object* root) {
    listed_root.root = nullptr;
    if (!list_children(root, &listed_root.children)) {
        listed_root.children.clear();
        return false;
    }
    listed_root.root = root;
    return true;
}

void release_root_list() {
    listed_root.root = nullptr;
    listed_root.children.clear();
}

}  // namespace zefra

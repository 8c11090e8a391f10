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

// The child's record; false for a light (listed by its place alone) and for a child the list
// cannot take (*listable false). A light is counted as tested and never tested, as the
// child-by-child search does with one without a bound, clip or motion.
bool record_of(object* c, uint32_t place, listed_child* out, bool* listable) {
    *listable = true;
    if (c->type == T_LIGHT && c->methods == &light_methods) {
        *listable = !(c->full_test && c->extras_place != 0);
        return false;
    }
    *listable = false;
    if (c->full_test) return false;
    if (c->type == T_SPHERE && c->methods == &sphere_methods && c->transform() == nullptr) {
        const sphere_data* s = sphere_of(c);
        *out = {{s->centre.x, s->centre.y, s->centre.z}, s->radius_sq, c, LISTED_SPHERE,
                c->inverse, place};
        *listable = true;
        return true;
    }
    if (c->type == T_PLANE && c->methods == &plane_methods) {
        const plane_data* p = plane_of(c);
        *out = {{p->plane_normal.x, p->plane_normal.y, p->plane_normal.z}, p->distance, c,
                LISTED_PLANE, c->inverse, place};
        *listable = true;
        return true;
    }
    return false;
}

bool list_children(object* root, root_list* out) {
    if (root == nullptr || root->type != T_COMPOSITE || root->full_test ||
        root->methods != &composite_methods)
        return false;
    const composite_data* d = static_cast<const composite_data*>(root->data);
    if (d->tree == nullptr && d->search != search_children) return false;
    out->children.clear();
    out->count = 0;
    for (object* c = d->children; c != nullptr; c = c->next) {
        listed_child e;
        bool listable;
        const uint32_t place = static_cast<uint32_t>(++out->count);
        if (record_of(c, place, &e, &listable)) out->children.push_back(e);
        if (!listable) return false;
    }
    return d->tree == nullptr || out->count <= LIST_BEFORE_TREE;
}

}  // namespace

bool can_list(object* root) {
    root_list l;
    return list_children(root, &l);
}

bool prepare_root_list(object* root) {
    release_root_list();
    if (!list_children(root, &listed_root)) {
        release_root_list();
        return false;
    }
    listed_root.root = root;
    return true;
}

void release_root_list() {
    // The records' storage goes too: in-process reruns (the fuzz harnesses) free what a run left.
    listed_root.root = nullptr;
    std::vector<listed_child>().swap(listed_root.children);
    listed_root.count = 0;
}

}  // namespace zefra

// Flat and smooth triangles: surfaces (not solids) in world coordinates, tested with
// precomputed barycentric weight vectors.
#pragma once

#include "objects/object.h"

namespace zefra {

// The corners P0, P1, P2 of every triangle and a smooth triangle's vertex normals N0, N1, N2 are
// kept in one store of vectors for the scene. A flat triangle's corner is one vector of the
// store; a smooth triangle's vertex is two, its corner and then its normal in the next place.
// Each distinct corner, and each distinct corner with its normal (bit for bit), is stored
// once: the triangles of a mesh around a vertex share it. A record holds the places of its
// three corners; stored vectors never change, so a triangle moved or copied takes the places
// of its new ones.
using vector_slot = uint32_t;
// The places of three corners (a flat triangle's), stored if they are not yet.
void store_vectors(const vector v[3], vector_slot places[3]);
// The places of three corners each followed by its normal (a smooth triangle's vertices),
// stored if they are not yet.
void store_vertices(const vector p[3], const vector n[3], vector_slot places[3]);
// Stops finding vectors again for the rest of the scene (once it is read): the store's index
// goes, the vectors stay. Vectors stored later are stored anew.
void forget_vector_index();
// Gives the whole store back, forgetting every vector (after a fatal error caught in-process,
// whose records went with the record blocks).
void release_stored_vectors();

// The store's vectors lie in chunks that never move, found by a place's high bits.
constexpr int VECTOR_CHUNK_BITS = 14;
constexpr uint32_t VECTOR_CHUNK = 1u << VECTOR_CHUNK_BITS;
extern vector* vector_chunks[(1ull << 32) / VECTOR_CHUNK];
// The vector stored at a place.
inline const vector& stored_vector(vector_slot slot) {
    return vector_chunks[slot >> VECTOR_CHUNK_BITS][slot & (VECTOR_CHUNK - 1)];
}

struct triangle_data {
    static constexpr bool in_blocks = true;
    vector tri_normal;    // unit normal of the plane (zero for a degenerate triangle)
    char dominant_axis;   // 'x', 'y' or 'z', the largest normal component; ' ' until precompute
    bool smooth;          // each corner's normal follows it in the store
    vector_slot corners[3];  // the places of P0, P1, P2
    // The dual vectors giving the weights of P0 and P1 lie in the plane of the two axes other
    // than the dominant one (their component on it is +0): those two components, in axis order.
    double weight0[2];
    double weight1[2];

    // tri_normal . p for the points p of the plane, as precompute found it sound (of a
    // degenerate triangle, whose zero normal rejects every ray first, it is not used).
    // Computed at each test: a double less in every record. Inlined into the searches' loops,
    // which the compiler otherwise leaves calling it.
    [[gnu::always_inline]] double distance() const { return vec_dot(tri_normal, corner(2)); }

    // Corner i (0, 1 or 2).
    const vector& corner(int i) const { return stored_vector(corners[i]); }
    // The three corners, copied.
    void corners_into(vector p[3]) const {
        for (int i = 0; i < 3; i++) p[i] = corner(i);
    }
    // A smooth triangle's vertex normal i (0, 1 or 2).
    const vector& vertex_normal(int i) const { return stored_vector(corners[i] + 1); }
    // Sets the three corners (a smooth triangle's keep their normals).
    void set_corners(const vector p[3]) {
        if (!smooth) {
            store_vectors(p, corners);
            return;
        }
        vector n[3];
        for (int i = 0; i < 3; i++) n[i] = vertex_normal(i);
        store_vertices(p, n, corners);
    }
    // Sets a smooth triangle's three vertex normals.
    void set_vertex_normals(const vector n[3]) {
        vector p[3];
        corners_into(p);
        store_vertices(p, n, corners);
    }
    // Sets a smooth triangle's corners and their normals.
    void set_vertices(const vector p[3], const vector n[3]) { store_vertices(p, n, corners); }

    // The dual vectors whole.
    vector weight0_vector() const { return spread(weight0); }
    vector weight1_vector() const { return spread(weight1); }
    vector spread(const double w[2]) const {
        switch (dominant_axis) {
        case 'x':
            return {0, w[0], w[1]};
        case 'y':
            return {w[0], 0, w[1]};
        default:
            return {w[0], w[1], 0};
        }
    }
};

extern object_methods triangle_methods;

// Weights of a hit point closer to an edge than this (in units of the triangle's size) leave
// the decision to triangle_ray_inside: well above the rounding of the weights, far below any
// visible part of a triangle.
constexpr double TRIANGLE_EDGE_BAND = 1e-9;

// What the weights w0, w1 of the hit point (of P0 and P1) say: 1 inside, 0 outside, -1 near an
// edge, where their rounding differs between the triangles that share it and a ray through the
// edge could miss both. A value that is not a number is outside.
inline int triangle_weights_verdict(double w0, double w1) {
    if (!(w0 >= -TRIANGLE_EDGE_BAND) || !(w1 >= -TRIANGLE_EDGE_BAND)) return 0;
    const double sum = w0 + w1;
    if (!(sum <= 1 + TRIANGLE_EDGE_BAND)) return 0;
    if (w0 >= TRIANGLE_EDGE_BAND && w1 >= TRIANGLE_EDGE_BAND && sum <= 1 - TRIANGLE_EDGE_BAND)
        return 1;
    return -1;
}

// The exact test for rays near an edge: whether the ray passes inside the triangle of the three
// corners. Rays through an edge or a corner shared by triangles meet exactly one of them: a ray
// exactly on an edge belongs to the triangle on the side a tie rule picks by the edge's
// direction alone. Every test of a triangle kind decides near-edge hits with it.
bool triangle_ray_inside(const vector vertices[3], const vector& origin, const vector& direction);

object* new_triangle();
object* new_smooth_triangle();
inline triangle_data* triangle_of(object* o) { return static_cast<triangle_data*>(o->data); }

}  // namespace zefra

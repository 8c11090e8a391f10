/*
 * Supplies the geometry and random-number primitives: matrix builders, point, direction and normal
 * transforms, two inverses, and the state behind the table-driven random sequence. The movement
 * builders start from identity_matrix and fill in the few entries that differ, and products go
 * through multiply_matrix, which lets callers update a matrix in place. The compose functions
 * combine the two to append the inverse of a movement to a world-to-object matrix. The random
 * state is per thread, so seeding or restoring it affects the calling thread alone.
 */
#include "math/raymath.h"

#include <cmath>

#include "base/messages.h"

namespace zefra {

// Tests the sum of the magnitudes, not each component: three components of 4e-11 add up to 1.2e-10
// and do not count as zero.
bool is_zero_vector(double x, double y, double z) {
    return std::fabs(x) + std::fabs(y) + std::fabs(z) < EPSILON;
}

double safe_atan2(double y, double x) {
    if (x == 0) return y <= 0 ? -PI / 2 : PI / 2;
    return std::atan2(y, x);
}

// The two limits are tested independently, without an else, so the first point put into an
// inverted box sets both min and max.
void extend_bounds(vector* min, vector* max, double x, double y, double z) {
    if (min->x > x) min->x = x;
    if (max->x < x) max->x = x;
    if (min->y > y) min->y = y;
    if (max->y < y) max->y = y;
    if (min->z > z) min->z = z;
    if (max->z < z) max->z = z;
}

vector* copy_vector(vector* dst, const vector* src) {
    ZEFRA_ASSERT(dst != nullptr && src != nullptr);
    *dst = *src;
    return dst;
}

vector* new_vector() { return allocate<vector>("vector"); }

double* new_float() { return allocate<double>("float"); }

void identity_matrix(matrix* m) {
    zero_matrix(m);
    for (int i = 0; i < 4; i++) m->m[i][i] = 1.0;
}

void zero_matrix(matrix* m) {
    for (auto& row : m->m)
        for (double& e : row) e = 0.0;
}

void copy_matrix(matrix* dst, const matrix* src) { *dst = *src; }

void transpose_matrix(matrix* dst, const matrix* src) {
    // In place, an element would be overwritten before its mirror position had read it.
    ZEFRA_ASSERT(dst != src);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) dst->m[i][j] = src->m[j][i];
}

void multiply_matrix(matrix* dst, const matrix* a, const matrix* b) {
    // The local result lets dst be a or b, which rotation_matrix and the compose functions rely
    // on.
    matrix t;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            double s = 0.0;
            for (int k = 0; k < 4; k++) s += a->m[i][k] * b->m[k][j];
            t.m[i][j] = s;
        }
    *dst = t;
}

vector* transform_point(vector* out, const matrix* m, const vector* p) {
    // The copy lets out and p be the same vector, as transform_point_in_place needs; otherwise the
    // new x would feed into y and z.
    const vector v = *p;
    out->x = m->m[0][0] * v.x + m->m[0][1] * v.y + m->m[0][2] * v.z + m->m[0][3];
    out->y = m->m[1][0] * v.x + m->m[1][1] * v.y + m->m[1][2] * v.z + m->m[1][3];
    out->z = m->m[2][0] * v.x + m->m[2][1] * v.y + m->m[2][2] * v.z + m->m[2][3];
    return out;
}

vector* transform_direction(vector* out, const matrix* m, const vector* d) {
    const vector v = *d;
    out->x = m->m[0][0] * v.x + m->m[0][1] * v.y + m->m[0][2] * v.z;
    out->y = m->m[1][0] * v.x + m->m[1][1] * v.y + m->m[1][2] * v.z;
    out->z = m->m[2][0] * v.x + m->m[2][1] * v.y + m->m[2][2] * v.z;
    return out;
}

// Multiplies by the transpose of the 3x3 part, so a world-to-object matrix takes an object's
// normal to world space. For an object stretched by 2 in x, m[0][0] is 0.5 and (1, 1, 0) becomes
// (0.5, 1, 0); the result is not renormalized.
vector* transform_normal(vector* out, const matrix* m, const vector* n) {
    const vector v = *n;
    out->x = m->m[0][0] * v.x + m->m[1][0] * v.y + m->m[2][0] * v.z;
    out->y = m->m[0][1] * v.x + m->m[1][1] * v.y + m->m[2][1] * v.z;
    out->z = m->m[0][2] * v.x + m->m[1][2] * v.y + m->m[2][2] * v.z;
    return out;
}

vector* transform_point_in_place(vector* p, const matrix* m) { return transform_point(p, m, p); }

void rotate_x_matrix(matrix* m, double a) {
    identity_matrix(m);
    const double c = std::cos(a), s = std::sin(a);
    m->m[1][1] = c;
    m->m[1][2] = -s;
    m->m[2][1] = s;
    m->m[2][2] = c;
}

void rotate_y_matrix(matrix* m, double a) {
    identity_matrix(m);
    const double c = std::cos(a), s = std::sin(a);
    m->m[0][0] = c;
    m->m[0][2] = s;
    m->m[2][0] = -s;
    m->m[2][2] = c;
}

void rotate_z_matrix(matrix* m, double a) {
    identity_matrix(m);
    const double c = std::cos(a), s = std::sin(a);
    m->m[0][0] = c;
    m->m[0][1] = -s;
    m->m[1][0] = s;
    m->m[1][1] = c;
}

// The product is Rz * Ry * Rx, so a point turns about x first and z last. With ax and az a quarter
// turn and ay zero, (0, 1, 0) goes to (0, 0, 1) and stays there; the reverse order would give (-1,
// 0, 0).
void rotation_matrix(matrix* m, double ax, double ay, double az) {
    matrix rx, ry, rz;
    rotate_x_matrix(&rx, ax);
    rotate_y_matrix(&ry, ay);
    rotate_z_matrix(&rz, az);
    multiply_matrix(m, &rz, &ry);
    multiply_matrix(m, m, &rx);
}

void rotation_matrix_deg(matrix* m, double ax, double ay, double az) {
    rotation_matrix(m, deg_to_rad(ax), deg_to_rad(ay), deg_to_rad(az));
}

double deg_to_rad(double d) { return PI * d / 180.0; }

void scale_matrix(matrix* m, double sx, double sy, double sz) {
    identity_matrix(m);
    m->m[0][0] = sx;
    m->m[1][1] = sy;
    m->m[2][2] = sz;
}

void inverse_scale_matrix(matrix* m, double sx, double sy, double sz) {
    scale_matrix(m, 1.0 / sx, 1.0 / sy, 1.0 / sz);
}

void translate_matrix(matrix* m, double tx, double ty, double tz) {
    identity_matrix(m);
    m->m[0][3] = tx;
    m->m[1][3] = ty;
    m->m[2][3] = tz;
}

void inverse_translate_matrix(matrix* m, double tx, double ty, double tz) {
    translate_matrix(m, -tx, -ty, -tz);
}

// Needs the rows of the 3x3 part to be orthogonal and nonzero, because the transpose of the
// normalized rows serves as the inverse rotation; invert_affine has no such limit. For a first row
// (2, 0, 0 | 6) the scaled offset is 3, negated to -3, and the inverse row is (0.5, 0, 0 | -3).
void invert_transform(matrix* out, const matrix* m) {
    double len[3];
    matrix n;
    identity_matrix(&n);
    for (int i = 0; i < 3; i++) {
        len[i] = std::sqrt(m->m[i][0] * m->m[i][0] + m->m[i][1] * m->m[i][1] +
                           m->m[i][2] * m->m[i][2]);
        for (int j = 0; j < 3; j++) n.m[j][i] = m->m[i][j] / len[i];
    }
    matrix s, sm, a, ns;
    scale_matrix(&s, 1.0 / len[0], 1.0 / len[1], 1.0 / len[2]);
    multiply_matrix(&sm, &s, m);
    multiply_matrix(&a, &n, &sm);
    for (int i = 0; i < 3; i++) a.m[i][3] = -a.m[i][3];
    multiply_matrix(&ns, &n, &s);
    multiply_matrix(out, &a, &ns);
}

bool invert_affine(matrix* out, const matrix* m) {
    const double(*a)[4] = m->m;
    const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // Only an exact zero counts as singular, so a tiny determinant still yields an inverse with
    // very large entries.
    if (!std::isfinite(det) || det == 0) return false;
    const double f = 1.0 / det;
    // From here out is written while a is still read, so out must not be the matrix being
    // inverted.
    identity_matrix(out);
    double(*r)[4] = out->m;
    r[0][0] = c00 * f;
    r[1][0] = c01 * f;
    r[2][0] = c02 * f;
    r[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * f;
    r[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * f;
    r[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * f;
    r[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * f;
    r[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * f;
    r[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * f;
    for (int i = 0; i < 3; i++)
        r[i][3] = -(r[i][0] * a[0][3] + r[i][1] * a[1][3] + r[i][2] * a[2][3]);
    return true;
}

transform* new_transform() {
    transform* t = allocate<transform>("transform");
    identity_matrix(t);
    return t;
}

void free_transform(transform* t) { release(t); }

void compose_translate(matrix* t, vector v) {
    matrix m;
    inverse_translate_matrix(&m, v.x, v.y, v.z);
    multiply_matrix(t, t, &m);
}

// The transpose equals the inverse only for a pure rotation, so rotation must hold no scaling or
// translation.
void compose_rotate(matrix* t, const matrix* rotation) {
    matrix m;
    transpose_matrix(&m, rotation);
    multiply_matrix(t, t, &m);
}

void compose_scale(matrix* t, vector s) {
    matrix m;
    inverse_scale_matrix(&m, s.x, s.y, s.z);
    multiply_matrix(t, t, &m);
}

namespace random_detail {

const float table[513] = {
#include "math/random_table.inc"
};

// Index of the last number drawn. rnd() advances before it reads, so after a reset the first draw
// is entry 1.
__thread int16_t position = 0;

}  // namespace random_detail

namespace {

__thread uint32_t generator_state = 1;

int integer_generator() {
    generator_state = generator_state * 22695477u + 1u;
    return static_cast<int>((generator_state >> 16) & 32767u);
}

}  // namespace

// The remainder keeps the index within 0 to 512. After a reset the first wrap steps the state from
// 1 to 22695478, whose upper bits give 346, so drawing resumes at entry 346.
int16_t random_detail::wrap() { return static_cast<int16_t>(integer_generator() % 513); }

void rnd_reset() {
    random_detail::position = 0;
    generator_state = 1;
}

int16_t rnd_position() { return random_detail::position; }
uint32_t rnd_generator_state() { return generator_state; }

// Restores a pair saved through rnd_position and rnd_generator_state. Both are needed: the
// position alone repeats the sequence only up to the next wrap. p must lie within 0 to 512.
void rnd_set_position(int16_t p, uint32_t state) {
    random_detail::position = p;
    generator_state = state;
}

float rnd_table_entry(int index) { return random_detail::table[index]; }

}  // namespace zefra

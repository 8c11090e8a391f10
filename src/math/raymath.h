// Vectors, 4x4 matrices, object transforms, degree conversion and the fixed-table random numbers.
#pragma once

#include <cmath>
#include <cstdint>

namespace zefra {

struct vector {
    double x, y, z;
};

// Row-major 4x4; points are column vectors, p' = M * p.
struct matrix {
    double m[4][4];
};

// A heap matrix mapping world coordinates to an object's (or texture's) own coordinates.
using transform = matrix;

constexpr double PI = 3.141592653589793;
constexpr double EPSILON = 1e-10;
constexpr double HUGE_DISTANCE = 1e20;

inline vector vec_add(vector a, vector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vector vec_sub(vector a, vector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vector vec_scale(double s, vector v) { return {s * v.x, s * v.y, s * v.z}; }
inline double vec_dot(vector a, vector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vector vec_cross(vector a, vector b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double vec_length(vector v) { return std::sqrt(vec_dot(v, v)); }
// No guard: callers test the length first where it can be zero.
inline vector vec_normalize(vector v) { return vec_scale(1.0 / vec_length(v), v); }
inline vector vec_negate(vector v) { return {-v.x, -v.y, -v.z}; }
inline vector vec_mul(vector a, vector b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

bool is_zero_vector(double x, double y, double z);
inline bool is_zero_vector(vector v) { return is_zero_vector(v.x, v.y, v.z); }
double safe_atan2(double y, double x);
void extend_bounds(vector* min, vector* max, double x, double y, double z);
vector* copy_vector(vector* dst, const vector* src);
vector* new_vector();
double* new_float();

void identity_matrix(matrix* m);
void zero_matrix(matrix* m);
void copy_matrix(matrix* dst, const matrix* src);
void transpose_matrix(matrix* dst, const matrix* src);
void multiply_matrix(matrix* dst, const matrix* a, const matrix* b);
vector* transform_point(vector* out, const matrix* m, const vector* p);
vector* transform_direction(vector* out, const matrix* m, const vector* d);
vector* transform_normal(vector* out, const matrix* m, const vector* n);
vector* transform_point_in_place(vector* p, const matrix* m);
void rotate_x_matrix(matrix* m, double a);
void rotate_y_matrix(matrix* m, double a);
void rotate_z_matrix(matrix* m, double a);
void rotation_matrix(matrix* m, double ax, double ay, double az);
void rotation_matrix_deg(matrix* m, double ax, double ay, double az);
double deg_to_rad(double d);
void scale_matrix(matrix* m, double sx, double sy, double sz);
void inverse_scale_matrix(matrix* m, double sx, double sy, double sz);
void translate_matrix(matrix* m, double tx, double ty, double tz);
void inverse_translate_matrix(matrix* m, double tx, double ty, double tz);
void invert_transform(matrix* out, const matrix* m);
// The exact inverse of any affine matrix (3x3 part by cofactors, then the translation); false,
// leaving out unspecified, when the 3x3 part is singular or not finite.
bool invert_affine(matrix* out, const matrix* m);
transform* new_transform();
void free_transform(transform* t);

// Value-returning conveniences over the operations above.
inline vector transform_point(const matrix& m, vector p) {
    vector out;
    transform_point(&out, &m, &p);
    return out;
}
inline vector transform_direction(const matrix& m, vector d) {
    vector out;
    transform_direction(&out, &m, &d);
    return out;
}
inline vector transform_normal(const matrix& m, vector n) {
    vector out;
    transform_normal(&out, &m, &n);
    return out;
}

// T = T * inverse(movement): the shared composition of a placement onto a world-to-object matrix.
void compose_translate(matrix* t, vector v);
void compose_rotate(matrix* t, const matrix* rotation);
void compose_scale(matrix* t, vector s);

// The random numbers: a fixed table of 513 values in [0, 1) and a position into it. Inline,
// because every sample draws at least seven.
namespace random_detail {
extern const float table[513];
extern __thread int16_t position;
// Past the end of the table: the next position from the integer generator.
int16_t wrap();
}  // namespace random_detail

inline double rnd() {
    using namespace random_detail;
    position++;
    if (position > 512) position = wrap();
    return table[position];
}
// Moves on as n calls of rnd() would, without producing the numbers.
inline void rnd_skip(int n) {
    using namespace random_detail;
    if (position + n <= 512) {
        position = static_cast<int16_t>(position + n);
        return;
    }
    while (n-- > 0) rnd();
}
inline double rnd_signed() { return (rnd() - 0.5) * 2.0; }
inline double rnd_square() {
    const double v = rnd_signed();
    return v >= 0 ? v * v : -v * v;
}
void rnd_reset();
int16_t rnd_position();
void rnd_set_position(int16_t position, uint32_t generator_state);
uint32_t rnd_generator_state();
float rnd_table_entry(int index);

}  // namespace zefra

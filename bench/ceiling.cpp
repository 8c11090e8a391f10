// The ceiling of a scalar single-ray traversal on this machine: the eye rays of a picture traced
// one at a time by Embree 3 (rtcIntersect1, one thread) and by Zefra's -b search
// (intersect_scene through the scene's tree), in the same process, in interleaved rounds.
//
// Usage: ceiling SCENE.r WIDTH HEIGHT [ROUNDS]
// The scene is read and built as `zefra -b` does. Triangles go to Embree as they are (in single
// precision); each plane becomes a square of 2e5 units a side around the point of it nearest the
// origin. Other kinds are left out of Embree's scene, so the figures mean most for meshes.
// Prints the rays, the hits on which both agree, each side's median time with the spread, the
// ratio of their rates formed per round, and the triangles Zefra's search tested a ray.

#include <embree3/rtcore.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "accel/flat_tree.h"
#include "driver/program.h"
#include "objects/composite.h"
#include "objects/intersect.h"
#include "objects/object.h"
#include "shapes/plane.h"
#include "shapes/triangle.h"
#include "world/camera.h"
#include "world/scene.h"

namespace {

using zefra::object;
using zefra::vector;

struct mesh {
    std::vector<float> vertices;      // x, y, z per vertex
    std::vector<unsigned> indices;    // three vertices per triangle
    std::vector<object*> objects;     // the Zefra object of each Embree triangle
};

void add_triangle(mesh* m, const vector p[3], object* o) {
    for (int k = 0; k < 3; k++) {
        m->indices.push_back(static_cast<unsigned>(m->vertices.size() / 3));
        m->vertices.push_back(static_cast<float>(p[k].x));
        m->vertices.push_back(static_cast<float>(p[k].y));
        m->vertices.push_back(static_cast<float>(p[k].z));
    }
    m->objects.push_back(o);
}

void add_plane(mesh* m, object* o) {
    const auto* p = static_cast<const zefra::plane_data*>(o->data);
    const vector n = zefra::vec_normalize(p->plane_normal);
    const vector centre = zefra::vec_scale(p->distance / zefra::vec_length(p->plane_normal), n);
    const vector helper = std::abs(n.x) < 0.9 ? vector{1, 0, 0} : vector{0, 1, 0};
    const vector u = zefra::vec_scale(1e5, zefra::vec_normalize(zefra::vec_cross(n, helper)));
    const vector v = zefra::vec_cross(n, u);
    const vector c[4] = {zefra::vec_sub(zefra::vec_sub(centre, u), v),
                         zefra::vec_sub(zefra::vec_add(centre, u), v),
                         zefra::vec_add(zefra::vec_add(centre, u), v),
                         zefra::vec_add(zefra::vec_sub(centre, u), v)};
    const vector a[3] = {c[0], c[1], c[2]}, b[3] = {c[0], c[2], c[3]};
    add_triangle(m, a, o);
    add_triangle(m, b, o);
}

void gather(object* composite, mesh* m) {
    for (object* o = zefra::composite_children(composite); o; o = o->next) {
        if (o->type == zefra::T_COMPOSITE) gather(o, m);
        else if (o->type == zefra::T_TRIANGLE) {
            vector p[3];
            zefra::triangle_of(o)->corners_into(p);
            add_triangle(m, p, o);
        }
        else if (o->type == zefra::T_PLANE) add_plane(m, o);
    }
}

// The picture's eye rays, one sample per pixel without jitter, as the picture loop makes them.
std::vector<zefra::ray> eye_rays(int width, int height) {
    const zefra::camera* c = zefra::scene.camera;
    const vector right = zefra::vec_normalize(zefra::vec_cross(c->sky, c->direction));
    const vector up = zefra::vec_normalize(zefra::vec_cross(c->direction, right));
    std::vector<zefra::ray> rays;
    rays.reserve(static_cast<std::size_t>(width) * height);
    for (int j = 0; j < height; j++) {
        const double y = 1.0 - 2.0 * j / height;
        for (int i = 0; i < width; i++) {
            const double x = -1.0 + 2.0 * i / width;
            const vector a = zefra::vec_scale(c->half_width * x * c->aspect, right);
            const vector b = zefra::vec_scale(c->half_width * y, up);
            zefra::ray r{};
            r.origin = c->location;
            r.direction = zefra::vec_normalize(zefra::vec_add(c->direction, zefra::vec_add(a, b)));
            r.kind = zefra::RAY_EYE;
            rays.push_back(r);
        }
    }
    return rays;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: ceiling SCENE.r WIDTH HEIGHT [ROUNDS]\n");
        return 1;
    }
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    if (width < 1 || height < 1) {
        std::fprintf(stderr, "ceiling: width and height must be at least 1\n");
        return 1;
    }

    // Read and build the scene as zefra -b does (its banner goes to standard output).
    std::string input = std::string("-i") + argv[1];
    char program[] = "zefra", bounds[] = "-b", quiet[] = "-s", keys[] = "-x";
    char* args[] = {program, bounds, quiet, keys, input.data(), nullptr};
    zefra::read_scene_for_trace(5, args);

    mesh m;
    gather(zefra::scene.root, &m);
    const std::size_t triangles = m.objects.size();

    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene rtc_scene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* vb = static_cast<float*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float),
        m.vertices.size() / 3));
    std::copy(m.vertices.begin(), m.vertices.end(), vb);
    auto* ib = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
        geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), triangles));
    std::copy(m.indices.begin(), m.indices.end(), ib);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(rtc_scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(rtc_scene);

    const std::vector<zefra::ray> rays = eye_rays(width, height);
    std::vector<object*> zefra_hits(rays.size()), embree_hits(rays.size());
    std::vector<double> zefra_times, embree_times, ratios;
    zefra::add_search_counts();  // the counts of building and reading left out
    const int64_t tests_before = zefra::triangle_methods.tests;
    RTCIntersectContext context;
    for (int round = 0; round < rounds; round++) {
        double zefra_time = 0, embree_time = 0;
        for (int side = 0; side < 2; side++) {
            const bool zefra_first = round % 2 == 0;
            if ((side == 0) == zefra_first) {
                const auto start = std::chrono::steady_clock::now();
                for (std::size_t k = 0; k < rays.size(); k++)
                    zefra_hits[k] = zefra::intersect_scene(rays[k]).entry.object;
                zefra_time = seconds_since(start);
            } else {
                const auto start = std::chrono::steady_clock::now();
                for (std::size_t k = 0; k < rays.size(); k++) {
                    const zefra::ray& r = rays[k];
                    RTCRayHit rh{};
                    rh.ray.org_x = static_cast<float>(r.origin.x);
                    rh.ray.org_y = static_cast<float>(r.origin.y);
                    rh.ray.org_z = static_cast<float>(r.origin.z);
                    rh.ray.dir_x = static_cast<float>(r.direction.x);
                    rh.ray.dir_y = static_cast<float>(r.direction.y);
                    rh.ray.dir_z = static_cast<float>(r.direction.z);
                    rh.ray.tnear = 0;
                    rh.ray.tfar = 1e30f;
                    rh.ray.mask = ~0u;
                    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
                    rtcInitIntersectContext(&context);
                    rtcIntersect1(rtc_scene, &context, &rh);
                    embree_hits[k] = rh.hit.geomID == RTC_INVALID_GEOMETRY_ID
                                         ? nullptr : m.objects[rh.hit.primID];
                }
                embree_time = seconds_since(start);
            }
        }
        zefra_times.push_back(zefra_time);
        embree_times.push_back(embree_time);
        ratios.push_back(zefra_time / embree_time);  // Embree's rate over Zefra's
    }
    zefra::add_search_counts();
    const double tested = static_cast<double>(zefra::triangle_methods.tests - tests_before);
    std::size_t agree = 0;
    for (std::size_t k = 0; k < rays.size(); k++) agree += zefra_hits[k] == embree_hits[k];

    auto spread = [](const std::vector<double>& v, const char* format) {
        char text[96];
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        std::snprintf(text, sizeof text, format, median(v), *lo, *hi);
        return std::string(text);
    };
    const double n = static_cast<double>(rays.size());
    std::printf("ceiling: %zu triangles, %zu eye rays, %zu with the same object hit (or none)\n",
                triangles, rays.size(), agree);
    std::printf("ceiling: Zefra -b %s s, %.2fM rays/s\n",
                spread(zefra_times, "%.4f (%.4f - %.4f)").c_str(), n / median(zefra_times) / 1e6);
    std::printf("ceiling: Embree %s s, %.2fM rays/s\n",
                spread(embree_times, "%.4f (%.4f - %.4f)").c_str(), n / median(embree_times) / 1e6);
    std::printf("ceiling: Embree's rate / Zefra's %s\n",
                spread(ratios, "%.2f (%.2f - %.2f)").c_str());
    std::printf("ceiling: Zefra -b tested %.2f triangles a ray\n", tested / rounds / n);
    rtcReleaseScene(rtc_scene);
    rtcReleaseDevice(device);
    return 0;
}

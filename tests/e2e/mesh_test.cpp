// Meshes through the binary: no eye ray falls between the triangles of a closed mesh.
#include <gtest/gtest.h>

#include <string>

#include "support/run.h"

using namespace zefra_test;

namespace {

// An octahedron with irregular coordinates whose corners lie two by two on the axes, so that
// each of its twelve edges lies in one of the planes x = 0, y = 0 and z = 0.
std::string octahedron_scene(const std::string& camera) {
    const char* t = "<0, 1.31371, 0>";
    const char* b = "<0, -1.17193, 0>";
    const char* f = "<0, 0, -1.21233>";
    const char* k = "<0, 0, 1.09877>";
    const char* l = "<-1.15541, 0, 0>";
    const char* r = "<1.27181, 0, 0>";
    const char* faces[8][3] = {{t, f, l}, {t, r, f}, {b, l, f}, {b, f, r},
                               {t, l, k}, {t, k, r}, {b, k, l}, {b, r, k}};
    std::string scene = "camera { location " + camera +
                        " look_at <0, 0, 0> fov 8 }\n"
                        "options { background color blue 1 }\n"
                        "light_source { <3, 4, -5> color red 1 green 1 blue 1 }\n";
    for (const auto& face : faces)
        scene += std::string("triangle { ") + face[0] + ", " + face[1] + ", " + face[2] +
                 " texture { color red 1 } }\n";
    return scene;
}

}  // namespace

// The camera stands on an axis and sees only the octahedron: the middle column and the middle
// line of the picture (when the size is even) run in the planes of four of its edges and pass
// through the corner in front. Seen from the four sides, every edge is covered; a pixel of the
// background would be a ray through an edge that met neither triangle.
TEST(Mesh, AClosedMeshSeenThroughEachOfItsEdgesShowsNoBackground) {
    const std::string dir = make_temp_dir();
    for (const char* camera : {"<0, 0, -6>", "<0, 0, 6>", "<-6, 0, 0>", "<6, 0, 0>"}) {
        write_file(dir + "/input.r", octahedron_scene(camera));
        for (const char* bounds : {"-t", "-b"})
            for (const char* width : {"-w40", "-w41"}) {
                ASSERT_EQ(run_zefra(dir, {"-s", bounds, width, "-h40", "-oa.tga"}).status, 0);
                const std::string picture = read_file(dir + "/a.tga");
                ASSERT_GT(picture.size(), 18u);
                int background = 0;
                for (std::size_t i = 18; i + 2 < picture.size(); i += 3)
                    if (picture.compare(i, 3, "\xff\x00\x00", 3) == 0) background++;
                EXPECT_EQ(background, 0) << camera << " " << bounds << " " << width;
            }
    }
}

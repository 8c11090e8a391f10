/*
 * Parses scenes with an image_map and checks the map that results: its settings, the sharing of
 * the picture, its placement and its error messages. two_pixels supplies the picture as bytes,
 * which parse_text receives as a file beside the scene. Settings are read from the texture in the
 * scene, while the placement tests ask texture_at for the colour at a point and tell by red or
 * blue which pixel was hit.
 */
#include <gtest/gtest.h>

#include <string>

#include "objects/composite.h"
#include "objects/intersect.h"
#include "shading/image_map.h"
#include "shading/texture.h"
#include "shapes/sphere.h"
#include "support/fatal.h"
#include "world/scene.h"

using namespace zefra;
using zefra_test::parse_text;

namespace {

// A 2 x 1 Targa picture: a red pixel, then a blue one.
std::string two_pixels() {
    // The Targa header has 18 bytes and stores sizes low byte first, so setting bytes 12 and 14 is
    // enough for a width of 2 and a height of 1.
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = 2;
    s[14] = 1;
    s[16] = 24;
    s[17] = 32;
    // The explicit length is needed because the bytes include zeros, at which a plain literal
    // would end.
    s += std::string("\0\0\xff", 3);  // red, stored blue-green-red
    s += std::string("\xff\0\0", 3);  // blue
    return s;
}

// The 'default' statement acts on the root's texture, so its result is read back from there.
texture* default_texture() { return scene.root->texture; }

}  // namespace

TEST(ImageMapStatement, ItemsAndDefaults) {
    auto o = parse_text(
        "default { image_map { tga \"p.tga\" map_type 2 interpolate 2.7 once uvrange 2, 3 "
        "uvoffset 0.5, 0.25 uvswap } }",
        {{"p.tga", two_pixels()}});
    ASSERT_EQ(o.status, -1) << o.out;
    EXPECT_EQ(o.out, "[scene.r (p.tga)]<end of scene>\n");
    const texture* t = default_texture();
    ASSERT_EQ(t->kind, TEXTURE_IMAGE_MAP);
    const image_map* m = t->image_map;
    EXPECT_EQ(m->mapping, map_cylindrical);
    // 'interpolate' is a switch, not an amount: 2.7 is stored as 1.
    EXPECT_EQ(m->interpolate, 1);
    EXPECT_EQ(m->once, 1);
    EXPECT_EQ(m->u_range, 2);
    EXPECT_EQ(m->v_range, 3);
    EXPECT_EQ(m->u_offset, 0.5);
    EXPECT_EQ(m->v_offset, 0.25);
    EXPECT_EQ(m->swap_uv, 1);
    ASSERT_NE(m->image, nullptr);
    EXPECT_EQ(m->image->width, 2);
}

// Both statements that name p.tga end up with the same picture, which the comparison of pointers
// at the end proves. T takes M's picture but sets its own mapping.
TEST(ImageMapStatement, DeclaredMapsShareThePictureWhichIsReadOnce) {
    auto o = parse_text(
        "declare M = image_map { tga \"p.tga\" }\n"
        "declare T = texture { image_map { M map_type 1 } }\n"
        "default { image_map { tga \"p.tga\" } }\n"
        "sphere { <0, 0, 0>, 1 texture { T } }\n",
        {{"p.tga", two_pixels()}});
    ASSERT_EQ(o.status, -1) << o.out;
    // The picture's marks appear only at its first reading.
    EXPECT_EQ(o.out, "[scene.r (p.tga).]<end of scene>\n");
    const texture* sphere_texture = composite_children(scene.root)->texture;
    ASSERT_EQ(sphere_texture->kind, TEXTURE_IMAGE_MAP);
    EXPECT_EQ(sphere_texture->image_map->mapping, map_spherical);
    EXPECT_EQ(sphere_texture->image_map->image, default_texture()->image_map->image);
}

// At x = 0.25 the unmoved map gives u = 0.25, in the left half. Moved by 0.5 it gives -0.25, which
// repeats as 0.75 in the right half, the blue pixel.
TEST(ImageMapStatement, PlacementCountsOnlyAfterTheMap) {
    // Planar map: u from x. A translate written before the map is ignored; after, it moves it.
    for (const auto& [items, expect_red] : std::vector<std::pair<std::string, bool>>{
             {"translate <0.5, 0, 0> image_map { tga \"p.tga\" }", true},
             {"image_map { tga \"p.tga\" } translate <0.5, 0, 0>", false},
         }) {
        auto o = parse_text("default { color red 1 " + items + " }", {{"p.tga", two_pixels()}});
        ASSERT_EQ(o.status, -1) << o.out;
        hit h{};
        h.point = {0.25, 0.5, 0};  // the left (red) pixel, unless the map moved by half a picture
        // texture_at needs a surface from the caller to work in.
        surface room;
        const surface t = texture_at(default_texture(), h, room);
        EXPECT_EQ(t.diffuse.r > 0, expect_red) << items;
        EXPECT_EQ(t.diffuse.b > 0, !expect_red) << items;
    }
}

// The translate belongs to the sphere and follows its texture, so it has to carry the map along
// and the same point turns blue.
TEST(ImageMapStatement, ObjectPlacementMovesTheMap) {
    auto o = parse_text(
        "sphere { <0, 0, 0>, 1 texture { color red 1 image_map { tga \"p.tga\" } } "
        "translate <0.5, 0, 0> }",
        {{"p.tga", two_pixels()}});
    ASSERT_EQ(o.status, -1) << o.out;
    hit h{};
    h.point = {0.25, 0.5, 0};
    surface room;
    const surface t = texture_at(composite_children(scene.root)->texture, h, room);
    EXPECT_GT(t.diffuse.b, 0);
    EXPECT_EQ(t.diffuse.r, 0);
}

// p.tga is supplied for all cases, so the 'gif' case fails on the contents, not on a missing file.
TEST(ImageMapStatement, Errors) {
    struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"default { image_map { tga \"p.tga\" map_type 4 } }", "\nerror (line 1): unknown maptype\n"},
        {"default { image_map { tga \"p.tga\" map_type -1 } }", "\nerror (line 1): unknown maptype\n"},
        {"default { image_map { tga \"none.tga\" } }", "\nerror (line 1): can't open none.tga\n"},
        {"default { image_map { gif \"p.tga\" } }", "\nerror (line 1): File not in GIF format.\n\n"},
        {"default { image_map { map_type 1 } }", "\nerror (line 1): parse error\n"},
        {"default { image_map { tga p } }", "\nerror (line 1): parse error\n"},
    };
    for (const auto& c : cases) {
        auto o = parse_text(c.text, {{"p.tga", two_pixels()}});
        EXPECT_EQ(o.status, 1) << c.text;
        // A search suffices here, as the output also holds the marks of what was read before the
        // error.
        EXPECT_NE(o.out.find(c.message), std::string::npos) << c.text << "\n" << o.out;
    }
}

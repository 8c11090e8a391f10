// Files the fuzz targets write into their scratch folder, and small picture encoders shared
// with the corpus tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zefra_fuzz {

// A 24-bit top-first Targa file of the given size with a simple colour pattern.
std::vector<uint8_t> make_tga(unsigned width, unsigned height);
// A GIF file with a global colour table of 2^bits entries, the pixels coded as literals.
std::vector<uint8_t> make_gif(unsigned width, unsigned height, unsigned bits);

// "pic.tga", "pic.gif" and "empty.r" in the scratch folder.
void write_support_files();

// The input as "scene.r" and, after the first "\n%%%%\n", "inc.r" (empty when absent).
void write_scene_files(const uint8_t* data, std::size_t size);
inline constexpr const char SCENE_SEPARATOR[] = "\n%%%%\n";

// Runs the work with the scratch folder as the current folder, so that relative file names in
// scenes resolve there.
void in_scratch(const std::function<void()>& work);

// Runs the work on a thread with the program's large stack, as the program itself runs, and
// waits for it; the same thread serves every call. The work should also clean up there: some
// of the program's state belongs to the thread.
void on_large_stack(void (*work)());

}  // namespace zefra_fuzz

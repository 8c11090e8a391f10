// PNG pictures. A trace whose picture name ends in ".png" writes its lines into a Targa beside
// it (the working file, NAME.part.tga), which keeps every property of a Targa trace: whole lines
// only, continue with -c. When the last line is in, the PNG is written from it under a
// temporary name (NAME.part), renamed to NAME, and the working file removed. So nothing
// half-written is ever found under NAME, and a continued trace ends in the same bytes as an
// uninterrupted one.
#pragma once

#include <cstdint>
#include <string>

namespace zefra {

// Whether the picture name ends in ".png", in any letter case.
bool is_png_name(const std::string& name);
// The Targa the lines of a PNG trace go to.
std::string working_picture_name(const std::string& png_name);
// For -c when only the finished PNG is left: reads its width and height into the scene record
// and reports it as complete (every line done). Ends with an error if it is not an 8-bit RGB
// PNG.
void continue_finished_png(const char* png_name);
// The size of an 8-bit RGB PNG; false when the file cannot be read as one.
bool png_picture_size(const char* name, uint16_t* width, uint16_t* height);
// Writes the PNG from the complete working Targa, then removes the Targa. A failure is the
// fatal error naming the file that could not be written.
void write_png_from_working(const char* working_name, const char* png_name);

// The file a trace writes its lines to, created, or continued with -c.
struct picture_file {
    bool png;              // the output is a PNG, written from `working` at the end
    std::string working;   // where the lines go: the output itself, or a PNG's working Targa
    bool png_finished;     // -c found only the finished PNG: nothing to trace or write
};
// Creates or continues the picture named `output`, setting the scene's size and first line.
picture_file open_picture(const char* output);

}  // namespace zefra

// The largest picture an image map may read: a file whose header claims more pixels is refused
// before any of its pixels is stored, so that a small file cannot make the program claim
// gigabytes (-m sets the limit in millions of pixels).
#pragma once

#include <cstdint>

namespace zefra {

// The value of -m: a whole or decimal number of millions of pixels ("250", "0.5"), nothing else
// in the text, at most six decimals, at least one pixel and at most a million millions. False
// for any other text, leaving *pixels as it was.
bool parse_picture_limit(const char* text, uint64_t* pixels);

// Fatal through error() when width x height exceeds scene.picture_limit; `format` names the
// kind of file ("TGA", "GIF") and `name` the file.
void check_picture_size(const char* format, const char* name, unsigned width, unsigned height);

}  // namespace zefra

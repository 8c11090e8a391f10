// The Targa reader, and colour look-ups in what it decoded.
#include <cstddef>
#include <cstdint>

#include "harness.h"
#include "picture_use.h"
#include "shading/image_map.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zefra_fuzz::setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Built on the first input, by which time setup() has made the scratch folder; built earlier,
    // the path would lack its folder.
    static const std::string path = zefra_fuzz::scratch_path("input.tga");
    zefra_fuzz::write_file(path, data, size);
    const int status = zefra_fuzz::run([] { zefra_fuzz::use_picture(zefra::read_tga(path.c_str())); });
    // A normal return gives -1, so the sum is 1, 2 or 3.
    zefra_fuzz::mix(static_cast<uint64_t>(status + 2));
    zefra::release_pictures();
    zefra_fuzz::flush_checksum();
    return 0;
}

// The PE version reader: any bytes give a version or none, never a read
// outside the image.

#include <cstdint>
#include <vector>

#include "platform/pe_version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly `size` bytes, so AddressSanitizer sees any read past the end.
    std::vector<std::uint8_t> image(data, data + size);
    if (auto v = velkin::platform::parse_pe_fixed_version(image)) (void)velkin::platform::pe_version_text(*v);
    return 0;
}

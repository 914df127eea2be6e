// PNG files of what the board shows.
//
// The picture is encoded in memory first, then written with every write and
// the close checked. A regular file (or a new one) is written under a
// temporary name in its own directory and renamed into place, so a failed
// write leaves whatever was there before; anything else (a pipe, a device)
// is written in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "show/glass.h"

namespace sim {

// The PNG encoding of an RGB image.
std::vector<uint8_t> encode_png(const Image &image);

// Writes bytes to path as described above; false with errno set.
bool write_file_safely(const std::string &path, const std::vector<uint8_t> &bytes);

// Both together; false with errno set.
bool write_png(const std::string &path, const Image &image);

} // namespace sim

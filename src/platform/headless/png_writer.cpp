/*
 * Converts between 0x00RRGGBB words and packed RGB bytes, and leaves the files to libpng's
 * simplified interface. Both directions pass sizeFits before the pixel buffers are allocated. Once
 * a read has begun, each way out releases the png_image.
 */
#include "platform/headless/png_writer.h"

#include <png.h>

#include <cstring>
#include <limits>

namespace vx {

namespace {

// libpng's simplified interface keeps a width x height x 3 buffer; refuse sizes it cannot index.
bool sizeFits(int width, int height) {
    // Comes first because a negative value would turn into a huge unsigned one. The product cannot
    // wrap, as two int maxima times 3 still fit in 64 bits. 20000 x 20000 needs 1.2 billion bytes
    // and passes; 30000 x 30000 needs 2.7 billion and is refused.
    if (width <= 0 || height <= 0) return false;
    return static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * 3ULL <=
           static_cast<unsigned long long>(std::numeric_limits<int32_t>::max());
}

}  // namespace

bool writePng(const std::string& path, const uint32_t* pixels, int width, int height) {
    if (pixels == nullptr || !sizeFits(width, height)) return false;
    size_t count = static_cast<size_t>(width) * height;
    std::vector<uint8_t> rgb(count * 3);
    for (size_t i = 0; i < count; ++i) {
        // The casts keep the low 8 bits: 0x00123456 becomes the bytes 0x12, 0x34, 0x56.
        rgb[3 * i + 0] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
    }
    png_image image;
    // libpng expects a zeroed structure with the version set before its first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // A row stride of 0 means tightly packed rows, which is how rgb is laid out.
    int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
    png_image_free(&image);
    return ok != 0;
}

std::optional<PngImage> readPng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    // Only the header has been read so far, so an oversized image is refused before its buffer
    // exists. The limits are tested before the casts to int, which could otherwise turn negative.
    if (image.width > static_cast<png_uint_32>(std::numeric_limits<int>::max()) ||
        image.height > static_cast<png_uint_32>(std::numeric_limits<int>::max()) ||
        !sizeFits(static_cast<int>(image.width), static_cast<int>(image.height))) {
        png_image_free(&image);
        return std::nullopt;
    }
    // Set after the header is read, to request conversion, and before PNG_IMAGE_SIZE, which
    // depends on it.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // Without a background colour, transparent pixels are blended onto the buffer, which starts
    // zeroed, so they come out over black.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    PngImage result;
    result.width = static_cast<int>(image.width);
    result.height = static_cast<int>(image.height);
    size_t count = static_cast<size_t>(result.width) * result.height;
    result.pixels.resize(count);
    for (size_t i = 0; i < count; ++i)
        result.pixels[i] = static_cast<uint32_t>(rgb[3 * i]) << 16 | static_cast<uint32_t>(rgb[3 * i + 1]) << 8 |
                           rgb[3 * i + 2];
    png_image_free(&image);
    return result;
}

}  // namespace vx

/*
 * Generates one test picture, computed pixel by pixel from position and size, as an image in
 * memory or as PNG or JPEG bytes. All three outputs take their pixels from the same colour
 * function, so a decoded file can be compared with the reference image. The encoders get them
 * through a shared row filler, holding one uncompressed row at a time while the compressed bytes
 * gather in memory.
 */
#include "support/LargePictures.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace tovir::test::largePictures
{
namespace
{
/** 0 to 255 and back over `period` steps. */
juce::uint8 triangle (int position, int period)
{
    // The wave starts at its peak: with a period of 16, position 0 gives 255, position 4 gives
    // 127, position 8 gives 0, and then it climbs again.
    const auto phase = position % period;
    return (juce::uint8) (std::abs (2 * phase - period) * 255 / period);
}

void rgbaRow (std::vector<juce::uint8>& row, int y, int width, int height, bool withAlpha)
{
    const auto channels = withAlpha ? 4 : 3;
    for (int x = 0; x < width; ++x)
    {
        const auto colour = colourAt (x, y, width, height, withAlpha);
        auto* pixel = row.data() + x * channels;
        pixel[0] = colour.getRed();
        pixel[1] = colour.getGreen();
        pixel[2] = colour.getBlue();
        if (withAlpha)
            pixel[3] = colour.getAlpha();
    }
}
} // namespace

juce::Colour colourAt (int x, int y, int width, int height, bool withAlpha)
{
    const auto shortSide = std::min (width, height);
    // The lower bounds keep both divisors above zero in tiny pictures: a short side of 50 gives
    // period 16 and block 4, one of 8192 gives 2730 and 512.
    const auto period = std::max (16, shortSide / 3), block = std::max (4, shortSide / 16);
    // Blocks a sixteenth of the short side across, a little lighter or more transparent every other one: their
    // edges show where each pixel of a scaled picture came from.
    const bool lighter = ((x / block) + (y / block)) % 2 == 0;
    const auto lift = lighter ? 48 : 0;
    // Ramps and wave stop at 200 so that the lift of 48 reaches at most 248 and the cast to a byte
    // cannot wrap. Alpha in the darker blocks stays between 32 and 32 + 191 = 223.
    return juce::Colour ((juce::uint8) (x * 200 / std::max (1, width - 1) + lift), (juce::uint8) (y * 200 / std::max (1, height - 1) + lift),
                         (juce::uint8) (triangle (x + y, period) * 200 / 255 + lift),
                         withAlpha ? (lighter ? (juce::uint8) 255 : (juce::uint8) (32 + triangle (x + 2 * y, period) * 3 / 4))
                                   : (juce::uint8) 255);
}

juce::Image picture (int width, int height, bool withAlpha)
{
    // The image is left uncleared because the loops set every pixel.
    juce::Image image (withAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, colourAt (x, y, width, height, withAlpha));
    return image;
}

juce::MemoryBlock png (int width, int height, bool withAlpha, bool interlaced)
{
    juce::MemoryOutputStream out;
    auto* writer = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png_create_info_struct (writer);
    png_set_write_fn (writer, &out,
                      [] (png_structp p, png_bytep data, size_t length)
                      { static_cast<juce::MemoryOutputStream*> (png_get_io_ptr (p))->write (data, length); },
                      nullptr);
    png_set_compression_level (writer, 1);
    png_set_IHDR (writer, info, (png_uint_32) width, (png_uint_32) height, 8,
                  withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                  interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                  PNG_FILTER_TYPE_DEFAULT);
    png_write_info (writer, info);
    const auto passes = png_set_interlace_handling (writer);
    std::vector<juce::uint8> row ((size_t) width * 4);
    // Adam7 takes seven passes, and libpng wants every full row again in each, picking out the
    // pixels it needs. Rows are therefore recomputed per pass instead of being kept.
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y)
        {
            rgbaRow (row, y, width, height, withAlpha);
            png_write_row (writer, row.data());
        }
    png_write_end (writer, info);
    png_destroy_write_struct (&writer, &info);
    return out.getMemoryBlock();
}

juce::MemoryBlock jpeg (int width, int height)
{
    jpeg_compress_struct compressor {};
    jpeg_error_mgr errors {};
    compressor.err = jpeg_std_error (&errors);
    jpeg_create_compress (&compressor);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates one and replaces it as the output grows; the pointer
    // and size are final only after jpeg_finish_compress.
    jpeg_mem_dest (&compressor, &buffer, &size);
    compressor.image_width = (JDIMENSION) width;
    compressor.image_height = (JDIMENSION) height;
    compressor.input_components = 3;
    compressor.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space set above and reset the quality, so this call
    // belongs between the two.
    jpeg_set_defaults (&compressor);
    jpeg_set_quality (&compressor, 95, TRUE);
    jpeg_start_compress (&compressor, TRUE);
    std::vector<juce::uint8> row ((size_t) width * 3);
    // jpeg_write_scanlines advances next_scanline, which serves as both the loop counter and the
    // row's y.
    while (compressor.next_scanline < compressor.image_height)
    {
        rgbaRow (row, (int) compressor.next_scanline, width, height, false);
        JSAMPROW rows[] { row.data() };
        jpeg_write_scanlines (&compressor, rows, 1);
    }
    jpeg_finish_compress (&compressor);
    jpeg_destroy_compress (&compressor);
    juce::MemoryBlock bytes (buffer, size);
    // Destroying the compressor leaves the output buffer to the caller, so it is freed here once
    // copied.
    std::free (buffer);
    return bytes;
}
} // namespace tovir::test::largePictures

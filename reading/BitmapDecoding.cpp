#include "reading/BitmapDecoding.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

// libpng and libjpeg report errors by longjmp to the setjmp below. The functions holding a setjmp keep no
// object with a destructor, and the frames the jump leaves (the libraries' own and the callbacks here) hold
// none either: everything to release belongs to the callers.

namespace
{
struct Bytes
{
    const juce::uint8* data;
    size_t size, position = 0;
};

/** Decoded pixels, `stride` bytes to a row; they become a framework image once decoding has finished. */
struct Pixels
{
    png_uint_32 width = 0, height = 0;
    size_t stride = 0;
    std::vector<juce::uint8> bytes;

    juce::uint8* row (size_t y) { return bytes.data() + y * stride; }
};

//==============================================================================
void readPngBytes (png_structp png, png_bytep into, size_t length)
{
    auto& source = *static_cast<Bytes*> (png_get_io_ptr (png));
    if (length > source.size - source.position)
        png_error (png, "the data ends early");
    std::memcpy (into, source.data + source.position, length);
    source.position += length;
}

[[noreturn]] void leavePng (png_structp png, png_const_charp) { png_longjmp (png, 1); }
void ignorePngWarning (png_structp, png_const_charp) {}

struct PngReader
{
    png_structp png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, leavePng, ignorePngWarning);
    png_infop info = png != nullptr ? png_create_info_struct (png) : nullptr;

    PngReader() = default;
    PngReader (const PngReader&) = delete;
    PngReader& operator= (const PngReader&) = delete;
    ~PngReader() { png_destroy_read_struct (&png, &info, nullptr); }
};

/** Reads the whole picture as 8-bit RGBA, with the transformations the framework's loader asks for. */
bool readPng (png_structp png, png_infop info, Bytes& source, Pixels& pixels, std::vector<png_bytep>& rows,
              bool& hasAlpha)
{
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;

    png_set_read_fn (png, &source, readPngBytes);
    png_read_info (png, info);
    int bitDepth = 0, colourType = 0;
    png_get_IHDR (png, info, &pixels.width, &pixels.height, &bitDepth, &colourType, nullptr, nullptr, nullptr);

    if (bitDepth == 16)
        png_set_strip_16 (png);
    if (colourType == PNG_COLOR_TYPE_PALETTE || bitDepth < 8)
        png_set_expand (png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (png);

    png_bytep transparentAlpha = nullptr;
    png_color_16p transparentColour = nullptr;
    int transparentCount = 0;
    png_get_tRNS (png, info, &transparentAlpha, &transparentCount, &transparentColour);
    hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparentCount != 0;
    if (png_get_valid (png, info, PNG_INFO_tRNS))
        png_set_expand (png);
    png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);

    pixels.stride = (size_t) pixels.width * 4;
    pixels.bytes.resize (pixels.stride * pixels.height);
    rows.resize (pixels.height);
    for (size_t y = 0; y < pixels.height; ++y)
        rows[y] = pixels.row (y);

    png_read_image (png, rows.data());
    png_read_end (png, info);
    return true;
}

//==============================================================================
struct JpegErrors
{
    jpeg_error_mgr manager {};
    std::jmp_buf leave;
};

[[noreturn]] void leaveJpeg (j_common_ptr jpeg) { std::longjmp (reinterpret_cast<JpegErrors*> (jpeg->err)->leave, 1); }
void ignoreJpegMessage (j_common_ptr, int) {}
void ignoreJpegOutput (j_common_ptr) {}
void ignoreJpegSource (j_decompress_ptr) {}

// The whole file is in the buffer from the start: asking for more, or skipping past its end, means it is cut short.
boolean jpegDataEndsEarly (j_decompress_ptr jpeg) { leaveJpeg (reinterpret_cast<j_common_ptr> (jpeg)); }

void skipJpegBytes (j_decompress_ptr jpeg, long count)
{
    if (count <= 0)
        return;
    if ((size_t) count > jpeg->src->bytes_in_buffer)
        leaveJpeg (reinterpret_cast<j_common_ptr> (jpeg));
    jpeg->src->next_input_byte += count;
    jpeg->src->bytes_in_buffer -= (size_t) count;
}

struct JpegReader
{
    jpeg_decompress_struct jpeg {};
    JpegErrors errors;
    jpeg_source_mgr source {};

    JpegReader() = default;
    JpegReader (const JpegReader&) = delete;
    JpegReader& operator= (const JpegReader&) = delete;
    ~JpegReader() { jpeg_destroy_decompress (&jpeg); }
};

/** Reads the whole picture as 8-bit RGB, as the framework's loader asks for it. */
bool readJpeg (JpegReader& reader, const void* data, size_t size, Pixels& pixels)
{
    auto& jpeg = reader.jpeg;
    jpeg.err = jpeg_std_error (&reader.errors.manager);
    reader.errors.manager.error_exit = leaveJpeg;
    reader.errors.manager.emit_message = ignoreJpegMessage;
    reader.errors.manager.output_message = ignoreJpegOutput;
    if (setjmp (reader.errors.leave) != 0)
        return false;

    jpeg_create_decompress (&jpeg);
    reader.source.next_input_byte = static_cast<const JOCTET*> (data);
    reader.source.bytes_in_buffer = size;
    reader.source.init_source = ignoreJpegSource;
    reader.source.fill_input_buffer = jpegDataEndsEarly;
    reader.source.skip_input_data = skipJpegBytes;
    reader.source.resync_to_restart = jpeg_resync_to_restart;
    reader.source.term_source = ignoreJpegSource;
    jpeg.src = &reader.source;

    jpeg_read_header (&jpeg, TRUE);
    jpeg.out_color_space = JCS_RGB;
    jpeg_start_decompress (&jpeg);

    pixels.width = jpeg.output_width;
    pixels.height = jpeg.output_height;
    pixels.stride = (size_t) pixels.width * 3;
    pixels.bytes.resize (pixels.stride * pixels.height);
    while (jpeg.output_scanline < jpeg.output_height)
    {
        JSAMPROW row = pixels.row (jpeg.output_scanline);
        jpeg_read_scanlines (&jpeg, &row, 1);
    }
    jpeg_finish_decompress (&jpeg);
    return true;
}

//==============================================================================
/** The framework's image of decoded pixels, made as its own loaders make it. */
juce::Image toImage (Pixels& pixels, bool hasAlpha)
{
    juce::Image image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, (int) pixels.width, (int) pixels.height, hasAlpha);
    image.getProperties()->set ("originalImageHadAlpha", image.hasAlphaChannel());
    const bool imageHasAlpha = image.hasAlphaChannel(); // a native image type may not give what was asked for
    const auto sourceStep = pixels.stride / pixels.width;
    const juce::Image::BitmapData destination (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < (int) pixels.height; ++y)
    {
        const auto* source = pixels.row ((size_t) y);
        auto* dest = destination.getLinePointer (y);
        for (png_uint_32 x = 0; x < pixels.width; ++x, source += sourceStep, dest += destination.pixelStride)
        {
            const auto alpha = sourceStep == 4 ? source[3] : (juce::uint8) 0xff;
            if (imageHasAlpha)
            {
                auto* pixel = reinterpret_cast<juce::PixelARGB*> (dest);
                pixel->setARGB (alpha, source[0], source[1], source[2]);
                pixel->premultiply();
            }
            else
            {
                reinterpret_cast<juce::PixelRGB*> (dest)->setARGB (0xff, source[0], source[1], source[2]);
            }
        }
    }
    return image;
}
} // namespace

namespace bitmapDecoding
{
juce::Image decodePng (const void* data, size_t size)
{
    PngReader reader;
    if (reader.info == nullptr)
        return {};
    Bytes source { static_cast<const juce::uint8*> (data), size };
    Pixels pixels;
    std::vector<png_bytep> rows;
    bool hasAlpha = false;
    if (! readPng (reader.png, reader.info, source, pixels, rows, hasAlpha) || pixels.width == 0 || pixels.height == 0)
        return {};
    return toImage (pixels, hasAlpha);
}

juce::Image decodeJpeg (const void* data, size_t size)
{
    JpegReader reader;
    Pixels pixels;
    if (! readJpeg (reader, data, size, pixels) || pixels.width == 0 || pixels.height == 0)
        return {};
    return toImage (pixels, false);
}
} // namespace bitmapDecoding

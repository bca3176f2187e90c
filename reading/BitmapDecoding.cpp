#include "reading/BitmapDecoding.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <jpeglib.h>
#include <png.h>

// libpng and libjpeg report errors by longjmp to the setjmp below. The functions holding a setjmp keep no
// object with a destructor, and the frames the jump leaves (the libraries' own and the callbacks here) hold
// none either: everything to release belongs to the callers.

namespace
{
using pictureFitting::Fitting;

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

/** The scaler for a picture of this size: its own size, or fitted to the window. */
void startScaling (std::optional<pictureFitting::RowScaler>& scaler, Fitting fitting, int width, int height)
{
    const auto plan = pictureFitting::planFor (width, height);
    if (fitting == Fitting::whole || plan.keepsAll (width, height))
        scaler.emplace (width, height);
    else
        scaler.emplace (plan.kept.toDouble(), width, plan.width, plan.height);
}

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

/** Reads the picture as 8-bit RGBA, with the transformations the framework's loader asks for, into `scaler`:
    a row at a time, or, for an interlaced picture, which comes in passes over the whole of it, whole into
    `pixels` first. */
bool readPng (png_structp png, png_infop info, Bytes& source, Fitting fitting, Pixels& pixels,
              std::vector<png_bytep>& rows, std::optional<pictureFitting::RowScaler>& scaler)
{
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;

    png_set_read_fn (png, &source, readPngBytes);
    png_read_info (png, info);
    int bitDepth = 0, colourType = 0;
    png_get_IHDR (png, info, &pixels.width, &pixels.height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    if (pixels.width == 0 || pixels.height == 0)
        return false;

    if (bitDepth == 16)
        png_set_strip_16 (png);
    if (colourType == PNG_COLOR_TYPE_PALETTE || bitDepth < 8)
        png_set_expand (png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (png);
    if (png_get_valid (png, info, PNG_INFO_tRNS))
        png_set_expand (png);
    png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);

    startScaling (scaler, fitting, (int) pixels.width, (int) pixels.height);
    pixels.stride = (size_t) pixels.width * 4;
    if (png_get_interlace_type (png, info) != PNG_INTERLACE_NONE)
    {
        pixels.bytes.resize (pixels.stride * pixels.height);
        rows.resize (pixels.height);
        for (size_t y = 0; y < pixels.height; ++y)
            rows[y] = pixels.row (y);
        png_read_image (png, rows.data());
        for (size_t y = 0; y < pixels.height; ++y)
            scaler->addRow (pixels.row (y), 4);
    }
    else
    {
        pixels.bytes.resize (pixels.stride);
        png_read_update_info (png, info);
        for (size_t y = 0; y < pixels.height; ++y)
        {
            png_read_row (png, pixels.row (0), nullptr);
            scaler->addRow (pixels.row (0), 4);
        }
    }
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

/** Reads the picture as 8-bit RGB, as the framework's loader asks for it: whole into `pixels`, or, when it is
    to be fitted to the window, scaled down by the decoder itself as far as it still gives more pixels than
    the window's, and the rest of the way through `scaler`. */
bool readJpeg (JpegReader& reader, const void* data, size_t size, Fitting fitting, Pixels& pixels,
               std::optional<pictureFitting::RowScaler>& scaler)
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
    const auto width = (int) jpeg.image_width, height = (int) jpeg.image_height;
    if (width == 0 || height == 0)
        return false;
    const auto plan = pictureFitting::planFor (width, height);
    const bool whole = fitting == Fitting::whole || plan.keepsAll (width, height);
    if (! whole)
    {
        // The decoder scales by eighths; it leaves the last step to the scaler, which wants more pixels than it
        // makes.
        jpeg.scale_denom = 8;
        for (jpeg.scale_num = 1; jpeg.scale_num < 8; ++jpeg.scale_num)
            if (plan.kept.getWidth() * (int) jpeg.scale_num >= (plan.width + 1) * 8
                && plan.kept.getHeight() * (int) jpeg.scale_num >= (plan.height + 1) * 8)
                break;
    }
    jpeg_start_decompress (&jpeg);

    pixels.width = jpeg.output_width;
    pixels.height = jpeg.output_height;
    pixels.stride = (size_t) pixels.width * 3;
    if (whole)
    {
        scaler.emplace (width, height);
    }
    else
    {
        const auto toDecoded = [] (int length, int side, JDIMENSION decodedSide) { return (double) length * decodedSide / side; };
        scaler.emplace (juce::Rectangle<double> (toDecoded (plan.kept.getX(), width, jpeg.output_width),
                                                 toDecoded (plan.kept.getY(), height, jpeg.output_height),
                                                 toDecoded (plan.kept.getWidth(), width, jpeg.output_width),
                                                 toDecoded (plan.kept.getHeight(), height, jpeg.output_height)),
                        (int) pixels.width, plan.width, plan.height);
    }
    pixels.bytes.resize (pixels.stride);
    while (jpeg.output_scanline < jpeg.output_height)
    {
        JSAMPROW row = pixels.row (0);
        jpeg_read_scanlines (&jpeg, &row, 1);
        scaler->addRow (row, 3);
    }
    jpeg_finish_decompress (&jpeg);
    return true;
}

} // namespace

namespace bitmapDecoding
{
juce::Image decodePng (const void* data, size_t size, Fitting fitting)
{
    PngReader reader;
    if (reader.info == nullptr)
        return {};
    Bytes source { static_cast<const juce::uint8*> (data), size };
    Pixels pixels;
    std::vector<png_bytep> rows;
    std::optional<pictureFitting::RowScaler> scaler;
    if (! readPng (reader.png, reader.info, source, fitting, pixels, rows, scaler))
        return {};
    return scaler->result();
}

juce::Image decodeJpeg (const void* data, size_t size, Fitting fitting)
{
    JpegReader reader;
    Pixels pixels;
    std::optional<pictureFitting::RowScaler> scaler;
    if (! readJpeg (reader, data, size, fitting, pixels, scaler))
        return {};
    return scaler->result();
}
} // namespace bitmapDecoding

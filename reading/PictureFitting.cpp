#include "reading/PictureFitting.h"

#include "limits/OutsideInputLimits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace pictureFitting
{
bool Plan::keepsAll (int pictureWidth, int pictureHeight) const
{
    return kept == juce::Rectangle<int> (pictureWidth, pictureHeight) && width == pictureWidth && height == pictureHeight;
}

Plan planFor (int pictureWidth, int pictureHeight)
{
    using namespace tovir::limits;
    const auto w = (std::int64_t) pictureWidth, h = (std::int64_t) pictureHeight;
    if (w <= maxSentPictureWidth && h <= maxSentPictureHeight)
        return { { pictureWidth, pictureHeight }, pictureWidth, pictureHeight };

    // The widest window shows, from the right edge, as many columns as its proportions give the whole height; the
    // tallest shows as many rows about the middle as its proportions give the whole width. A pixel more on each
    // side keeps the neighbours the window filters the edge pixels with; as many rows are cut above as below, so
    // that the middle stays where it was.
    const auto keptWidth = std::min (w, (h * widestWindowWidth + widestWindowHeight - 1) / widestWindowHeight + 1);
    auto keptHeight = std::min (h, (w * tallestWindowHeight + tallestWindowWidth - 1) / tallestWindowWidth + 2);
    if ((h - keptHeight) % 2 != 0)
        ++keptHeight;

    // Scaled as far as it still covers the largest window at the density, and within what is sent.
    const auto cover = std::max ((double) (pictureDensity * largestWindowWidth) / (double) keptWidth,
                                 (double) (pictureDensity * largestWindowHeight) / (double) keptHeight);
    const auto scale = std::min ({ 1.0, cover, (double) maxSentPictureWidth / (double) keptWidth,
                                   (double) maxSentPictureHeight / (double) keptHeight });
    const auto scaled = [scale] (std::int64_t side, int cap)
    { return (int) std::clamp ((std::int64_t) std::lround ((double) side * scale), std::int64_t { 1 }, std::min (side, (std::int64_t) cap)); };
    return { { (int) (w - keptWidth), (int) ((h - keptHeight) / 2), (int) keptWidth, (int) keptHeight },
             scaled (keptWidth, maxSentPictureWidth), scaled (keptHeight, maxSentPictureHeight) };
}

//==============================================================================
RowScaler::RowScaler (juce::Rectangle<double> kept, int sourceWidth, int width, int height)
    : image (juce::Image::ARGB, width, height, false, juce::NativeImageType()),
      top (kept.getY()), bottom (kept.getBottom()), rowsPerRow (kept.getHeight() / height),
      sums ((size_t) width * 4), rowSums ((size_t) width * 4 + 4)
{
    copies = kept == kept.getSmallestIntegerContainer().toDouble() && (int) kept.getWidth() == width
          && (int) kept.getHeight() == height;
    firstColumn = std::max (0, (int) std::floor (kept.getX()));
    if (copies)
        return;

    // Each column of the picture goes to the image column it starts in and, for the part past that one's end,
    // to the next: an image column is at least one picture column wide.
    const auto left = kept.getX(), right = kept.getRight(), columnsPerColumn = kept.getWidth() / width;
    const auto endColumn = std::min (sourceWidth, (int) std::ceil (right));
    for (int x = firstColumn; x < endColumn; ++x)
    {
        const auto from = std::max ((double) x, left), to = std::min ((double) x + 1.0, right);
        const auto imageX = std::clamp ((int) std::floor ((from - left) / columnsPerColumn), 0, width - 1);
        const auto columnEnd = imageX == width - 1 ? right : left + (imageX + 1) * columnsPerColumn;
        const auto first = std::max (0.0, std::min (to, columnEnd) - from);
        const auto second = imageX == width - 1 ? 0.0 : std::max (0.0, to - columnEnd);
        shares.push_back ({ imageX, (float) (first / columnsPerColumn), (float) (second / columnsPerColumn) });
    }
}

RowScaler::RowScaler (int width, int height) : RowScaler ({ 0.0, 0.0, (double) width, (double) height }, width, width, height) {}

template <typename ColourOf>
void RowScaler::addScaledRow (ColourOf colourOf)
{
    const auto y = (double) nextSourceRow++;
    if (y + 1.0 <= top || y >= bottom || nextImageRow >= image.getHeight())
        return;

    // rowSums holds a spare pixel past the end, for the second share of the last column (always 0).
    std::fill (rowSums.begin(), rowSums.end(), 0.0f);
    auto x = firstColumn;
    for (const auto& share : shares)
    {
        const auto colour = colourOf (x++);
        auto* sum = rowSums.data() + share.imageX * 4;
        for (int channel = 0; channel < 4; ++channel)
            sum[channel] += share.first * colour[(size_t) channel];
        if (share.second > 0.0f)
            for (int channel = 0; channel < 4; ++channel)
                sum[channel + 4] += share.second * colour[(size_t) channel];
    }

    // The row goes to the image rows it overlaps; each is written once the picture's rows have covered it.
    while (nextImageRow < image.getHeight())
    {
        const auto rowTop = top + nextImageRow * rowsPerRow;
        const auto rowBottom = nextImageRow == image.getHeight() - 1 ? bottom : rowTop + rowsPerRow;
        const auto overlap = (float) ((std::min (y + 1.0, rowBottom) - std::max (y, rowTop)) / rowsPerRow);
        if (overlap > 0.0f)
            for (size_t i = 0; i < sums.size(); ++i)
                sums[i] += overlap * rowSums[i];
        if (y + 1.0 < rowBottom)
            break;
        finishRow();
    }
}

juce::PixelARGB* RowScaler::nextCopiedLine()
{
    const auto y = nextSourceRow++ - (int) top;
    if (y < 0 || y >= image.getHeight())
        return nullptr;
    const juce::Image::BitmapData pixels (image, 0, y, image.getWidth(), 1, juce::Image::BitmapData::writeOnly);
    return reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (0));
}

void RowScaler::addRow (const juce::uint8* row, int bytesPerPixel)
{
    if (copies)
    {
        if (auto* line = nextCopiedLine())
        {
            const auto* pixel = row + firstColumn * bytesPerPixel;
            for (int x = 0, width = image.getWidth(); x < width; ++x, pixel += bytesPerPixel)
            {
                line[x].setARGB (bytesPerPixel == 4 ? pixel[3] : (juce::uint8) 0xff, pixel[0], pixel[1], pixel[2]);
                line[x].premultiply();
            }
        }
    }
    else if (bytesPerPixel == 4)
    {
        addScaledRow ([row] (int x)
                      {
                          // Premultiplied as the framework does it, so that a picture scaled as it is decoded
                          // is the one scaled from the framework's pixels.
                          const auto* bytes = row + x * 4;
                          juce::PixelARGB pixel;
                          pixel.setARGB (bytes[3], bytes[0], bytes[1], bytes[2]);
                          pixel.premultiply();
                          return std::array<float, 4> { (float) pixel.getAlpha(), (float) pixel.getRed(),
                                                        (float) pixel.getGreen(), (float) pixel.getBlue() };
                      });
    }
    else
    {
        addScaledRow ([row] (int x)
                      {
                          const auto* pixel = row + x * 3;
                          return std::array<float, 4> { 255.0f, (float) pixel[0], (float) pixel[1], (float) pixel[2] };
                      });
    }
}

void RowScaler::addRow (const juce::PixelARGB* row)
{
    if (copies)
    {
        if (auto* line = nextCopiedLine())
            std::copy (row + firstColumn, row + firstColumn + image.getWidth(), line);
        return;
    }
    addScaledRow ([row] (int x)
                  {
                      const auto& pixel = row[x];
                      return std::array<float, 4> { (float) pixel.getAlpha(), (float) pixel.getRed(), (float) pixel.getGreen(),
                                                    (float) pixel.getBlue() };
                  });
}

void RowScaler::finishRow()
{
    const juce::Image::BitmapData pixels (image, 0, nextImageRow, image.getWidth(), 1, juce::Image::BitmapData::writeOnly);
    auto* line = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (0));
    const auto channel = [] (float value) { return (juce::uint8) std::clamp ((int) (value + 0.5f), 0, 255); };
    for (int x = 0, width = image.getWidth(); x < width; ++x)
    {
        const auto* sum = sums.data() + x * 4;
        const auto alpha = channel (sum[0]);
        line[x].setARGB (alpha, std::min (channel (sum[1]), alpha), std::min (channel (sum[2]), alpha),
                         std::min (channel (sum[3]), alpha));
    }
    std::fill (sums.begin(), sums.end(), 0.0f);
    ++nextImageRow;
}

juce::Image RowScaler::result()
{
    while (! copies && nextImageRow < image.getHeight())
        finishRow();
    return image;
}

//==============================================================================
juce::Image fitted (const juce::Image& picture)
{
    const auto plan = planFor (picture.getWidth(), picture.getHeight());
    if (plan.keepsAll (picture.getWidth(), picture.getHeight()))
        return picture;

    const auto argb = picture.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData pixels (argb, juce::Image::BitmapData::readOnly);
    RowScaler scaler (plan.kept.toDouble(), argb.getWidth(), plan.width, plan.height);
    for (int y = 0; y < argb.getHeight(); ++y)
        scaler.addRow (reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y)));
    return scaler.result();
}
} // namespace pictureFitting

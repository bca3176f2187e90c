#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Backgrounds at the size the window shows them. The window scales its background to cover itself, right edges
    aligned and centred vertically (editor/EditorPainting.cpp), so of a large picture it shows a part, at a
    fraction of its pixels. A picture larger than tovir::limits::maxSentPictureWidth x maxSentPictureHeight is
    cut to the part some window size shows and scaled down so that it still covers the largest window at
    tovir::limits::pictureDensity: the window shows the same at every size. Smaller pictures stay as they are. */
namespace pictureFitting
{
/** Pictures from files become backgrounds; pictures inside drawings stay whole. */
enum class Fitting
{
    whole,
    shownInWindow
};

/** What is kept of a picture, and the size it is scaled to. */
struct Plan
{
    juce::Rectangle<int> kept; // in the picture's pixels
    int width = 0, height = 0;

    /** Nothing is cut and nothing scaled. */
    bool keepsAll (int pictureWidth, int pictureHeight) const;
};

/** The plan for a background of this size (both at least 1). */
Plan planFor (int pictureWidth, int pictureHeight);

/** Turns rows of a picture, given top to bottom as they are decoded, into an ARGB image: the part kept, each
    pixel of the image the average of the part of the picture it covers, weighted by area, with colours
    premultiplied by their alpha. Only one row of sums is held, never the picture. A part of whole pixels at
    its own size is copied, pixel for pixel as the framework's loaders premultiply them. The part kept may lie
    between pixels (a decoder that scaled the picture itself gives fewer pixels than the plan counted); the
    image takes at most as many pixels as that part holds on each side. */
class RowScaler
{
public:
    /** `kept`, in pixels of a picture `sourceWidth` pixels wide, becomes an image `width` x `height`. */
    RowScaler (juce::Rectangle<double> kept, int sourceWidth, int width, int height);

    /** The whole of a picture at its own size. */
    RowScaler (int width, int height);

    /** The next row of the picture: `sourceWidth` pixels of 3 bytes (RGB) or 4 (RGBA, not premultiplied). */
    void addRow (const juce::uint8* row, int bytesPerPixel);

    /** The next row of the picture in the framework's premultiplied pixels. */
    void addRow (const juce::PixelARGB* row);

    /** The image, once every row of the picture has been added. */
    juce::Image result();

private:
    /** Where a column of the picture goes: `first` of it to `imageX`, `second` to the column after. */
    struct Share
    {
        int imageX;
        float first, second;
    };

    template <typename ColourOf>
    void addScaledRow (ColourOf colourOf);
    /** The image's line that the next row of the picture is copied to, or nullptr when it is cut off. */
    juce::PixelARGB* nextCopiedLine();
    void finishRow();

    juce::Image image;
    double top, bottom, rowsPerRow;
    bool copies = false;
    std::vector<Share> shares;
    std::vector<float> sums, rowSums;
    int firstColumn = 0, nextSourceRow = 0, nextImageRow = 0;
};

/** A decoded picture as the plan wants it: the same image when it keeps all of it, else cut and scaled. */
juce::Image fitted (const juce::Image& picture);
} // namespace pictureFitting

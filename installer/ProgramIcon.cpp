#include "installer/ProgramIcon.h"

#include "resources/EmblemOutline.h"

namespace tovir::installer
{
namespace
{
/** One closed outline as SVG path data. */
template <typename Points>
juce::String outlineData (const Points& points)
{
    juce::String data;
    for (const auto& point : points)
        data << (data.isEmpty() ? "M" : " L") << point.x << " " << point.y;
    return data + " Z";
}
} // namespace

juce::String makeProgramIconSvg()
{
    // The emblem fills three quarters of the panel, centred, as in the header. Colours from the editor's
    // palette: dark panel, brown outline, copper.
    const auto inset = emblem::designSize / 8.0f;
    juce::String svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n"
        << "  <rect x=\"1\" y=\"1\" width=\"62\" height=\"62\" rx=\"10\" fill=\"#211c17\" stroke=\"#514033\" stroke-width=\"2\"/>\n"
        << "  <path transform=\"translate(" << inset << " " << inset << ") scale(0.75)\" fill=\"#c49a62\" d=\""
        << outlineData (emblem::body) << " " << outlineData (emblem::stem) << "\"/>\n"
        << "</svg>\n";
    return svg;
}
} // namespace tovir::installer

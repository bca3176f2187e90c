#pragma once

#include <juce_core/juce_core.h>

namespace tovir::installer
{
/** The program's icon as an SVG document: the emblem in the header's copper on a dark panel, as the
    editor's header shows it. Desktop menus show it beside the shortcuts. */
juce::String makeProgramIconSvg();
} // namespace tovir::installer

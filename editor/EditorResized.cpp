// The editor's layout: the header, the viewport, and the row helpers the pages place their cards with.

#include "editor/QuarnAudioProcessorEditor.h"

using namespace editorLayout;

// The order of the steps matters: the page layouts read surfaceWidth and columnWidth through
// addSection, and they fill `sections`, which the jump list is then built from.
void QuarnAudioProcessorEditor::resized()
{
    const auto width = getWidth(), height = getHeight();
    const bool narrow = width < header::narrowWidth;

    // Widths are taken from what is left of the row, so a narrow window shrinks buttons instead of overlapping them.
    auto row = juce::Rectangle<int> (header::rowX, header::rowY,
                                     std::max (0, width - header::rowX - header::rowRightMargin), header::rowHeight);
    const auto pageButtonWidth = narrow ? header::narrowPageButtonWidth : header::pageButtonWidth;
    ampPageButton.setBounds (row.removeFromLeft (pageButtonWidth));
    row.removeFromLeft (header::pageButtonGap);
    fxPageButton.setBounds (row.removeFromLeft (pageButtonWidth));
    row.removeFromLeft (header::pageButtonGap);
    toolsPageButton.setBounds (row.removeFromLeft (pageButtonWidth));

    // The right-hand controls are cut from the right end of what the page buttons left. Once the
    // row is used up, removeFromRight yields zero width, so in a very narrow window the audio
    // settings button vanishes first.
    sizeBox.setBounds (row.removeFromRight (header::sizeBoxWidth));
    row.removeFromRight (header::rightGap);
    sizeLabel.setBounds (row.removeFromRight (header::sizeLabelWidth));
    row.removeFromRight (header::rightGap);
    audioSettingsButton.setBounds (row.removeFromRight (narrow ? header::narrowAudioSettingsWidth
                                                               : header::audioSettingsWidth));

    // Placed from the window's right edge and not from the row, so it keeps its full width however
    // narrow the window is.
    jumpToModuleBox.setBounds (width - header::jumpRightOffset, header::jumpY, header::jumpWidth, header::jumpHeight);

    viewport.setBounds (surface::viewportX, surface::viewportY, std::max (0, width - surface::viewportSideMargins),
                        std::max (0, height - surface::viewportY - surface::viewportBottomMargin));

    // The scroll bar's thickness is taken off whether or not a bar shows, so the columns do not
    // change width when a taller page makes one appear.
    const auto contentWidth = viewport.getWidth() - viewport.getScrollBarThickness();
    surfaceWidth = std::max (0, contentWidth - surface::surfaceWidthTrim);
    columnWidth = std::max (0, (contentWidth - surface::columnGaps) / 2);

    // The page layouts append to `sections`, so without clearing it each resize would list every
    // card again. The meter bounds are emptied because the FX page sets none and would otherwise
    // keep those of the page shown before.
    sections.clear();
    inMeterBounds = {};
    outMeterBounds = {};

    switch (currentPage)
    {
        case (int) Page::amp:   layoutAmpPage(); break;
        case (int) Page::fx:    layoutFxPage(); break;
        case (int) Page::tools: layoutToolsPage(); break;
        default: break;
    }

    // An index outside the table counts as height 0. The surface is then still as tall as the
    // viewport, so it fills the view on short pages too.
    const auto pageHeight = currentPage >= 0 && currentPage < (int) pageHeights.size() ? pageHeights[(size_t) currentPage] : 0;
    surface.setSize (surfaceWidth, std::max (pageHeight, viewport.getHeight()));

    // Item ids are the section's index plus one, because a ComboBox keeps id 0 for "nothing
    // selected". Untitled sections are skipped but still use up their number: with sections 0 and
    // 2 titled, the ids are 1 and 3, so id - 1 remains a valid index into `sections`.
    jumpToModuleBox.clear (juce::dontSendNotification);
    for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].title.isNotEmpty())
            jumpToModuleBox.addItem (sections[i].title, (int) i + 1);

    // setSize repaints nothing when the size stays the same, as it can when only the page changes.
    surface.repaint();
}

//==============================================================================
juce::Rectangle<int> QuarnAudioProcessorEditor::addSection (const juce::String& title, int column, int y, int height,
                                                            int span)
{
    // Column 0 starts at one margin, column 1 at two margins plus a column width. A card of span 2
    // is as wide as the surface less both margins whatever its column, so it fits the surface only
    // from column 0.
    const auto x = surface::margin + column * (surface::margin + columnWidth);
    const auto cardWidth = span == 2 ? surfaceWidth - 2 * surface::margin : columnWidth;
    sections.push_back ({ x, y, cardWidth, height, title });

    // What the caller gets is the space inside the inset and below the title, never of negative
    // size. The row helpers cut their rows from its top.
    return { x + card::inset, y + card::inset + card::titleHeight, std::max (0, cardWidth - 2 * card::inset),
             std::max (0, height - 2 * card::inset - card::titleHeight) };
}

// The enum value is the index into cardPlacements, so that table must keep the order of Card.
juce::Rectangle<int> QuarnAudioProcessorEditor::addCard (Card which)
{
    const auto& placement = cardPlacements[(size_t) which];
    return addSection (placement.title, placement.column, placement.y, placement.height, placement.span);
}

// `area` is shortened by the row and its gap, so successive calls stack downwards. When no height
// is left, further rows get zero height instead of running out of the card.
void QuarnAudioProcessorEditor::layoutSliderRow (juce::Rectangle<int>& area, juce::Slider& slider, juce::Label& label)
{
    auto row = area.removeFromTop (rows::sliderRowHeight);
    label.setBounds (row.removeFromLeft (rows::sliderLabelWidth));
    label.setJustificationType (juce::Justification::centredLeft);
    slider.setBounds (row);
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, rows::sliderTextBoxWidth, rows::sliderTextBoxHeight);
    area.removeFromTop (rows::sliderRowGap);
}

void QuarnAudioProcessorEditor::layoutSliderRow (juce::Rectangle<int>& area, ParameterSlider& control)
{
    layoutSliderRow (area, control.slider, control.label);
}

// Fills the cells row by row from the area's top left corner. `columns` must be above zero, as it
// is a divisor. Cells have a fixed height and are not clipped to `area`, so the card must be tall
// enough for them.
void QuarnAudioProcessorEditor::layoutKnobGrid (juce::Rectangle<int>& area, std::initializer_list<ParameterSlider*> knobs,
                                                int columns)
{
    const auto cellWidth = area.getWidth() / columns;
    const auto knobWidth = std::max (cellWidth - 2 * rows::knobCellPadding, 0);

    int k = 0;
    for (auto* knob : knobs)
    {
        // With 3 columns the fifth knob has k = 4 and lands in column 4 % 3 = 1, row 4 / 3 = 1,
        // both counted from zero.
        const auto x = area.getX() + cellWidth * (k % columns) + rows::knobCellPadding;
        const auto y = area.getY() + rows::knobCellHeight * (k / columns);
        knob->label.setBounds (x, y, knobWidth, rows::knobLabelHeight);
        knob->label.setJustificationType (juce::Justification::centred);
        knob->slider.setBounds (x, y + rows::knobLabelHeight, knobWidth, rows::knobHeight);
        knob->slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, std::min (knobWidth, rows::knobTextBoxMaxWidth),
                                      rows::knobTextBoxHeight);
        ++k;
    }

    // Rounds up, so a partly filled last row counts in full: 4 knobs in 3 columns give (4 + 2) / 3
    // = 2 rows.
    const auto gridRows = ((int) knobs.size() + columns - 1) / columns;
    area.removeFromTop (std::min (area.getHeight(), rows::knobCellHeight * gridRows));
}

void QuarnAudioProcessorEditor::layoutComboRow (juce::Rectangle<int>& area, juce::Label& label, juce::ComboBox& box)
{
    auto row = area.removeFromTop (rows::comboRowHeight);
    label.setBounds (row.removeFromLeft (rows::comboLabelWidth));
    label.setJustificationType (juce::Justification::centredLeft);
    box.setBounds (row);
    area.removeFromTop (rows::comboRowGap);
}

void QuarnAudioProcessorEditor::layoutComboRow (juce::Rectangle<int>& area, ParameterChoice& control)
{
    layoutComboRow (area, control.label, control.box);
}

// Four items share the width that three gaps leave over. The list must not be empty, because its
// size is a divisor.
void QuarnAudioProcessorEditor::layoutButtonRow (juce::Rectangle<int>& area,
                                                 std::initializer_list<juce::Component*> components)
{
    auto row = area.removeFromTop (rows::buttonRowHeight);
    const auto count = (int) components.size();
    const auto itemWidth = std::max (0, (row.getWidth() - rows::buttonGap * (count - 1)) / count);

    for (auto* component : components)
    {
        component->setBounds (row.removeFromLeft (itemWidth));
        row.removeFromLeft (rows::buttonGap);
    }
    area.removeFromTop (rows::buttonRowGap);
}

void QuarnAudioProcessorEditor::layoutInlineRow (juce::Rectangle<int>& area,
                                                 std::initializer_list<juce::Component*> components)
{
    // The same shares, gaps and heights as a button row: each item is clipped to what is left of the row.
    layoutButtonRow (area, components);
}

// Adds no gap below, unlike the other row helpers, so any spacing has to be part of `height`.
void QuarnAudioProcessorEditor::layoutFullWidth (juce::Rectangle<int>& area, juce::Component& component, int height)
{
    component.setBounds (area.removeFromTop (height));
}

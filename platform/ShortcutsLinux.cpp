// Program shortcuts as desktop entries (the freedesktop.org Desktop Entry format) in the user's
// applications folder, where menus and launchers find them.

#include "platform/FileReplacement.h"
#include "platform/Platform.h"

namespace tovir::platform
{
namespace
{
/** A value of the types string and localestring: backslash and control characters escaped. */
juce::String escapeValue (const juce::String& text)
{
    return text.replace ("\\", "\\\\").replace ("\n", "\\n").replace ("\t", "\\t").replace ("\r", "\\r");
}

/** One argument of the Exec key: in double quotes when it holds a reserved character, with '"', '`', '$'
    and '\' escaped inside them; a literal '%' is doubled, since '%' starts a field code. */
juce::String quoteExecArgument (const juce::String& argument, bool alwaysQuote)
{
    const bool needsQuotes = alwaysQuote || argument.isEmpty() || argument.containsAnyOf (" \t\n\"'\\><~|&;$*?#()`");
    auto quoted = argument.replace ("%", "%%");
    if (needsQuotes)
    {
        quoted = quoted.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("`", "\\`").replace ("$", "\\$");
        quoted = "\"" + quoted + "\"";
    }
    return quoted;
}

juce::File getDataHome()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    if (juce::File::isAbsolutePath (dataHome))
        return juce::File (dataHome);
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return home == juce::File() ? juce::File() : home.getChildFile (".local/share");
}
} // namespace

juce::File getProgramShortcutFolder (const juce::String&)
{
    const auto dataHome = getDataHome();
    return dataHome == juce::File() ? juce::File() : dataHome.getChildFile ("applications");
}

juce::File getShortcutFile (const juce::File& folder, const juce::String& name)
{
    return folder.getChildFile (name + ".desktop");
}

WriteResult createShortcut (const juce::File& target, const juce::File& link, const juce::StringArray& arguments,
                     const juce::String& description, const juce::File& icon)
{
    // The program's path is always quoted; the Exec value is then escaped like any other string value.
    auto command = quoteExecArgument (target.getFullPathName(), true);
    for (const auto& argument : arguments)
        command << " " << quoteExecArgument (argument, false);

    juce::String entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=" << escapeValue (link.getFileNameWithoutExtension()) << "\n"
          << "Comment=" << escapeValue (description) << "\n";
    if (icon != juce::File())
        entry << "Icon=" << escapeValue (icon.getFullPathName()) << "\n";
    entry << "Exec=" << escapeValue (command) << "\n"
          << "Path=" << escapeValue (target.getParentDirectory().getFullPathName()) << "\n"
          << "Terminal=false\n"
          << "Categories=AudioVideo;Audio;\n";
    const auto bytes = entry.toStdString();
    return replaceFileContents (link, bytes.data(), bytes.size());
}
} // namespace tovir::platform

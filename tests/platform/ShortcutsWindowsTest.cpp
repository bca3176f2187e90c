// Shell links written by our platform layer, read back through the shell's own interface.
#include "platform/Platform.h"
#include "support/WindowsTesting.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace
{
using namespace tovir::platform;
using tovir::testing::TemporaryFolder;

// The link's fields as the shell returns them, so that the tests compare what was really stored
// and not what was passed in.
struct LinkContent
{
    juce::String path, arguments, workingFolder, description;
};

/** What the shell reads from a link file; nothing when it cannot load it. */
std::optional<LinkContent> readLink (const juce::File& link)
{
    ::CoInitializeEx (nullptr, COINIT_APARTMENTTHREADED);
    // Filled only after the link has loaded; a failure in any of the three nested calls leaves it
    // empty, which the caller sees as has_value() being false.
    std::optional<LinkContent> content;
    IShellLinkW* shellLink = nullptr;
    if (SUCCEEDED (::CoCreateInstance (CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                       reinterpret_cast<void**> (&shellLink))))
    {
        // The second interface of the same link object: loading the file through it sets what the
        // getters of shellLink return.
        IPersistFile* file = nullptr;
        if (SUCCEEDED (shellLink->QueryInterface (IID_IPersistFile, reinterpret_cast<void**> (&file))))
        {
            if (SUCCEEDED (file->Load (link.getFullPathName().toWideCharPointer(), STGM_READ)))
            {
                // One buffer serves all four getters, so each text is copied into its juce::String
                // before the next call overwrites it. It is longer than a path because arguments
                // may be.
                WCHAR text[MAX_PATH * 4] = {};
                LinkContent read;
                shellLink->GetPath (text, MAX_PATH, nullptr, 0);
                read.path = text;
                shellLink->GetArguments (text, MAX_PATH * 4);
                read.arguments = text;
                shellLink->GetWorkingDirectory (text, MAX_PATH);
                read.workingFolder = text;
                shellLink->GetDescription (text, MAX_PATH);
                read.description = text;
                content = read;
            }
            // Each interface pointer holds its own reference; both are released before
            // CoUninitialize closes COM on this thread.
            file->Release();
        }
        shellLink->Release();
    }
    ::CoUninitialize();
    return content;
}

TEST (Shortcuts, AreShellLinksToTheTargetWithItsArgumentsFolderAndDescription)
{
    const TemporaryFolder folder;
    const auto target = folder.get().getChildFile ("Programs\\Tovir\\Tovir.exe");
    // The target exists as a real file, and creating it also makes the Programs\Tovir folders that
    // serve as the working folder.
    ASSERT_TRUE (target.create().wasOk());
    const juce::String description (juce::CharPointer_UTF8 ("Tovir \xe2\x80\x94 Drennic Amplification"));

    struct Case { const char* name; juce::StringArray arguments; const char* expectedArguments; };
    // The first case shows that a link without arguments reads back as an empty string, the second
    // that a plain switch is stored unquoted.
    const Case cases[] = {
        { "Tovir", {}, "" },
        { "Tovir - Previous Version", { "--rollback" }, "--rollback" },
    };
    for (const auto& c : cases)
    {
        const auto link = getShortcutFile (folder.get(), c.name);
        EXPECT_EQ (link.getFileName(), juce::String (c.name) + ".lnk");
        ASSERT_TRUE (createShortcut (target, link, c.arguments, description)) << c.name;

        const auto content = readLink (link);
        ASSERT_TRUE (content.has_value()) << c.name;
        // Paths are compared without regard to case, as Windows file names are; arguments and
        // description must match exactly.
        EXPECT_TRUE (content->path.equalsIgnoreCase (target.getFullPathName())) << content->path;
        EXPECT_EQ (content->arguments, c.expectedArguments);
        EXPECT_TRUE (content->workingFolder.equalsIgnoreCase (target.getParentDirectory().getFullPathName()))
            << content->workingFolder;
        // The dash in the description lies outside ASCII, so this also shows that such text
        // survives saving and loading.
        EXPECT_EQ (content->description, description);
    }
}

TEST (Shortcuts, AreNotSavedIntoAFolderThatDoesNotExist)
{
    const TemporaryFolder folder;
    const auto target = folder.get().getChildFile ("Tovir.exe");
    ASSERT_TRUE (target.create().wasOk());
    // The target exists, which leaves the missing folder as the reason for the failure.
    EXPECT_FALSE (createShortcut (target, folder.get().getChildFile ("missing\\Tovir.lnk"), {}, "Tovir"));
}

TEST (ShortcutFolder, IsTheGroupInTheStartMenuPrograms)
{
    // The real Start menu folder differs between accounts and machines, so only the end of the
    // path is fixed: Programs, then the group's own name.
    const auto folder = getProgramShortcutFolder ("Tovir");
    EXPECT_EQ (folder.getFileName(), "Tovir");
    EXPECT_TRUE (juce::File::isAbsolutePath (folder.getFullPathName())) << folder.getFullPathName();
    EXPECT_TRUE (folder.getParentDirectory().getFileName().equalsIgnoreCase ("Programs"))
        << folder.getFullPathName();
}
} // namespace

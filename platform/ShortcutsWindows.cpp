// Program shortcuts as shell links (.lnk files) in the user's Start-menu programs folder.

#include "platform/Platform.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace tovir::platform
{
namespace
{
/** COM for this thread as a single-threaded apartment, for as long as the object lives. Its result does
    not matter: a thread that already has COM in another mode can still create the shell link. */
class ScopedComApartment
{
public:
    ScopedComApartment() : result (::CoInitializeEx (nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ScopedComApartment()
    {
        // Only a successful initialisation (S_OK or S_FALSE) is balanced by an uninitialisation.
        if (SUCCEEDED (result))
            ::CoUninitialize();
    }

private:
    const HRESULT result;
};

/** Releases a COM interface when it goes. */
template <typename Interface>
struct ComReleaser
{
    void operator() (Interface* object) const { object->Release(); }
};

template <typename Interface>
using ComPointer = std::unique_ptr<Interface, ComReleaser<Interface>>;

std::wstring toWide (const juce::String& text)
{
    return text.toWideCharPointer();
}

/** A COM failure as a write failure: a system error wrapped in an HRESULT keeps its code, so that a full
    disk reads as one. */
WriteResult fromComResult (HRESULT result)
{
    return WriteResult::fromSystemError (HRESULT_FACILITY (result) == FACILITY_WIN32 ? HRESULT_CODE (result)
                                                                                     : static_cast<int> (result));
}
} // namespace

juce::File getProgramShortcutFolder (const juce::String& groupName)
{
    const ScopedComApartment apartment;
    PWSTR programs = nullptr;
    juce::File folder;
    if (SUCCEEDED (::SHGetKnownFolderPath (FOLDERID_Programs, 0, nullptr, &programs)))
        folder = juce::File (juce::String (programs)).getChildFile (groupName);
    // Freed whatever the result: the shell may hand out a buffer even when it fails.
    ::CoTaskMemFree (programs);
    return folder;
}

juce::File getShortcutFile (const juce::File& folder, const juce::String& name)
{
    return folder.getChildFile (name + ".lnk");
}

WriteResult createShortcut (const juce::File& target, const juce::File& link, const juce::StringArray& arguments,
                     const juce::String& description, const juce::File& icon)
{
    const ScopedComApartment apartment;

    IShellLinkW* createdLink = nullptr;
    if (const auto created = ::CoCreateInstance (CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                                 reinterpret_cast<void**> (&createdLink));
        FAILED (created))
        return fromComResult (created);
    const ComPointer<IShellLinkW> shellLink (createdLink);

    // The setters' results do not decide anything: a link that saves is what counts.
    shellLink->SetPath (toWide (target.getFullPathName()).c_str());
    shellLink->SetArguments (toWide (arguments.joinIntoString (" ")).c_str());
    shellLink->SetWorkingDirectory (toWide (target.getParentDirectory().getFullPathName()).c_str());
    shellLink->SetDescription (toWide (description).c_str());
    if (icon != juce::File())
        shellLink->SetIconLocation (toWide (icon.getFullPathName()).c_str(), 0);

    IPersistFile* createdFile = nullptr;
    if (const auto queried = shellLink->QueryInterface (IID_IPersistFile, reinterpret_cast<void**> (&createdFile));
        FAILED (queried))
        return fromComResult (queried);
    const ComPointer<IPersistFile> persistFile (createdFile);
    const auto saved = persistFile->Save (toWide (link.getFullPathName()).c_str(), TRUE);
    return SUCCEEDED (saved) ? WriteResult::ok() : fromComResult (saved);
}
} // namespace tovir::platform

#include "installer/Payload.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

namespace tovir::installer
{
juce::MemoryBlock loadPayloadResource (PayloadIdentifier identifier)
{
    // Resources of the running program stay mapped for as long as it runs: nothing to free.
    const auto module = ::GetModuleHandleW (nullptr);
    // RT_RCDATA in its wide form, whatever the UNICODE setting.
    const auto resource = ::FindResourceW (module, MAKEINTRESOURCEW (static_cast<int> (identifier)), MAKEINTRESOURCEW (10));
    if (resource == nullptr)
        return {};
    const auto loaded = ::LoadResource (module, resource);
    const auto* bytes = loaded != nullptr ? ::LockResource (loaded) : nullptr;
    if (bytes == nullptr)
        return {};
    return { bytes, static_cast<size_t> (::SizeofResource (module, resource)) };
}
} // namespace tovir::installer

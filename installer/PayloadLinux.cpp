/*
 * Copies a requested executable out of the program's own image, where a pair of linker symbols
 * marks its first byte and the position just past its last.
 */
#include "installer/Payload.h"

// Defined by the build's generated Payloads.S, which includes the built executables byte for byte.
extern "C" const char tovir_application_payload_begin[], tovir_application_payload_end[];
// These must stay arrays: declared as pointers, they would read payload bytes as an address. C
// linkage keeps the names unmangled, matching the assembler's labels.
extern "C" const char tovir_launcher_payload_begin[], tovir_launcher_payload_end[];
extern "C" const char tovir_reader_payload_begin[], tovir_reader_payload_end[];

namespace tovir::installer
{
juce::MemoryBlock loadPayloadResource (PayloadIdentifier identifier)
{
    switch (identifier)
    {
        case applicationPayload:
            return { tovir_application_payload_begin,
                     static_cast<size_t> (tovir_application_payload_end - tovir_application_payload_begin) };
        case launcherPayload:
            return { tovir_launcher_payload_begin,
                     static_cast<size_t> (tovir_launcher_payload_end - tovir_launcher_payload_begin) };
        case readerPayload:
            return { tovir_reader_payload_begin, static_cast<size_t> (tovir_reader_payload_end - tovir_reader_payload_begin) };
    }
    // Reached only by a value outside the enumeration's three; Installer::install treats an empty
    // block as a missing payload and stops.
    return {};
}
} // namespace tovir::installer

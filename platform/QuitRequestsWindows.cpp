#include "platform/QuitRequests.h"

namespace tovir::platform
{
// A windowed program has no console and so receives no console control event; the end of the user's session
// comes as a window message that the framework already hands to the application as its quit request.
void catchQuitRequests() {}

bool takeQuitRequest()
{
    return false;
}
} // namespace tovir::platform

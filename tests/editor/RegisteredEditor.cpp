// The editor tests open the editor through the processor, as a host does: the editor is registered as the
// application registers it, before any test makes a processor.
#include "editor/EditorRegistration.h"

namespace
{
[[maybe_unused]] const bool editorRegistered = (registerEditor(), true);
} // namespace

#include "nam/model_loading.h"

namespace nam
{
// One line per architecture, in this order: "Linear", "LSTM", "WaveNet", "ConvNet", "SlimmableContainer".
// The processor adds "Container" itself.
void registerBuiltInArchitectures (ConfigParserRegistry& registry)
{
}
} // namespace nam

#include "nam/model_loading.h"

#include "nam/container.h"
#include "nam/convnet.h"
#include "nam/linear.h"
#include "nam/lstm.h"
#include "nam/wavenet/config.h"

namespace nam
{
// One line per architecture, in this order: "Linear", "LSTM", "WaveNet", "ConvNet", "SlimmableContainer".
// The processor adds "Container" itself.
void registerBuiltInArchitectures (ConfigParserRegistry& registry)
{
    registry.registerParser ("Linear", linear::parseLinearConfig);
    registry.registerParser ("LSTM", lstm::parseLSTMConfig);
    registry.registerParser ("WaveNet", wavenet::parseWaveNetOrSlimmableConfig);
    registry.registerParser ("ConvNet", convnet::parseConvNetConfig);
    registry.registerParser ("SlimmableContainer", container::parseContainerConfig);
}
} // namespace nam

# The framework's core and cryptography modules, compiled once into a static library that the application,
# the launcher, the installer and the test programs all link. The framework's modules are INTERFACE
# libraries that compile their sources into whatever links them; these two keep their headers, definitions
# and system libraries there, and lose their sources to this library.
get_target_property(tovir_core_sources juce_core INTERFACE_SOURCES)
get_target_property(tovir_cryptography_sources juce_cryptography INTERFACE_SOURCES)
add_library(tovir_framework_core STATIC ${tovir_core_sources} ${tovir_cryptography_sources})
set_property(TARGET juce_core juce_cryptography PROPERTY INTERFACE_SOURCES "")

# One compiled copy serves every program, so it is built with the settings they share. juce::URL's own
# networking is used by none of them (the update client has its own HTTPS layer): no program links curl
# for it.
target_compile_definitions(tovir_framework_core PRIVATE JUCE_USE_CURL=0)
target_link_libraries(tovir_framework_core
    PUBLIC juce::juce_cryptography
    PRIVATE juce::juce_recommended_config_flags)

# The framework's modules are INTERFACE libraries that compile their sources into whatever links them. Our
# libraries that several programs share are therefore compiled against the modules' headers only (include
# paths and definitions, taken from the modules and everything they depend on), and each program links
# the modules itself, so that no program compiles a module twice.
function(tovir_use_juce_headers target visibility)
    foreach(module IN LISTS ARGN)
        target_include_directories(${target} ${visibility}
            $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${target} ${visibility}
            $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
    endforeach()
endfunction()

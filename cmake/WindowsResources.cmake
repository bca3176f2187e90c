# The resources every Windows program of the project carries: its version block, and the manifest that
# runs it with the rights of the user who starts it (no elevation prompt, even for a name with "Setup").

# Adds to `target` a version block with `description` as file description and product name, and the
# manifest.
function(tovir_add_windows_resources target description)
    set(TOVIR_RC_DESCRIPTION "${description}")
    set(TOVIR_RC_VERSION "${PROJECT_VERSION}")
    set(TOVIR_RC_VERSION_NUMBERS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
    set(TOVIR_RC_FILE_NAME "${target}.exe")
    set(TOVIR_RC_MANIFEST "${PROJECT_SOURCE_DIR}/cmake/asInvoker.manifest")
    set(resource_file ${CMAKE_CURRENT_BINARY_DIR}/${target}Resources.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/WindowsProgram.rc.in ${resource_file} @ONLY)
    target_sources(${target} PRIVATE ${resource_file})
    set_source_files_properties(${resource_file} PROPERTIES OBJECT_DEPENDS ${TOVIR_RC_MANIFEST})
endfunction()

# Adds the manifest alone, for a program whose version block the framework writes.
function(tovir_add_windows_manifest target)
    set(resource_file ${CMAKE_CURRENT_BINARY_DIR}/${target}Manifest.rc)
    file(WRITE ${resource_file} "1 24 \"${PROJECT_SOURCE_DIR}/cmake/asInvoker.manifest\"\n")
    target_sources(${target} PRIVATE ${resource_file})
endfunction()

# Developer drivers.

# baseline-cache PROJECT_DIR: the baseline cache document (fingerprints, contracts, models) of the
# project's current contracts.
add_executable(baseline-cache tools/baseline_cache.cc)
target_link_libraries(baseline-cache PRIVATE tembro_services tembro_baseline_sources tembro_generation tembro_contracts tembro_platform)
set_target_properties(baseline-cache PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

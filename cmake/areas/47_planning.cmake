# Planned changes, endpoint filters, removal planning, the safe writer and the formatters.
tembro_unit_test(planning DEPS tembro_services tembro_platform)

# bench-formatting [N] [MODE]: N generated-sized modules formatted one at a time and as one parallel batch.
add_executable(bench-formatting bench/formatting/formatting_bench.cc)
target_link_libraries(bench-formatting PRIVATE tembro_platform)
set_target_properties(bench-formatting PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

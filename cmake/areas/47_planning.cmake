# Planned changes, endpoint filters, removal planning, the safe writer and the formatters.
tembro_unit_test(planning DEPS tembro_services tembro_platform)

# bench-formatting [N] [MODE] [ROUNDS]: N generated-sized modules formatted one at a time and as one parallel batch.
add_executable(bench-formatting bench/formatting/formatting_bench.cc)
target_link_libraries(bench-formatting PRIVATE tembro_platform)
set_target_properties(bench-formatting PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

if(TEMBRO_TESTS)
  # Python's fnmatch is the oracle for the endpoint-filter wildcard.
  add_executable(wildcard-probe tests/differential/planning/wildcard_probe.cc)
  target_link_libraries(wildcard-probe PRIVATE tembro_services)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME differential_wildcard
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/differential/planning/wildcard_oracle.py
                   $<TARGET_FILE:wildcard-probe>)
  # The real black, one text at a time, is the oracle for the formatted tree.
  add_test(NAME differential_formatting
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/differential/formatting/batch_oracle.py
                   $<TARGET_FILE:tembro> ${PROJECT_SOURCE_DIR}/tests/fixtures/projects/all_features
                   ${PROJECT_SOURCE_DIR}/tests/fixtures/projects/awkward_names)
endif()

# Generation rules: module and class names, Python literals, transport records and contract fingerprints.
tembro_module(tembro_generation DIRS src/core/rules/generation DEPS tembro_schema tembro_contract_rules tembro_foundation)
tembro_unit_test(generation DEPS tembro_generation)

# bench-generation-records [N]: every per-operation record for N and 4N operations, with the growth factor.
add_executable(bench-generation-records bench/generation/records_bench.cc)
target_link_libraries(bench-generation-records PRIVATE tembro_generation)
set_target_properties(bench-generation-records PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# The semantic stage: model registry, reference resolution, dependency graph, cross-file rules.
tembro_module(tembro_semantic DIRS src/core/rules/semantic DEPS tembro_schema tembro_contract_rules tembro_foundation)
# The unit tests write contract data as JSON text; they need no file loading.
tembro_unit_test(semantic DEPS tembro_semantic nlohmann_json::nlohmann_json)

if(TEMBRO_FUZZ)
  # Whole projects in one input: the semantic stage and the graph must agree.
  add_executable(fuzz_semantic tests/fuzz/semantic/fuzz_semantic.cc)
  target_link_libraries(fuzz_semantic PRIVATE tembro_semantic tembro_schema tembro_contract_rules tembro_yaml
                                              tembro_foundation)
  target_link_options(fuzz_semantic PRIVATE -fsanitize=fuzzer)
  if(TEMBRO_TESTS)
    # New inputs go to the build tree; the seeds in the source tree stay as committed.
    set(fuzz_semantic_work "${PROJECT_BINARY_DIR}/fuzz/semantic")
    file(MAKE_DIRECTORY "${fuzz_semantic_work}/corpus")
    add_test(NAME fuzz_semantic
             COMMAND fuzz_semantic -max_total_time=20 -timeout=10 -rss_limit_mb=2048 -max_len=65536
                     -artifact_prefix=${fuzz_semantic_work}/ "${fuzz_semantic_work}/corpus"
                     "${PROJECT_SOURCE_DIR}/tests/fuzz/semantic/seeds")
  endif()
endif()

# The schema stage: each contract file checked on its own.
tembro_module(tembro_schema DIRS src/core/rules/schema DEPS tembro_contract_rules tembro_foundation)
tembro_unit_test(schema DEPS tembro_schema tembro_contracts)

if(TEMBRO_FUZZ)
  add_executable(fuzz_schema tests/fuzz/schema/fuzz_schema.cc)
  target_link_libraries(fuzz_schema PRIVATE tembro_schema tembro_yaml)
  target_link_options(fuzz_schema PRIVATE -fsanitize=fuzzer)
  if(TEMBRO_TESTS)
    # New inputs go to the build tree; the seeds in the source tree stay as committed.
    set(fuzz_schema_work "${PROJECT_BINARY_DIR}/fuzz/schema")
    file(MAKE_DIRECTORY "${fuzz_schema_work}/corpus")
    add_test(NAME fuzz_schema
             COMMAND fuzz_schema -max_total_time=20 -timeout=10 -rss_limit_mb=2048 -max_len=65536
                     -artifact_prefix=${fuzz_schema_work}/ "${fuzz_schema_work}/corpus"
                     "${PROJECT_SOURCE_DIR}/tests/fuzz/schema/seeds")
  endif()
endif()

# Where baselines are read from (git history, saved cache files); the snapshots
# and the release-state lifecycle, tested against real git repositories and
# files made by the tests.
tembro_module(tembro_baseline_sources DIRS src/infrastructure/baseline DEPS tembro_yaml tembro_platform tembro_foundation)
tembro_unit_test(baseline DEPS tembro_services tembro_baseline_sources tembro_generation tembro_contracts)

if(TEMBRO_FUZZ)
  # The release-state loader and the baseline cache reader on arbitrary file content.
  foreach(target IN ITEMS release_state baseline_cache)
    add_executable(fuzz_${target} tests/fuzz/baseline/fuzz_${target}.cc)
    target_link_libraries(fuzz_${target} PRIVATE tembro_services tembro_baseline_sources tembro_platform)
    target_include_directories(fuzz_${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
  endforeach()
  if(TEMBRO_TESTS)
    # New inputs go to the build tree; the seeds in the source tree stay as committed.
    foreach(pair IN ITEMS "release_state|release_state_seeds" "baseline_cache|cache_seeds")
      string(REPLACE "|" ";" parts "${pair}")
      list(GET parts 0 target)
      list(GET parts 1 seeds)
      set(work "${PROJECT_BINARY_DIR}/fuzz/${target}")
      file(MAKE_DIRECTORY "${work}/corpus")
      add_test(NAME fuzz_${target}
               COMMAND fuzz_${target} -max_total_time=10 -timeout=10 -rss_limit_mb=2048 -max_len=65536
                       -artifact_prefix=${work}/ "${work}/corpus" "${PROJECT_SOURCE_DIR}/tests/fuzz/baseline/${seeds}")
    endforeach()
  endif()
endif()

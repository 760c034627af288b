# The template engine (a self-contained library), the texts of the built-in
# templates (no engine needed to read them) and the renderer adapter.
tembro_module(jinja DIRS src/jinja DEPS PkgConfig::ICU)
tembro_module(tembro_builtin_templates DIRS src/infrastructure/builtin_templates)
tembro_module(tembro_templates DIRS src/infrastructure/templates
              DEPS jinja tembro_builtin_templates tembro_foundation tembro_platform)

# Built-in templates are compiled into the program: templates/*.j2 become one generated source.
file(GLOB TEMBRO_BUILTIN_TEMPLATES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/templates/*.j2")
list(SORT TEMBRO_BUILTIN_TEMPLATES)
set(TEMBRO_EMBEDDED_TEMPLATES_CC "${PROJECT_BINARY_DIR}/generated/embedded_templates.cc")
add_custom_command(
  OUTPUT "${TEMBRO_EMBEDDED_TEMPLATES_CC}"
  COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${TEMBRO_EMBEDDED_TEMPLATES_CC}" "-DINPUTS=${TEMBRO_BUILTIN_TEMPLATES}"
          -P "${PROJECT_SOURCE_DIR}/cmake/embed_templates.cmake"
  DEPENDS ${TEMBRO_BUILTIN_TEMPLATES} "${PROJECT_SOURCE_DIR}/cmake/embed_templates.cmake"
  COMMENT "Embedding built-in templates"
  VERBATIM)
target_sources(tembro_builtin_templates PRIVATE "${TEMBRO_EMBEDDED_TEMPLATES_CC}")

add_executable(jinja-render tools/jinja_render.cc)
target_link_libraries(jinja-render PRIVATE tembro_templates nlohmann_json::nlohmann_json)
if(TEMBRO_SANITIZE)
  # Sanitized runs free everything before exiting, so leaks are reported.
  target_compile_definitions(jinja-render PRIVATE TEMBRO_SANITIZED)
endif()

# Times parsing and rendering alone, for comparison with the reference engine (bench/jinja/run.py).
add_executable(bench_jinja bench/jinja/bench_jinja.cc)
target_link_libraries(bench_jinja PRIVATE jinja nlohmann_json::nlohmann_json)

tembro_unit_test(jinja DEPS jinja)
tembro_unit_test(templates DEPS tembro_templates)

if(TEMBRO_TESTS)
  add_test(NAME differential_jinja
           COMMAND python3 "${PROJECT_SOURCE_DIR}/tests/differential/jinja/run.py" $<TARGET_FILE:jinja-render>)
endif()

if(TEMBRO_FUZZ)
  add_executable(fuzz_jinja tests/fuzz/jinja/fuzz_jinja.cc)
  target_link_libraries(fuzz_jinja PRIVATE jinja)
  target_link_options(fuzz_jinja PRIVATE -fsanitize=fuzzer)
  if(TEMBRO_TESTS)
    # New inputs go to the build tree; the seeds in the source tree stay as committed.
    set(fuzz_jinja_work "${PROJECT_BINARY_DIR}/fuzz/jinja")
    file(MAKE_DIRECTORY "${fuzz_jinja_work}/corpus")
    add_test(NAME fuzz_jinja
             COMMAND fuzz_jinja -max_total_time=20 -max_len=1024 -timeout=10 -rss_limit_mb=2048
                     -artifact_prefix=${fuzz_jinja_work}/ "${fuzz_jinja_work}/corpus"
                     "${PROJECT_SOURCE_DIR}/tests/fuzz/jinja/corpus")
  endif()
endif()

# Runtime test of the generated FastAPI application: each fixture project is
# generated with `tembro gen` in a scratch copy, then served and exercised by
# tests/runtime/test_generated_app.py under the system Python.
if(TEMBRO_TESTS)
  foreach(project all_features awkward_names)
    add_test(NAME runtime_${project}
             COMMAND bash "${PROJECT_SOURCE_DIR}/tests/runtime/run.sh" $<TARGET_FILE:tembro>
                     "${PROJECT_SOURCE_DIR}/tests/fixtures/projects/${project}")
  endforeach()
  add_test(NAME runtime_example_shop
           COMMAND bash "${PROJECT_SOURCE_DIR}/tests/runtime/run.sh" $<TARGET_FILE:tembro>
                   "${PROJECT_SOURCE_DIR}/examples/shop" --baseline-ref shop-1.0)
endif()

# A project fresh from `tembro init` (no git history, so its first gen names a baseline).
if(TEMBRO_TESTS)
  add_test(NAME runtime_init_project
           COMMAND bash -c "set -e; dir=$(mktemp -d); trap 'rm -rf \"$dir\"' EXIT; \"$0\" init --project-dir \"$dir\" >/dev/null; bash \"$1\" \"$0\" \"$dir\" --baseline-ref v0"
                   $<TARGET_FILE:tembro> "${PROJECT_SOURCE_DIR}/tests/runtime/run.sh")
endif()

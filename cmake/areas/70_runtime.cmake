# Runtime test of the generated FastAPI application: each fixture project is
# generated with `tembro gen` in a scratch copy, then served and exercised by
# tests/runtime/test_generated_app.py, once under the system Python and once
# in the Debian 13 root that tools/install-deps.sh builds (a newer FastAPI and
# pydantic), entered through chroot.
if(TEMBRO_TESTS)
  if(DEFINED ENV{TEMBRO_TRIXIE_ROOT})
    set(TEMBRO_TRIXIE_ROOT "$ENV{TEMBRO_TRIXIE_ROOT}")
  else()
    set(TEMBRO_TRIXIE_ROOT "/var/lib/tembro/roots/trixie")
  endif()
  # The sanitized build checks tembro itself: the second stack adds nothing there.
  set(runtime_stacks system)
  if(NOT TEMBRO_SANITIZE)
    list(APPEND runtime_stacks trixie)
  endif()
  set(runtime_root_system "")
  set(runtime_root_trixie "${TEMBRO_TRIXIE_ROOT}")

  foreach(stack ${runtime_stacks})
    set(suffix "")
    if(NOT stack STREQUAL "system")
      set(suffix "_${stack}")
    endif()
    foreach(project all_features awkward_names stdlib_names)
      add_test(NAME runtime_${project}${suffix}
               COMMAND bash "${PROJECT_SOURCE_DIR}/tests/runtime/run.sh" $<TARGET_FILE:tembro>
                       "${PROJECT_SOURCE_DIR}/tests/fixtures/projects/${project}")
      set_tests_properties(runtime_${project}${suffix} PROPERTIES ENVIRONMENT "TEMBRO_PYTHON_ROOT=${runtime_root_${stack}}")
    endforeach()
    add_test(NAME runtime_example_shop${suffix}
             COMMAND bash "${PROJECT_SOURCE_DIR}/tests/runtime/run.sh" $<TARGET_FILE:tembro>
                     "${PROJECT_SOURCE_DIR}/examples/shop" --baseline-ref shop-1.0)
    # A project fresh from `tembro init` (no git history, so its first gen names a baseline).
    add_test(NAME runtime_init_project${suffix}
             COMMAND bash -c "set -e; dir=$(mktemp -d); trap 'rm -rf \"$dir\"' EXIT; \"$0\" init --project-dir \"$dir\" >/dev/null; bash \"$1\" \"$0\" \"$dir\" --baseline-ref v0"
                     $<TARGET_FILE:tembro> "${PROJECT_SOURCE_DIR}/tests/runtime/run.sh")
    set_tests_properties(runtime_example_shop${suffix} runtime_init_project${suffix}
                         PROPERTIES ENVIRONMENT "TEMBRO_PYTHON_ROOT=${runtime_root_${stack}}")
  endforeach()
endif()

# `mypy --strict` from the Debian 13 root on each runtime project's generated
# application and on handlers typed against its Handler protocols; and on the
# table of handler mistakes written against the example shop, each of which
# must be reported as what it is.
if(TEMBRO_TESTS AND NOT TEMBRO_SANITIZE)
  set(typecheck "${PROJECT_SOURCE_DIR}/tests/runtime/typecheck.sh")
  foreach(project all_features awkward_names stdlib_names)
    add_test(NAME runtime_typecheck_${project}
             COMMAND bash "${typecheck}" $<TARGET_FILE:tembro> "${PROJECT_SOURCE_DIR}/tests/fixtures/projects/${project}")
  endforeach()
  add_test(NAME runtime_typecheck_example_shop
           COMMAND bash "${typecheck}" $<TARGET_FILE:tembro> "${PROJECT_SOURCE_DIR}/examples/shop" --baseline-ref shop-1.0)
  add_test(NAME runtime_typecheck_init_project
           COMMAND bash -c "set -e; dir=$(mktemp -d); trap 'rm -rf \"$dir\"' EXIT; \"$0\" init --project-dir \"$dir\" >/dev/null; bash \"$1\" \"$0\" \"$dir\" --baseline-ref v0"
                   $<TARGET_FILE:tembro> "${typecheck}")
  add_test(NAME runtime_typecheck_mistakes
           COMMAND bash "${typecheck}" --mistakes "${PROJECT_SOURCE_DIR}/tests/runtime/typecheck_mistakes"
                   $<TARGET_FILE:tembro> "${PROJECT_SOURCE_DIR}/examples/shop" --baseline-ref shop-1.0)
  set_tests_properties(
    runtime_typecheck_all_features runtime_typecheck_awkward_names runtime_typecheck_stdlib_names
    runtime_typecheck_example_shop runtime_typecheck_init_project runtime_typecheck_mistakes
    PROPERTIES ENVIRONMENT "TEMBRO_PYTHON_ROOT=${TEMBRO_TRIXIE_ROOT}")
endif()

# `tembro export openapi` against the document each generated application
# serves, on the system Python. openapi_edges holds what the other projects
# do not: errors sharing a status with each other and with the application's
# own answers, null types, floats and non-ASCII texts, a local model hiding
# two shared models of its short name.
if(TEMBRO_TESTS)
  foreach(project all_features awkward_names stdlib_names openapi_edges)
    add_test(NAME export_openapi_${project}
             COMMAND bash "${PROJECT_SOURCE_DIR}/tests/runtime/export_openapi.sh" $<TARGET_FILE:tembro>
                     "${PROJECT_SOURCE_DIR}/tests/fixtures/projects/${project}")
  endforeach()
  add_test(NAME export_openapi_example_shop
           COMMAND bash "${PROJECT_SOURCE_DIR}/tests/runtime/export_openapi.sh" $<TARGET_FILE:tembro>
                   "${PROJECT_SOURCE_DIR}/examples/shop" --baseline-ref shop-1.0)
endif()

# The exported document fed to the OpenAPI linter and TypeScript client
# generator that tools/install-deps.sh installs from
# tools/openapi-clients/package-lock.json.
if(TEMBRO_TESTS)
  if(DEFINED ENV{TEMBRO_OPENAPI_CLIENTS})
    set(TEMBRO_OPENAPI_CLIENTS "$ENV{TEMBRO_OPENAPI_CLIENTS}")
  else()
    set(TEMBRO_OPENAPI_CLIENTS "/var/lib/tembro/openapi-clients")
  endif()
  set(openapi_tools_projects)
  foreach(project all_features awkward_names stdlib_names openapi_edges)
    add_test(NAME openapi_tools_${project}
             COMMAND bash "${PROJECT_SOURCE_DIR}/tests/runtime/openapi_tools.sh" $<TARGET_FILE:tembro>
                     "${PROJECT_SOURCE_DIR}/tests/fixtures/projects/${project}")
    list(APPEND openapi_tools_projects openapi_tools_${project})
  endforeach()
  add_test(NAME openapi_tools_example_shop
           COMMAND bash "${PROJECT_SOURCE_DIR}/tests/runtime/openapi_tools.sh" $<TARGET_FILE:tembro>
                   "${PROJECT_SOURCE_DIR}/examples/shop")
  set_tests_properties(${openapi_tools_projects} openapi_tools_example_shop
                       PROPERTIES ENVIRONMENT "TEMBRO_OPENAPI_CLIENTS=${TEMBRO_OPENAPI_CLIENTS}")
endif()

# The HTTP adapters: the server `mock` answers requests through, the client `test` calls a server with.
tembro_module(tembro_http DIRS src/infrastructure/http DEPS tembro_foundation PkgConfig::HTTPLIB Threads::Threads)

if(TEMBRO_TESTS)
  # `tembro mock` on the example shop, over sockets on 127.0.0.1.
  add_test(NAME mock_server
           COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/mock/mock_server_test.py" $<TARGET_FILE:tembro>
                   "${PROJECT_SOURCE_DIR}")
  set_tests_properties(mock_server PROPERTIES TIMEOUT 120)
endif()

if(TEMBRO_TESTS)
  # `tembro test` against `tembro mock` of the shop and against a server that breaks the contracts.
  add_test(NAME test_command
           COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/mock/test_command_test.py" $<TARGET_FILE:tembro>
                   "${PROJECT_SOURCE_DIR}")
  set_tests_properties(test_command PROPERTIES TIMEOUT 120)
endif()

if(TEMBRO_TESTS)
  # `tembro test` against the generated application of the shop on uvicorn, on
  # this machine's Python and, outside the sanitized build, on the Debian 13
  # root's, as the runtime tests do.
  set(http_trixie_root "/var/lib/tembro/roots/trixie")
  if(DEFINED ENV{TEMBRO_TRIXIE_ROOT})
    set(http_trixie_root "$ENV{TEMBRO_TRIXIE_ROOT}")
  endif()
  add_test(NAME test_command_generated_app
           COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/mock/generated_app_test.py" $<TARGET_FILE:tembro>
                   "${PROJECT_SOURCE_DIR}")
  set_tests_properties(test_command_generated_app PROPERTIES TIMEOUT 180)
  if(NOT TEMBRO_SANITIZE)
    add_test(NAME test_command_generated_app_trixie
             COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/mock/generated_app_test.py" $<TARGET_FILE:tembro>
                     "${PROJECT_SOURCE_DIR}" "${http_trixie_root}")
    set_tests_properties(test_command_generated_app_trixie PROPERTIES TIMEOUT 240)
  endif()
endif()

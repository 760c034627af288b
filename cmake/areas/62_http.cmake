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

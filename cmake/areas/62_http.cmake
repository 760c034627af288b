# The HTTP adapter: the server `mock` answers requests through.
tembro_module(tembro_http DIRS src/infrastructure/http DEPS tembro_foundation PkgConfig::HTTPLIB Threads::Threads)

if(TEMBRO_TESTS)
  # `tembro mock` on the example shop, over sockets on 127.0.0.1.
  add_test(NAME mock_server
           COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/mock/mock_server_test.py" $<TARGET_FILE:tembro>
                   "${PROJECT_SOURCE_DIR}")
  set_tests_properties(mock_server PROPERTIES TIMEOUT 120)
endif()

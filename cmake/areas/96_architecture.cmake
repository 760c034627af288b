# The floors of the source tree and the map of them in docs/architecture.md.
if(TEMBRO_TESTS)
  add_test(NAME architecture
           COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/architecture/architecture_test.py")
endif()

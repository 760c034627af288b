# The user guide's command lines, run against this build.
if(TEMBRO_TESTS)
  add_test(NAME doc_commands
           COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/docs/run_doc_commands.py" $<TARGET_FILE:tembro>
                   "${PROJECT_SOURCE_DIR}")
endif()

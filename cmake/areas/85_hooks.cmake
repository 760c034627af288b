# The pre-commit hooks of .pre-commit-hooks.yaml, run by Debian's pre-commit.
if(TEMBRO_TESTS)
  add_test(NAME pre_commit_hooks
           COMMAND bash "${PROJECT_SOURCE_DIR}/tests/hooks/pre_commit_test.sh" $<TARGET_FILE:tembro> "${PROJECT_SOURCE_DIR}")
endif()

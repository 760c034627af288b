# JSON Schemas of the contract and configuration files, for editors.
tembro_module(tembro_editor_schema DIRS src/infrastructure/editor_schema
              DEPS tembro_schema tembro_contract_rules tembro_platform tembro_foundation nlohmann_json::nlohmann_json
                   PkgConfig::TOMLPP)

# The schemas against validate, under the system Python and its jsonschema.
if(TEMBRO_TESTS)
  add_test(NAME differential_editor_schema
           COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/schemas/check_editor_schemas.py"
                   $<TARGET_FILE:tembro> "${PROJECT_SOURCE_DIR}")
endif()

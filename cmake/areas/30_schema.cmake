# The schema stage: each contract file checked on its own.
tembro_module(tembro_schema DIRS src/core/rules/schema DEPS tembro_contract_rules tembro_foundation)
tembro_unit_test(schema DEPS tembro_schema tembro_contracts)

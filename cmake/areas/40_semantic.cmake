# The semantic stage: model registry, reference resolution, dependency graph, cross-file rules.
tembro_module(tembro_semantic DIRS src/core/rules/semantic DEPS tembro_schema tembro_contract_rules tembro_foundation)
tembro_unit_test(semantic DEPS tembro_semantic tembro_contracts)

# The semantic stage: model registry, reference resolution, dependency graph, cross-file rules.
tembro_module(tembro_semantic DIRS src/core/rules/semantic DEPS tembro_contract_rules tembro_foundation)
# The unit tests write contract data as JSON text; they need no file loading.
tembro_unit_test(semantic DEPS tembro_semantic nlohmann_json::nlohmann_json)

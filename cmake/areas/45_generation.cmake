# Generation rules: module and class names, Python literals, transport records and contract fingerprints.
# The fingerprints hash the JSON writer's compact sorted form, hence the platform dependency.
tembro_module(tembro_generation DIRS src/core/rules/generation DEPS tembro_contract_rules tembro_platform tembro_foundation)
tembro_unit_test(generation DEPS tembro_generation)

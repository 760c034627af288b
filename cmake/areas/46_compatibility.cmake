# Compatibility classification against a baseline, and the policy gate: pure rules.
tembro_module(tembro_compatibility DIRS src/core/rules/compatibility DEPS tembro_semantic tembro_foundation)
tembro_unit_test(compatibility DEPS tembro_compatibility tembro_services tembro_platform)

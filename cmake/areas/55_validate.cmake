# Diagnostic forms and the result envelope, the validation service and its fuzz target and benchmark.
tembro_unit_test(dto DEPS tembro_foundation tembro_platform)

# Tests of project initialisation (the init service and its profile rules).
tembro_unit_test(init DEPS tembro_services tembro_builtin_templates tembro_platform)

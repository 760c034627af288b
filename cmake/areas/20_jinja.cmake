# The template engine (a self-contained library) and the renderer adapter.
tembro_module(jinja DIRS src/jinja)
tembro_module(tembro_templates DIRS src/infrastructure/templates DEPS jinja tembro_foundation tembro_platform)
tembro_unit_test(jinja DEPS jinja)
tembro_unit_test(templates DEPS tembro_templates)

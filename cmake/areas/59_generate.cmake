# The generate service on real temporary projects: what an apply keeps when the disk or the user gets in its way.
tembro_unit_test(generate DEPS tembro_services tembro_baseline_sources tembro_contracts tembro_templates tembro_platform)

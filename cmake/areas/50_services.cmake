# Application services.
tembro_module(tembro_services DIRS src/application/services
              DEPS tembro_generation tembro_compatibility tembro_semantic tembro_schema tembro_foundation)
tembro_unit_test(services DEPS tembro_services tembro_platform)

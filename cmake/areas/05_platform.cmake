# Local adapters: configuration, files, git, child processes, JSON output.
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
tembro_module(tembro_platform
              DIRS src/infrastructure/config src/infrastructure/filesystem src/infrastructure/git
                   src/infrastructure/process src/infrastructure/output
              DEPS tembro_foundation PkgConfig::TOMLPP nlohmann_json::nlohmann_json fmt::fmt)
tembro_unit_test(platform DEPS tembro_platform)

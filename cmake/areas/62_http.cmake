# The HTTP adapter: the server `mock` answers requests through.
tembro_module(tembro_http DIRS src/infrastructure/http DEPS tembro_foundation PkgConfig::HTTPLIB Threads::Threads)

/*
 * Checks that text reaches the formatter port only when its target ends in .py. A recording port
 * stands in for the real formatter, and its log shows whether it was called and with what.
 */
#include "application/services/postprocess_python.h"

#include <gtest/gtest.h>

namespace tembro {
namespace {

// Records what it was asked to format.
class RecordingPostprocessor : public PythonPostprocessorPort {
 public:
  std::string format_python_content(const std::filesystem::path& project_dir, const std::filesystem::path& target_path,
                                    std::string_view source, PythonPostprocessMode mode) const override {
    calls.push_back(project_dir.string() + " " + target_path.string() + " " +
                    std::string(python_postprocess_mode_name(mode)));
    return "formatted " + std::string(source);
  }
  // Mutable because the port's method is const.
  mutable std::vector<std::string> calls;
};

TEST(PostprocessPython, OnlyPythonTargetsAreFormatted) {
  RecordingPostprocessor port;
  EXPECT_EQ(postprocess_python(port, "/p", "/p/gen/a.py", "x", PythonPostprocessMode::Black), "formatted x");
  // Near misses: a stub file, a template whose last extension is not .py, and a file named py with
  // no extension.
  for (const char* target : {"/p/gen/README.md", "/p/gen/a.pyi", "/p/gen/a.py.j2", "/p/gen/py"}) {
    EXPECT_EQ(postprocess_python(port, "/p", target, "x", PythonPostprocessMode::Black), "x") << target;
  }
  EXPECT_EQ(port.calls, std::vector<std::string>{"/p /p/gen/a.py black"});
}

}  // namespace
}  // namespace tembro

/*
 * Runs the Python post-processor against shell scripts that pose as ruff and black, plus one test
 * with the real black. The scripts live in a temporary directory that becomes the whole search
 * path, and they log or echo what they receive, so tests can check command lines, fallbacks, error
 * texts and the number of processes started. Later tests add a cache directory and build a new
 * post-processor for each run, so that what is remembered between runs must come from disk. The
 * search path must be in place before formatting starts, and its guard must end before the script
 * directory is deleted.
 */
#include "infrastructure/formatting/python_postprocessor.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "core/models/errors.h"
#include "unit/platform/temp_dir.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

// Puts only the given directory on the search path while it lives.
class ScopedSearchPath {
 public:
  explicit ScopedSearchPath(const fs::path& dir) {
    // The value is copied before the variable is changed, since the pointer from getenv may no
    // longer be valid after setenv.
    if (const char* old = std::getenv("PATH")) saved_ = old;
    ::setenv("PATH", dir.c_str(), 1);
  }
  ~ScopedSearchPath() {
    // An unset variable and an empty one are different states, so a missing value is put back by
    // unsetting it.
    if (saved_) {
      ::setenv("PATH", saved_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

 private:
  std::optional<std::string> saved_;
};

// A directory of fake formatters: shell scripts that see the same command line
// and standard input as the real ones.
class FakeFormatters {
 public:
  // The directory exists even when no script is added, so "not installed" means an empty search
  // directory and not a broken search path.
  FakeFormatters() { fs::create_directories(bin()); }
  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path project() const { return dir_.path(); }
  // The script sets its own PATH first: it inherits one that holds just the fake formatters, where
  // cat, sleep and basename would not be found.
  void add(const std::string& name, const std::string& body) {
    const fs::path script = bin() / name;
    // The stream is a temporary, so the file is closed at the end of this statement. Running a
    // script or program that is still open for writing can fail as busy.
    std::ofstream(script) << "#!/bin/sh\nPATH=/usr/bin:/bin\n" << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }

 private:
  testing::TempDir dir_;
};

// Folds the result and the expected kind of failure into one string, so a table can state either.
// Exceptions of other types pass through and fail the test.
std::string outcome(const PythonPostprocessor& formatter, const fs::path& project, PythonPostprocessMode mode,
                    const std::string& content = "x=1\n") {
  try {
    return formatter.format_python_content(project, project / "gen/m.py", content, mode);
  } catch (const InvalidValueError& error) {
    return std::string("error: ") + error.what();
  }
}

TEST(PythonPostprocessor, FormatterCommandLines) {
  FakeFormatters fake;
  // Prints the working directory, then each argument followed by a bar, then standard input. The
  // bars show where one argument ends, so a path split in two or an extra argument changes the
  // output.
  const std::string echo_args = "printf 'cwd=%s args=' \"$PWD\"; printf '%s|' \"$@\"; printf ' in='; cat";
  fake.add("ruff", "printf 'ruff '; " + echo_args);
  fake.add("black", "printf 'black '; " + echo_args);
  // Declared after `fake` so that it is destroyed first: PATH is restored while the script
  // directory still exists.
  ScopedSearchPath path(fake.bin());
  PythonPostprocessor formatter;
  const std::string cwd = "cwd=" + fake.project().string();
  const std::string target = (fake.project() / "gen/m.py").string();
  EXPECT_EQ(outcome(formatter, fake.project(), PythonPostprocessMode::Ruff),
            "ruff " + cwd + " args=format|--stdin-filename|" + target + "|-| in=x=1\n");
  EXPECT_EQ(outcome(formatter, fake.project(), PythonPostprocessMode::Black),
            "black " + cwd + " args=--stdin-filename|" + target + "|-| in=x=1\n");
  // With both formatters installed, Auto takes ruff and gives the same result as asking for ruff
  // by name.
  EXPECT_EQ(outcome(formatter, fake.project(), PythonPostprocessMode::Auto),
            "ruff " + cwd + " args=format|--stdin-filename|" + target + "|-| in=x=1\n");
  EXPECT_EQ(outcome(formatter, fake.project(), PythonPostprocessMode::None), "x=1\n");
}

TEST(PythonPostprocessor, ExitStatusesAndMissingFormatters) {
  // Reads all its input and then prints the name it was started under, which tells the cases which
  // formatter answered.
  const std::string ok = "cat >/dev/null; printf 'formatted by %s\\n' \"$(basename \"$0\")\"";
  const std::string silent_failure = "cat >/dev/null; exit 1";
  // A missing body means that formatter is not installed. A named mode does not fall back: Ruff
  // fails even where black is present. Auto moves on to black when ruff is missing or fails,
  // returns the text unchanged when neither exists, and raises an error when something ran but
  // nothing succeeded. The error text is the trimmed standard error, else the trimmed standard
  // output, else a fixed phrase.
  struct Case {
    const char* name;
    std::optional<std::string> ruff, black;
    PythonPostprocessMode mode;
    std::string expected;
  } cases[] = {
      {"nothing installed, auto", std::nullopt, std::nullopt, PythonPostprocessMode::Auto, "x=1\n"},
      {"nothing installed, ruff", std::nullopt, std::nullopt, PythonPostprocessMode::Ruff,
       "error: Postprocess failed: formatter 'ruff' is not installed."},
      {"nothing installed, black", std::nullopt, ok, PythonPostprocessMode::Ruff,
       "error: Postprocess failed: formatter 'ruff' is not installed."},
      {"black missing", ok, std::nullopt, PythonPostprocessMode::Black,
       "error: Postprocess failed: formatter 'black' is not installed."},
      {"silent failure", std::nullopt, silent_failure, PythonPostprocessMode::Black,
       "error: Postprocess failed for 'black': unknown formatter error"},
      {"standard error first", std::nullopt, "echo ignored; printf '\\n  cannot parse: 1:2 \\n\\n' >&2; exit 123",
       PythonPostprocessMode::Black, "error: Postprocess failed for 'black': cannot parse: 1:2"},
      {"standard output second", silent_failure + "", std::nullopt, PythonPostprocessMode::Ruff,
       "error: Postprocess failed for 'ruff': unknown formatter error"},
      {"output when error is blank", "echo ' out only '; echo '   ' >&2; exit 2", std::nullopt,
       PythonPostprocessMode::Ruff, "error: Postprocess failed for 'ruff': out only"},
      {"killed by a signal", "kill -9 $$", std::nullopt, PythonPostprocessMode::Ruff,
       "error: Postprocess failed for 'ruff': unknown formatter error"},
      {"auto: ruff fails, black works", silent_failure, ok, PythonPostprocessMode::Auto, "formatted by black\n"},
      {"auto: ruff works, black not tried", ok, silent_failure, PythonPostprocessMode::Auto, "formatted by ruff\n"},
      {"auto: ruff missing, black fails", std::nullopt, silent_failure, PythonPostprocessMode::Auto,
       "error: Postprocess failed: available formatters returned non-zero exit code."},
      {"auto: both fail", "echo no >&2; exit 1", silent_failure, PythonPostprocessMode::Auto,
       "error: Postprocess failed: available formatters returned non-zero exit code."},
      {"none never runs a formatter", silent_failure, silent_failure, PythonPostprocessMode::None, "x=1\n"},
  };
  for (const auto& c : cases) {
    // New for each case, so no script from an earlier case can be found.
    FakeFormatters fake;
    if (c.ruff) fake.add("ruff", *c.ruff);
    if (c.black) fake.add("black", *c.black);
    ScopedSearchPath path(fake.bin());
    PythonPostprocessor formatter;
    EXPECT_EQ(outcome(formatter, fake.project(), c.mode), c.expected) << c.name;
    // The batch gives the same outcome for a single text.
    std::string batch;
    try {
      // at(0) throws when the batch returns no result, where plain indexing would be undefined.
      batch = formatter.format_python_contents(fake.project(), {{fake.project() / "gen/m.py", "x=1\n"}}, c.mode).at(0);
    } catch (const InvalidValueError& error) {
      batch = std::string("error: ") + error.what();
    }
    EXPECT_EQ(batch, c.expected) << c.name << " (batch)";
  }
}

// The name goes into both the path and the text, as in gen/a.py with "a = 1", so a fake formatter
// can choose its behaviour from either.
std::vector<PostprocessJob> jobs_for(const fs::path& project, const std::vector<std::string>& names) {
  std::vector<PostprocessJob> jobs;
  for (const auto& name : names) jobs.push_back({project / "gen" / (name + ".py"), name + " = 1\n"});
  return jobs;
}

// The batch runs formatters side by side, yet reports what running them one
// after another would: results in job order, and the error of the first
// failing job even when a later job fails sooner.
TEST(PythonPostprocessor, BatchKeepsJobOrder) {
  FakeFormatters fake;
  // The third argument is the target path, after `format` and `--stdin-filename`. A legacy name
  // makes ruff fail so that black takes over, and a slow name delays the answer so that later jobs
  // finish first. For black the path is the second argument.
  fake.add("ruff",
           "case \"$3\" in *legacy*) echo 'ruff cannot' >&2; exit 1;; esac\n"
           "case \"$3\" in *slow*) sleep 0.3;; esac\n"
           "printf 'ruff:'; cat");
  fake.add(
      "black",
      "case \"$2\" in *slow_fail*) sleep 0.5; echo first >&2; exit 1;; *fast_fail*) echo third >&2; exit 1;; esac\n"
      "printf 'black:'; cat");
  ScopedSearchPath path(fake.bin());
  PythonPostprocessor formatter;

  // slow_a finishes after its neighbours yet must come first in the results. The two legacy jobs
  // switch to black on their own, without moving the other jobs away from ruff.
  const auto jobs = jobs_for(fake.project(), {"slow_a", "legacy_b", "c", "legacy_slow_d", "e", "f", "g"});
  EXPECT_EQ(formatter.format_python_contents(fake.project(), jobs, PythonPostprocessMode::Auto),
            (std::vector<std::string>{"ruff:slow_a = 1\n", "black:legacy_b = 1\n", "ruff:c = 1\n",
                                      "black:legacy_slow_d = 1\n", "ruff:e = 1\n", "ruff:f = 1\n", "ruff:g = 1\n"}));
  EXPECT_TRUE(formatter.format_python_contents(fake.project(), {}, PythonPostprocessMode::Black).empty());

  // The third job fails at once while the second is still sleeping. The batch must wait for the
  // second and report "first", because that is the error a one-by-one run would stop at.
  const auto failing = jobs_for(fake.project(), {"ok", "slow_fail", "fast_fail", "ok2", "fast_fail2"});
  try {
    formatter.format_python_contents(fake.project(), failing, PythonPostprocessMode::Black);
    ADD_FAILURE() << "no error";
  } catch (const InvalidValueError& error) {
    EXPECT_STREQ(error.what(), "Postprocess failed for 'black': first");
  }
}

// With the real formatter (installed with the build dependencies).
TEST(PythonPostprocessor, RealBlack) {
  // No search path is set here, so black is looked up on the PATH the test was started with.
  testing::TempDir project;
  PythonPostprocessor formatter;
  const fs::path target = project.path() / "gen/m.py";
  EXPECT_EQ(formatter.format_python_content(project.path(), target, "x = ( 1,2 )\n", PythonPostprocessMode::Black),
            "x = (1, 2)\n");
  const std::vector<PostprocessJob> jobs = {{target, "def f( a ):\n  return a\n"},
                                            {project.path() / "gen/n.py", "y = {'a':1}\n"}};
  EXPECT_EQ(formatter.format_python_contents(project.path(), jobs, PythonPostprocessMode::Black),
            (std::vector<std::string>{"def f(a):\n    return a\n", "y = {\"a\": 1}\n"}));
  const std::string broken = outcome(formatter, project.path(), PythonPostprocessMode::Black, "def (:\n");
  // Checks only the start of the message, since the rest is black's own wording and may differ
  // between versions.
  EXPECT_EQ(broken.rfind("error: Postprocess failed for 'black': error: cannot format ", 0), 0u) << broken;
}

// A black that logs every invocation ("--version", or the file name of each
// text it formats, one at a time or many in place) and answers --version with
// the version it was installed with, or fails without one. Its "#!" line names
// a shell of its own, so that the interpreter too can be replaced.
struct CountingBlack {
  FakeFormatters fake;
  // Built from `fake`, so it has to be declared after it. The directory is not created here, which
  // lets the first run start without a cache.
  fs::path cache_dir = fake.project() / "cache";
  // With `batches`, the project has the directory the multi-file form needs.
  explicit CountingBlack(bool batches = false) {
    if (batches) fs::create_directories(path(".tembro"));
    fs::create_directories(path("interpreter"));
    // A private copy of the shell lets a test replace the interpreter without touching the
    // system's own.
    replace(path("interpreter/sh"), [](const fs::path& file) { fs::copy_file("/bin/sh", file); });
    install("black, 24.1.0");
  }
  // Puts a new file at `file` as an installer does: written aside, then renamed over the old one.
  static void replace(const fs::path& file, const std::function<void(const fs::path&)>& write) {
    // The new file exists beside the old one before the rename, so it is a different file on disk
    // even with equal bytes, size and times. Writing over the old file in place would keep its
    // identity and defeat the tests that depend on it.
    const fs::path aside = file.string() + ".new";
    write(aside);
    fs::permissions(aside, fs::perms::owner_all);
    fs::rename(aside, file);
  }
  // A new black; `build` changes its bytes but not its size.
  void install(const std::optional<std::string>& version, char build = '1') const {
    // The script has three forms: --version logs and answers, --quiet appends a marker to each
    // file in place, and otherwise it formats standard input and logs the base name of its second
    // argument. Input holding "bad" fails in the last form. The upper-case words are placeholders
    // filled in below.
    std::string script = R"(#!SHELL
PATH=/usr/bin:/bin
# build BUILD
if [ "$1" = --version ]; then echo --version >> 'CALLS'; ANSWER; fi
if [ "$1" = --quiet ]; then
  shift; for f in "$@"; do basename "$f" >> 'CALLS'; echo '# formatted' >> "$f"; done; exit 0
fi
basename "$2" >> 'CALLS'
input=$(cat); case "$input" in *bad*) echo 'cannot parse' >&2; exit 123;; esac
printf '%s\n# formatted\n' "$input"
)";
    // BUILD gets exactly one character, which keeps the script's size the same between builds.
    // Without a version the answer becomes a plain failure exit.
    const std::pair<std::string, std::string> fills[] = {
        {"SHELL", path("interpreter/sh").string()},
        {"BUILD", std::string(1, build)},
        {"ANSWER", version ? "echo '" + *version + "'; exit 0" : "exit 1"},
        {"CALLS", path("calls").string()},
    };
    for (const auto& [placeholder, text] : fills) {
      // Searches from the start until the placeholder is gone, so a fill must not contain its own
      // placeholder or the loop would not end. The log path ends in lower-case "calls" and does
      // not match CALLS.
      for (std::size_t at; (at = script.find(placeholder)) != std::string::npos;) {
        script.replace(at, placeholder.size(), text);
      }
    }
    replace(fake.bin() / "black", [&](const fs::path& file) { std::ofstream(file) << script; });
  }
  fs::path path(const std::string& name) const { return fake.project() / name; }
  // The texts formatted so far.
  std::size_t calls() const {
    // A log that does not exist yet reads as no lines, so the count is 0 before the first run.
    // Questions about the version are left out, so the number depends on texts alone.
    std::ifstream stream(path("calls"));
    std::size_t lines = 0;
    for (std::string line; std::getline(stream, line);) lines += line != "--version";
    return lines;
  }
  // The invocations since the last look, sorted (processes run side by side).
  std::vector<std::string> take_log() const {
    std::vector<std::string> lines;
    {
      // The inner scope closes the log before it is removed. The scripts append, so the next
      // invocation creates it again and the next look starts empty.
      std::ifstream stream(path("calls"));
      for (std::string line; std::getline(stream, line);) lines.push_back(line);
    }
    fs::remove(path("calls"));
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  // Counts only files ending in .entry, because the version record lies in the same directory. A
  // cache that was never created counts as 0.
  std::size_t entries() const {
    std::size_t count = 0;
    if (fs::exists(cache_dir)) {
      for (const auto& entry : fs::directory_iterator(cache_dir)) count += entry.path().extension() == ".entry";
    }
    return count;
  }
  // One run: a fresh post-processor, as each command builds its own.
  std::vector<std::string> run(const std::vector<PostprocessJob>& jobs) const {
    ScopedSearchPath search(fake.bin());
    // Nothing in memory survives from one call of run to the next, so a text answered without the
    // formatter must have come from cache_dir.
    PythonPostprocessor formatter(10, FormatCache(cache_dir));
    return formatter.format_python_contents(fake.project(), jobs, PythonPostprocessMode::Black);
  }
};

// A black that formats one text from standard input or many files in place,
// logging "one" or "many" per process; texts holding "bad" fail either way.
struct BatchingBlack {
  FakeFormatters fake;
  // Creates the .tembro directory that the multi-file form needs. That form handles each file it
  // is given: a bad one is reported and sets the exit status, while the others are still changed,
  // so a failed batch leaves some files formatted.
  explicit BatchingBlack(const std::string& version) {
    fs::create_directories(fake.project() / ".tembro");
    const std::string calls = (fake.project() / "calls").string();
    fake.add("black", "if [ \"$1\" = --version ]; then echo '" + version + "'; exit 0; fi\n" +
                          "if [ \"$1\" = --stdin-filename ]; then\n"
                          "  echo one >> '" +
                          calls +
                          "'\n"
                          "  input=$(cat); case \"$input\" in *bad*) echo 'cannot parse' >&2; exit 123;; esac\n"
                          "  printf '%s\\n# formatted\\n' \"$input\"; exit 0\n"
                          "fi\n"
                          "echo many >> '" +
                          calls +
                          "'\n"
                          "shift; status=0\n"
                          "for f in \"$@\"; do\n"
                          "  if grep -q bad \"$f\"; then echo \"error: cannot format $f\" >&2; status=123;\n"
                          "  else echo '# formatted' >> \"$f\"; fi\n"
                          "done\n"
                          "exit $status");
  }
  // Joins the log into one string with a space after each word, so three single processes read
  // "one one one ". The log is not cleared, so later runs add to it.
  std::string calls() const {
    std::ifstream stream(fake.project() / "calls");
    std::string all, line;
    while (std::getline(stream, line)) all += line + " ";
    return all;
  }
  // No cache is passed in here. Results are joined in job order, and an error replaces whatever
  // was collected.
  std::string run(const std::vector<std::string>& names) const {
    ScopedSearchPath search(fake.bin());
    PythonPostprocessor formatter(10);
    std::string out;
    try {
      for (const auto& text : formatter.format_python_contents(fake.project(), jobs_for(fake.project(), names),
                                                               PythonPostprocessMode::Black)) {
        out += text;
      }
    } catch (const InvalidValueError& error) {
      out = std::string("error: ") + error.what();
    }
    return out;
  }
};

TEST(BatchFormatting, ManyTextsShareOneProcessAndAFailedBatchFallsBackToOneAtATime) {
  const std::string formatted = "a = 1\n# formatted\nb = 1\n# formatted\nc = 1\n# formatted\n";
  {
    BatchingBlack black("black, 24.1.0 (compiled: yes)");
    // The mirror of a run that was killed (its process is gone) is cleared; a
    // live run's mirror is left alone.
    const pid_t dead = ::fork();
    // The child leaves through _exit so that it does not run the test program's exit handlers or
    // flush its buffers a second time. Waiting for it then frees the process id; until it is
    // reaped, the id would still count as existing.
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    // The directory name carries the id of the process that made it, which is how an abandoned
    // mirror is told from one in use. The parent of this test serves as the live process.
    const fs::path abandoned = black.fake.project() / ".tembro" / (".format-" + std::to_string(dead) + "-1-0");
    const fs::path live = black.fake.project() / ".tembro" / (".format-" + std::to_string(::getppid()) + "-1-0");
    fs::create_directories(abandoned / "gen");
    fs::create_directories(live);
    EXPECT_EQ(black.run({"a", "b", "c"}), formatted);
    EXPECT_EQ(black.calls(), "many ");
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(live));
    // Removed by hand so that the check for leftovers further down sees just what the runs
    // themselves left.
    fs::remove(live);
    // The failing text is reported as formatting it alone reports it.
    EXPECT_EQ(black.run({"a", "bad", "c"}), "error: Postprocess failed for 'black': cannot parse");
    // The first "many" is from the earlier run, the second is the batch that failed, and then
    // texts go one at a time. Only the start is compared, because the third text may or may not
    // have been started by the time the second fails.
    EXPECT_EQ(black.calls().rfind("many many one one", 0), 0u) << black.calls();
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(black.fake.project() / ".tembro")) left.push_back(entry.path());
    EXPECT_TRUE(left.empty()) << "the mirror is removed";
  }
  {
    // The version text begins with "black" but names another program, so the multi-file form is
    // not tried even though .tembro exists.
    BatchingBlack imposter("black-box 1.0");
    EXPECT_EQ(imposter.run({"a", "b", "c"}), formatted);
    EXPECT_EQ(imposter.calls(), "one one one ");
  }
  {
    // Settings between the project and the targets: the mirror would not see them.
    BatchingBlack black("black, 24.1.0");
    // Nothing else creates gen in this project, and opening a file for writing does not create its
    // directory.
    fs::create_directories(black.fake.project() / "gen");
    std::ofstream(black.fake.project() / "gen/pyproject.toml") << "[tool.black]\n";
    EXPECT_EQ(black.run({"a", "b", "c"}), formatted);
    EXPECT_EQ(black.calls(), "one one one ");
  }
}

TEST(FormatCache, AnUnchangedTextIsAnsweredWithoutTheFormatter) {
  CountingBlack black;
  auto jobs = jobs_for(black.fake.project(), {"a", "b", "c"});
  const std::vector<std::string> formatted = {"a = 1\n# formatted\n", "b = 1\n# formatted\n", "c = 1\n# formatted\n"};
  // The cold run formats three texts. The second run must return the same results with the count
  // still at 3, which shows that they were stored.
  EXPECT_EQ(black.run(jobs), formatted);
  EXPECT_EQ(black.calls(), 3u);
  EXPECT_EQ(black.run(jobs), formatted);
  EXPECT_EQ(black.calls(), 3u);

  // One text changed: only that one is formatted again.
  jobs[1].source = "b = 2\n";
  // Entries are found per text, not per batch: the count goes from 3 to 4 though three jobs were
  // passed.
  EXPECT_EQ(black.run(jobs)[1], "b = 2\n# formatted\n");
  EXPECT_EQ(black.calls(), 4u);

  // The one-text form shares the entries.
  ScopedSearchPath search(black.fake.bin());
  // A separate post-processor on the same directory asks for a text the batch stored, so the count
  // stays at 4.
  PythonPostprocessor formatter(10, FormatCache(black.cache_dir));
  EXPECT_EQ(formatter.format_python_content(black.fake.project(), jobs[0].target_path, jobs[0].source,
                                            PythonPostprocessMode::Black),
            formatted[0]);
  EXPECT_EQ(black.calls(), 4u);
}

// The formatter's version is recorded against the identity of its executable:
// a run whose texts are all cached starts no process, and a new executable or
// a record that does not check out is asked again.
TEST(FormatCache, AWarmRunStartsNoFormatter) {
  using Log = std::vector<std::string>;
  // When the record no longer holds but the version text comes back the same, the stored texts are
  // still valid: the version is asked once and nothing is formatted again.
  const Log asks = {"--version"};
  const struct {
    const char* name;
    std::function<void(CountingBlack&)> change;
    Log second_run;
  } cases[] = {
      {"nothing changed", [](CountingBlack&) {}, {}},
      {"executable replaced by one of the same size and modification time",
       [](CountingBlack& b) {
         // Size and modification time are read before the replacement and the time is put back
         // afterwards, so neither can give the change away. What remains is the identity of the
         // file itself, which the rename has changed.
         const fs::path black = b.fake.bin() / "black";
         const auto size = fs::file_size(black);
         const auto modified = fs::last_write_time(black);
         b.install("black, 24.1.0", '2');
         fs::last_write_time(black, modified);
         // Guards the case itself: if the sizes differed, it would pass for the wrong reason. The
         // assertion ends just this lambda, but still marks the test as failed.
         ASSERT_EQ(fs::file_size(black), size);
       },
       asks},
      {"interpreter replaced",
       [](CountingBlack& b) {
         // The black script is left untouched; the file named on its first line is what changes,
         // by a fresh copy of the same shell.
         CountingBlack::replace(b.path("interpreter/sh"), [](const fs::path& file) { fs::copy_file("/bin/sh", file); });
       },
       asks},
      {"record damaged",
       [](CountingBlack& b) {
         std::size_t records = 0;
         // Damages version records and leaves the entries alone. Exactly one record must be found,
         // or the case would pass without having damaged anything.
         for (const auto& entry : fs::directory_iterator(b.cache_dir)) {
           if (entry.path().extension() != ".version") continue;
           // The length is given because the text starts with a zero byte; without it the string
           // would end there and be empty. The 11 bytes are two unreadable ones, a space, the word
           // and a newline.
           std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << std::string("\x00\xff garbage\n", 11);
           ++records;
         }
         ASSERT_EQ(records, 1u);
       },
       asks},
  };
  const std::vector<std::string> formatted = {"a = 1\n# formatted\n", "b = 1\n# formatted\n", "c = 1\n# formatted\n"};
  // Both ways of formatting must log the same, as the script logs each file name whether it gets
  // one text or many.
  for (bool batches : {false, true}) {
    for (const auto& c : cases) {
      const std::string name = std::string(c.name) + (batches ? " (batches)" : "");
      CountingBlack black(batches);
      const auto jobs = jobs_for(black.fake.project(), {"a", "b", "c"});
      EXPECT_EQ(black.run(jobs), formatted) << name;
      // Sorting puts "--version" first, since "-" comes before letters; the log does not prove the
      // order in which the processes ran.
      EXPECT_EQ(black.take_log(), (Log{"--version", "a.py", "b.py", "c.py"})) << name << ": cold";
      c.change(black);
      EXPECT_EQ(black.run(jobs), formatted) << name;
      EXPECT_EQ(black.take_log(), c.second_run) << name << ": warm";
      EXPECT_EQ(black.run(jobs), formatted) << name;
      // A third run with an empty log shows that the version asked for in the second run was
      // recorded again, not just used once.
      EXPECT_EQ(black.take_log(), Log{}) << name << ": warm again";
    }
  }
}

TEST(FormatCache, AChangeToAnythingTheAnswerDependsOnMisses) {
  // Each change leaves the text alone and alters one other thing the result depends on: a settings
  // file, the version text or the target path.
  const struct {
    const char* name;
    std::function<void(CountingBlack&, std::vector<PostprocessJob>&)> change;
  } cases[] = {
      {"project configuration",
       [](CountingBlack& b, auto&) { std::ofstream(b.path("pyproject.toml")) << "[tool.black]\nline-length = 60\n"; }},
      {"configuration next to the target",
       [](CountingBlack& b, auto&) { std::ofstream(b.path("gen/.black")) << "x\n"; }},
      {"formatter version", [](CountingBlack& b, auto&) { b.install("black, 24.2.0"); }},
      {"target path", [](CountingBlack& b, auto& jobs) { jobs[0].target_path = b.path("gen/other.py"); }},
  };
  for (const auto& c : cases) {
    CountingBlack black;
    // Made for all cases because one of them writes a settings file there.
    fs::create_directories(black.path("gen"));
    auto jobs = jobs_for(black.fake.project(), {"a"});
    black.run(jobs);
    c.change(black, jobs);
    black.run(jobs);
    // One call from the first run and one after the change. A stale answer would leave the count
    // at 1, and a new answer that was not stored would raise it to 3 on the last run.
    EXPECT_EQ(black.calls(), 2u) << c.name;
    black.run(jobs);
    EXPECT_EQ(black.calls(), 2u) << c.name << ": the new answer is kept";
  }
}

TEST(FormatCache, FailuresDamageAndUnreadableVersionsAreNeverServed) {
  CountingBlack black;
  const auto jobs = jobs_for(black.fake.project(), {"a"});

  // A damaged entry is a miss: the formatter answers again, and its answer replaces the entry.
  black.run(jobs);
  // Goes over every file in the cache directory, so the version record is damaged along with the
  // entry. The count is not affected by the version being asked again.
  for (const auto& entry : fs::directory_iterator(black.cache_dir)) {
    std::string text;
    {
      std::ifstream in(entry.path(), std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Changes one byte near the end and keeps the length, so a check of the size would not notice
    // it.
    text[text.size() - 3] = 'X';
    std::ofstream(entry.path(), std::ios::binary) << text;
  }
  EXPECT_EQ(black.run(jobs)[0], "a = 1\n# formatted\n");
  EXPECT_EQ(black.calls(), 2u);
  EXPECT_EQ(black.run(jobs)[0], "a = 1\n# formatted\n");
  EXPECT_EQ(black.calls(), 2u);

  // A failure is raised every time and never kept.
  const std::vector<PostprocessJob> bad = {{black.path("gen/bad.py"), "bad = (\n"}};
  // Two rounds, because one failure would not show whether the error had been stored. Each round
  // starts the formatter, taking the count from 2 to 4, and the single entry is still that of the
  // good text.
  for (int run = 0; run < 2; ++run) {
    try {
      black.run(bad);
      ADD_FAILURE() << "no error";
    } catch (const InvalidValueError& error) {
      EXPECT_STREQ(error.what(), "Postprocess failed for 'black': cannot parse");
    }
  }
  EXPECT_EQ(black.calls(), 4u);
  EXPECT_EQ(black.entries(), 1u);

  // Without a version text nothing is kept or served.
  black.install(std::nullopt);
  // The entry for this text is still on disk, but without a version it cannot be matched to the
  // formatter, so both runs format again and the count goes from 4 to 6.
  black.run(jobs);
  black.run(jobs);
  EXPECT_EQ(black.calls(), 6u);
}

TEST(FormatCache, TheBoundEvictsTheLeastRecentlyUsed) {
  testing::TempDir dir;
  // Eight texts of 200 characters make 1600 before anything stored along with them, so the bound
  // of 1200 is exceeded and trim has to remove entries.
  const FormatCache cache(dir.path(), 1200);
  std::vector<FormatCacheKey> keys;
  for (int i = 0; i < 8; ++i) {
    // The keys differ only in the input text, which must be enough to give each its own file.
    FormatCacheKey key{"black", "/bin/black", "v", "t.py", "", "input " + std::to_string(i)};
    cache.store(key, std::string(200, 'x'));
    keys.push_back(key);
  }
  // Entry i was last used i hours ago; a hit on the oldest makes it the youngest.
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    for (int i = 0; i < 8; ++i) {
      // The file's stem is the digest of its key, which links a file back to its number. The times
      // run from one hour ago for entry 0 to eight hours ago for entry 7; setting them by hand
      // avoids waiting for the clock.
      if (entry.path().stem() == keys[i].digest()) fs::last_write_time(entry.path(), now - std::chrono::hours(i + 1));
    }
  }
  // The lookup renews the entry's time, so the order from youngest to oldest becomes 7, 0, 1, 2
  // and so on, and trimming keeps the first three of these.
  ASSERT_TRUE(cache.find(keys[7]));
  cache.trim();
  std::vector<int> kept;
  for (int i = 0; i < 8; ++i) {
    // These lookups renew times as well, which does no harm because nothing is trimmed afterwards.
    if (cache.find(keys[i])) kept.push_back(i);
  }
  EXPECT_EQ(kept, (std::vector<int>{0, 1, 7}));
}

TEST(FormatCache, WhereTheCacheLives) {
  // The program's own variable comes first, then XDG_CACHE_HOME, then HOME. An empty value differs
  // between them: for the first it turns the cache off even though the others are set, while an
  // empty XDG_CACHE_HOME is treated as unset and HOME is used. With none of them set there is no
  // cache.
  const struct {
    std::optional<std::string> tembro, xdg, home;
    std::optional<std::string> expected;
  } cases[] = {
      {"/c", "/x", "/h", "/c/format"},
      {"", "/x", "/h", std::nullopt},
      {std::nullopt, "/x", "/h", "/x/tembro/format"},
      {std::nullopt, "", "/h", "/h/.cache/tembro/format"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  const char* names[] = {"TEMBRO_CACHE_DIR", "XDG_CACHE_HOME", "HOME"};
  // The variables belong to the whole process, so their values are kept and put back at the end
  // for the tests that follow. The check in the loop is an EXPECT, which lets the restoring code
  // run even after a mismatch.
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i) {
    if (const char* value = std::getenv(names[i])) saved[i] = value;
  }
  for (const auto& c : cases) {
    // Pointers in the same order as `names`, so one index picks both the variable and its value
    // for the case.
    const std::optional<std::string>* values[] = {&c.tembro, &c.xdg, &c.home};
    for (int i = 0; i < 3; ++i) {
      if (*values[i]) {
        ::setenv(names[i], (*values[i])->c_str(), 1);
      } else {
        ::unsetenv(names[i]);
      }
    }
    const std::optional<FormatCache> cache = FormatCache::from_environment();
    EXPECT_EQ(cache ? std::optional(cache->dir().string()) : std::nullopt, c.expected);
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) {
      ::setenv(names[i], saved[i]->c_str(), 1);
    } else {
      ::unsetenv(names[i]);
    }
  }
}

}  // namespace
}  // namespace tembro

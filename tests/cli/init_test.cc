// What `tembro init` does to a project directory, prints and exits with: the
// option checks, the four outcomes, the two init errors, and a new project
// taken through the other commands.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_runner.h"

namespace tembro::testing {
namespace {

namespace fs = std::filesystem;

// Runs the init command on temporary projects and checks its status, its messages and the files it
// leaves behind. Option errors end with status 2 before the project exists, while problems with
// managed files or paths end with status 1. Several tests run init repeatedly on one directory, so
// each step depends on the state the previous one left. The last two tests carry a new project
// through validate, graph, diff and gen, and finally start the generated application.
const std::string REPAIR_LINE =
    "ERROR Project has invalid init-managed file(s). Run `tembro init --repair` or `tembro init --force`.\n";

// Compared as a whole with the file on disk, so a changed default, key order or blank line in the
// written configuration must be repeated here. The test of --integration-dir also derives its
// expected text from it.
const std::string DEFAULT_CONFIG =
    "[paths]\n"
    "templates_dir = \".tembro/templates\"\n"
    "\n"
    "[inputs]\n"
    "contracts_dir = \".tembro/contracts\"\n"
    "shared_models_dir = \".tembro/models\"\n"
    "\n"
    "[generator]\n"
    "generated_dir = \".tembro/output/api\"\n"
    "postprocess = \"auto\"\n"
    "postprocess_timeout_seconds = 120\n"
    "scaffold = true\n"
    "scaffold_dir = \".tembro/output/integration\"\n"
    "scaffold_write_policy = \"create-missing\"\n"
    "\n"
    "[evolution]\n"
    "compatibility_policy = \"warn\"\n"
    "grace_period_releases = 2\n"
    "release_state_file = \".tembro/release-state.json\"\n"
    "\n"
    "[openapi]\n"
    "include_extensions = true\n";

// Takes the arguments by value because it puts the command name in front of them. The project is
// passed as the working directory, not by option, so this also exercises the default project
// directory.
CliResult init(const TempDir& project, std::vector<std::string> args = {}) {
  args.insert(args.begin(), "init");
  return run_tembro(args, {.cwd = project.path()});
}

/// Names in a directory, sorted; empty when it does not exist.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overloads turn a missing directory into an empty list where the plain ones
  // would throw. A caller thus cannot tell a missing directory from an empty one.
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  // Directory iteration has no defined order, so the names are sorted and expected lists must be
  // sorted too.
  std::sort(names.begin(), names.end());
  return names;
}

/// Every file below `dir` (links not followed) with its bytes.
std::map<std::string, std::string> tree(const TempDir& dir) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir.path()); it != fs::recursive_directory_iterator(); ++it) {
    const std::string key = it->path().lexically_relative(dir.path()).string();
    // The link check has to come first, because is_regular_file follows links and would record the
    // target's bytes. With the "-> " prefix, a link swapped for a copy of its target makes two
    // snapshots differ.
    out[key] = it->is_symlink()        ? "-> " + fs::read_symlink(it->path()).string()
               : it->is_regular_file() ? dir.read(key)
                                       : "<dir>";
  }
  return out;
}

TEST(InitCommand, ListedFirstWithItsOptions) {
  const CliResult root = run_tembro({"--help"});
  // The heading and the init line are searched as one string, which is what proves that init is
  // listed first.
  EXPECT_NE(root.out.find("Commands:\n  init      Initialize tembro project directory and integration profile.\n"),
            std::string::npos)
      << root.out;
  const CliResult help = run_tembro({"init", "-h"});
  ASSERT_EQ(help.status, 0);
  for (const char* expected :
       {"--project-dir PATH", "--runtime [fastapi|none]", "--integration-mode [off|scaffold|full]",
        "Repair missing/invalid init-managed files (does not overwrite valid ones).",
        "Overwrite all init-managed files with defaults.", "Integration runtime profile.",
        "Integration bootstrap mode.", "Integration directory (must stay inside project directory)."}) {
    EXPECT_NE(help.out.find(expected), std::string::npos) << expected;
  }
}

// Each check fails with status 2 and its message, in this order, before the
// project directory is looked at.
TEST(InitCommand, OptionChecksAreUsageErrorsBeforeAnythingIsTouched) {
  const std::string both = "Use either --repair or --force, not both.";
  const std::string runtime = "config.INIT_PROFILE_INVALID_ENUM: --runtime must be one of: fastapi, none.";
  const std::string mode = "config.INIT_PROFILE_INVALID_ENUM: --integration-mode must be one of: off, scaffold, full.";
  const std::string conflict = "config.INIT_MODE_CONFLICT: --integration-mode full requires --runtime fastapi.";
  const std::string empty_dir =
      "validation.PATH_BOUNDARY_VIOLATION: --integration-dir must be a non-empty relative path inside project_dir.";
  const std::string outside_dir = "validation.PATH_BOUNDARY_VIOLATION: --integration-dir must stay inside project_dir.";
  // Cases with several mistakes fix the order of the checks: the --repair and --force clash, then
  // runtime, mode, their combination and last the directory. With "flask" and "bogus" together,
  // the runtime is the one reported. "--runtime none" alone is a conflict because the mode
  // defaults to full. Values are trimmed, so " full " counts as full, but case matters, so "Full"
  // is refused. "a/../../b" climbs one level above its start and so leads outside.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--repair", "--force"}, both},
      {{"--force", "--repair", "--runtime", "bad", "--integration-dir", ""}, both},
      {{"--runtime", "FastAPI"}, runtime},
      {{"--runtime", "flask", "--integration-mode", "bogus"}, runtime},
      {{"--integration-mode", "Full"}, mode},
      {{"--runtime", "none"}, conflict},
      {{"--runtime", "none", "--integration-mode", " full "}, conflict},
      {{"--integration-mode", "nope", "--integration-dir", "/abs"}, mode},
      {{"--integration-dir", "   "}, empty_dir},
      {{"--integration-dir", ""}, empty_dir},
      {{"--integration-dir", "../outside"}, outside_dir},
      {{"--integration-dir", "/abs/inside"}, outside_dir},
      {{"--integration-dir", "a/../../b"}, outside_dir},
      // It is written into config.toml, which must stay readable as UTF-8.
      {{"--integration-dir", "caf\xe9"}, "--integration-dir must be valid UTF-8 text."},
  };
  // One directory serves all the cases, since none of them may create anything in it.
  TempDir cwd;
  for (const auto& [args, message] : cases) {
    // "project" does not exist yet, so finding it after a run would mean that init wrote before it
    // finished checking.
    std::vector<std::string> full{"init", "--project-dir", "project"};
    full.insert(full.end(), args.begin(), args.end());
    const CliResult result = run_tembro(full, {.cwd = cwd.path()});
    EXPECT_EQ(result.status, 2) << message;
    EXPECT_EQ(result.out, "");
    // Looks for the line within stderr, so other usage text may surround it.
    EXPECT_NE(result.err.find("Error: " + message + "\n"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(cwd.path() / "project")) << message;
  }
}

TEST(InitCommand, IntegrationDirThroughALinkLeadingOutIsRefused) {
  TempDir project;
  TempDir outside;
  // "out/integration" looks like a path inside the project and leaves it only once the link is
  // resolved, so comparing the path text alone would accept it.
  fs::create_directory_symlink(outside.path(), project.path() / "out");
  const CliResult result = init(project, {"--integration-dir", "out/integration"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("--integration-dir must stay inside project_dir."), std::string::npos) << result.err;
  // The link is still the sole entry, so not even .tembro was created before the refusal.
  EXPECT_EQ(names_in(project.path()), std::vector<std::string>{"out"});
  EXPECT_TRUE(names_in(outside.path()).empty());
}

// The outcomes in the life of one project, each with its line and status.
TEST(InitCommand, OutcomesOfCreateRepairAndForce) {
  TempDir project;
  CliResult result = init(project);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Project initialized successfully.\n");
  EXPECT_EQ(project.read(".tembro/config.toml"), DEFAULT_CONFIG);
  // The default profile installs eight templates; the smaller sets of the other profiles are
  // listed in ProfilesDecideTheManagedTemplates.
  EXPECT_EQ(names_in(project.path() / ".tembro/templates").size(), 8u);

  // Nothing changed since the first run, so this one has nothing to write and still succeeds.
  result = init(project);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "Project already initialized.\n");

  // A project that lost only its .gitignore gets it back as a repair, without
  // the next steps of a new project.
  const std::string gitignore = project.read(".tembro/.gitignore");
  fs::remove(project.path() / ".tembro/.gitignore");
  result = init(project);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "Project repaired successfully.\n");
  // Stdout is matched in full above, so an empty stderr leaves no place where next steps could
  // have been printed.
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(project.read(".tembro/.gitignore"), gitignore);

  const std::string router = ".tembro/templates/generated_router.py.j2";
  // Kept so that the repair below can be compared with the exact text init wrote.
  const std::string original = project.read(router);
  project.write(router, "edited\n");
  project.write(".tembro/contracts/system/health.yaml", "edited example\n");
  result = init(project);
  EXPECT_EQ(result.status, 1);
  // Two files were edited but just the router is listed: the example contract belongs to the user
  // once it exists, and its content is not checked.
  EXPECT_EQ(result.out, REPAIR_LINE + "  - " + router + "\n");
  // Without --repair or --force, init reports an edited template and leaves the edit alone.
  EXPECT_EQ(project.read(router), "edited\n");

  result = init(project, {"--repair"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "Project repaired successfully.\n");
  EXPECT_EQ(project.read(router), original);
  // The same repair that restored the router leaves the example contract as edited.
  EXPECT_EQ(project.read(".tembro/contracts/system/health.yaml"), "edited example\n");

  project.write(".tembro/config.toml", "[generator]\npostprocess = \"none\"\n");
  result = init(project, {"--force"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "Project init files overwritten successfully.\n");
  EXPECT_EQ(project.read(".tembro/config.toml"), DEFAULT_CONFIG);
  // Even --force spares the example contract, although it replaces the configuration.
  EXPECT_EQ(project.read(".tembro/contracts/system/health.yaml"), "edited example\n");
}

TEST(InitCommand, ProfilesDecideTheManagedTemplates) {
  // Scaffold mode gives four templates with fastapi. The runtime none drops the auth registry and
  // the router factory, leaving two, and mode off installs none. The padded " fastapi " shows that
  // the runtime is trimmed as well.
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"--runtime", "none", "--integration-mode", "scaffold"},
       {"integration_error_mapper.py.j2", "integration_handler_registry.py.j2"}},
      {{"--runtime", " fastapi ", "--integration-mode", "scaffold"},
       {"integration_auth_registry.py.j2", "integration_error_mapper.py.j2", "integration_handler_registry.py.j2",
        "integration_router_factory.py.j2"}},
      {{"--integration-mode", "off"}, {}},
      {{"--runtime", "none", "--integration-mode", "off"}, {}},
  };
  for (const auto& [args, templates] : cases) {
    TempDir project;
    const CliResult result = init(project, args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Project initialized successfully.\n");
    // For mode off the expected list is empty, which holds both for an empty templates directory
    // and for a missing one.
    EXPECT_EQ(names_in(project.path() / ".tembro/templates"), templates);
    // The profile is not written into the configuration.
    EXPECT_EQ(project.read(".tembro/config.toml"), DEFAULT_CONFIG);
  }
}

TEST(InitCommand, IntegrationDirGoesIntoANewConfigurationOnly) {
  std::string expected = DEFAULT_CONFIG;
  const std::string line = "scaffold_dir = \".tembro/output/integration\"";
  // Just the scaffold_dir value differs from the defaults. If DEFAULT_CONFIG lost this line, find
  // would return npos and replace would throw std::out_of_range, so the two must be changed
  // together.
  expected.replace(expected.find(line), line.size(), "scaffold_dir = \"integration\"");

  TempDir project;
  // The blanks around the name are trimmed before it reaches the file.
  EXPECT_EQ(init(project, {"--integration-dir", " integration "}).status, 0);
  EXPECT_EQ(project.read(".tembro/config.toml"), expected);
  // A valid configuration stays as it is until forced.
  EXPECT_EQ(init(project, {"--integration-dir", "other"}).out, "Project already initialized.\n");
  // With --repair the message says "repaired" even when there was nothing to mend; the next check
  // shows that the configuration kept "integration".
  EXPECT_EQ(init(project, {"--integration-dir", "other", "--repair"}).out, "Project repaired successfully.\n");
  EXPECT_EQ(project.read(".tembro/config.toml"), expected);
  // --force is given no directory here, so the file returns to the default one and does not keep
  // the earlier choice.
  EXPECT_EQ(init(project, {"--force"}).status, 0);
  EXPECT_EQ(project.read(".tembro/config.toml"), DEFAULT_CONFIG);

  // Characters TOML would misread are escaped, so the file still loads.
  TempDir quoted;
  // The directory is named a "b"\c. In the file each quote and the backslash gain a backslash,
  // giving a \"b\"\\c between the TOML quotes.
  EXPECT_EQ(init(quoted, {"--integration-dir", "a \"b\"\\c"}).status, 0);
  EXPECT_NE(quoted.read(".tembro/config.toml").find("scaffold_dir = \"a \\\"b\\\"\\\\c\"\n"), std::string::npos);
  // An unreadable configuration would be listed for repair, as in
  // BadManagedFilesAreReportedNotOverwritten, so this answer shows that the escaped value parses.
  EXPECT_EQ(init(quoted).out, "Project already initialized.\n");
}

TEST(InitCommand, ManagedPathLeadingOutIsABoundaryError) {
  TempDir project;
  TempDir outside;
  fs::create_directories(project.path() / ".tembro");
  // Here the user's options are fine and it is a managed directory that leads out.
  fs::create_directory_symlink(outside.path(), project.path() / ".tembro/contracts");
  const CliResult result = init(project);
  EXPECT_EQ(result.status, 1);
  // Unlike the option checks, this error goes to stdout with status 1. The path it names is the
  // link's target, not the link.
  EXPECT_EQ(result.out, "ERROR validation.PATH_BOUNDARY_VIOLATION: init-managed path must stay inside project_dir (" +
                            project.path().string() + "): " + outside.path().string() + "\n");
  EXPECT_TRUE(names_in(outside.path()).empty());
  // The link is alone in .tembro, so the boundary check ran before the first managed file was
  // written.
  EXPECT_EQ(names_in(project.path() / ".tembro"), std::vector<std::string>{"contracts"});
}

// Bad managed files never crash the run: they are reported, and a directory
// where a file belongs is a plain error that leaves it in place.
TEST(InitCommand, BadManagedFilesAreReportedNotOverwritten) {
  TempDir project;
  ASSERT_EQ(init(project).status, 0);
  // The byte 0xff can never occur in UTF-8, so the file fails as text before its TOML matters.
  project.write(".tembro/config.toml", "\xff\xfe binary \x01");
  // The file has to go first, because the next write needs a directory of the same name to hold
  // "inner".
  fs::remove(project.path() / ".tembro/templates/generated_schema.py.j2");
  project.write(".tembro/templates/generated_schema.py.j2/inner", "kept");
  // The snapshot covers names and bytes, so the comparison after the plain run would catch a
  // changed, added or removed file.
  const auto before = tree(project);

  CliResult result = init(project);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, REPAIR_LINE + "  - .tembro/config.toml\n  - .tembro/templates/generated_schema.py.j2\n");
  EXPECT_EQ(tree(project), before);

  result = init(project, {"--repair"});
  // The repair cannot put a file where the directory stands, so it stops with an error on stderr
  // that names the path.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("generated_schema.py.j2"), std::string::npos) << result.err;
  // The directory's content survives the failed repair.
  EXPECT_EQ(project.read(".tembro/templates/generated_schema.py.j2/inner"), "kept");
}

TEST(InitCommand, ErrorIsRedOnATerminal) {
  TempDir project;
  project.write(".tembro/config.toml", "not toml at all [");
  int master = -1;
  int slave = -1;
  // A pseudo-terminal is needed because the runs through a captured stdout print "ERROR" without
  // colour.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // Both strings are built before the fork, so the child has only to pass their pointers to execl.
  const std::string binary = TEMBRO_BINARY;
  const std::string dir = project.path().string();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child's stdout alone becomes the terminal; its stderr stays that of the test program.
  if (pid == 0) {
    ::dup2(slave, 1);
    ::close(master);
    ::execl(binary.c_str(), binary.c_str(), "init", "--project-dir", dir.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(slave);
  std::string out;
  char buffer[4096];
  // Draining comes before waitpid, so the child cannot block on a full terminal buffer. The loop
  // ends when the slave has no holder left: on Linux read then fails with EIO instead of returning
  // 0. This is why the parent closes its own copy of the slave first; otherwise the read would
  // wait forever.
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The terminal turns each "\n" into "\r\n" on output, so the carriage returns are removed before
  // comparing.
  std::erase(out, '\r');
  // Just the word is coloured. substr(5) cuts the five letters of "ERROR" and keeps the space
  // after it, so the rest of the line follows the reset code unchanged.
  EXPECT_EQ(out, "\x1b[31mERROR\x1b[0m" + REPAIR_LINE.substr(5) + "  - .tembro/config.toml\n");
}

// A new user's first minute: init, then every command on the result.
TEST(InitCommand, NewProjectValidatesGraphsAndPlans) {
  TempDir project;
  ASSERT_EQ(init(project).status, 0);
  CliResult result = run_tembro({"validate"}, {.cwd = project.path()});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  // The two operations are the examples init installs, system_health and users_search.
  EXPECT_EQ(result.out, "Contracts valid. Operations: 2\n");
  result = run_tembro({"graph", "--format", "json"}, {.cwd = project.path()});
  EXPECT_EQ(result.status, 0) << result.err;
  for (const char* node : {"operation:system_health", "operation:users_search", "shared_model:common.PaginationRequest",
                           "shared_model:users.UserSummary", "shared_model:users.SearchUsersResponse"}) {
    EXPECT_NE(result.out.find(node), std::string::npos) << node;
  }
  // The preview plans the routers and schemas of both operations and the
  // integration scaffold, from the templates init put into the project.
  result = run_tembro({"diff"}, {.cwd = project.path()});
  EXPECT_EQ(result.status, 0) << result.err;
  for (const char* file :
       {".tembro/output/api/system/routes/health.py", ".tembro/output/api/users/routes/search.py",
        ".tembro/output/api/users/models/search_request.py", ".tembro/output/integration/router_factory.py"}) {
    // The planned files are printed with the absolute project path, so the expected line is built
    // from it.
    EXPECT_NE(result.out.find("ADD " + (project.path() / file).string() + "\n"), std::string::npos) << file;
  }
}

// ... and once the project is committed as its own baseline, generates an
// application that starts and answers.
TEST(InitCommand, NewProjectGeneratesAnApplicationThatRuns) {
  TempDir project;
  ASSERT_EQ(init(project).status, 0);
  // Shared by the git, tembro and python runs, which all rely on the project being their working
  // directory.
  const CliOptions here{.cwd = project.path()};
  ASSERT_EQ(run_program("/usr/bin/git", {"init", "-q", "."}, here).status, 0);
  ASSERT_EQ(run_program("/usr/bin/git", {"add", "-A"}, here).status, 0);
  // The identity is given on the command line so the commit works on a machine without a git
  // configuration. The commit must exist before gen runs, since HEAD names nothing in a repository
  // without one.
  ASSERT_EQ(
      run_program("/usr/bin/git", {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "init"}, here).status,
      0);

  CliResult result = run_tembro({"gen", "--baseline-ref", "HEAD"}, here);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  // The map, the docs, openapi.json, the runtime, the shared-model package (marker and two namespace
  // modules), two domains' markers, two operations' four modules each, and the four scaffold files.
  EXPECT_NE(result.out.find("Applied changes: 25 (drift-status: no-drift)\n"), std::string::npos) << result.out;
  for (const char* shared : {"_shared/__init__.py", "_shared/common.py", "_shared/users.py"}) {
    EXPECT_TRUE(fs::is_regular_file(project.path() / ".tembro/output/api" / shared)) << shared;
  }
  // Run straight after gen, the check must find the files on disk equal to what would be generated
  // again.
  result = run_tembro({"gen", "--check", "--baseline-ref", "HEAD"}, here);
  EXPECT_EQ(result.status, 0) << result.out << result.err;

  // The two relative path entries let Python find router_factory in the scaffold and the generated
  // api package beside it. Only system_health is given a handler, while users_search is left
  // without one.
  project.write(
      "smoke.py",
      "import sys\n"
      "sys.path[:0] = ['.tembro/output/integration', '.tembro/output']\n"
      "from router_factory import create_app\n"
      "from fastapi.testclient import TestClient\n"
      "app = create_app(handlers={'system_health': lambda **kw: {'status': 'ok'}})\n"
      "client = TestClient(app)\n"
      "r = client.get('/v1/health')\n"
      "print(r.status_code, r.json()['status'])\n"
      "r = client.post('/v1/users/search', json={'page': 1, 'size': 2}, headers={'Authorization': 'Bearer t'})\n"
      "print(r.status_code)\n");
  result = run_program("/usr/bin/python3", {"smoke.py"}, here);
  EXPECT_EQ(result.status, 0) << result.err;
  // The health request returns the lambda's "ok" with 200. The search request has a body and a
  // bearer header but no handler behind it, so the application answers 501 instead of failing to
  // start.
  EXPECT_EQ(result.out, "200 ok\n501\n");
}

}  // namespace
}  // namespace tembro::testing

/*
 * Spawns commands and gathers their exit status and output. start_command sends stdout and stderr
 * to temporary files and gives the child a pipe as descriptor 3; finish, or the polling loop of
 * run_side_by_side, then closes the stream, reaps the child and has collect read and delete the
 * files. A command on a terminal takes another path: its output is read straight from the
 * pseudo-terminal while it runs.
 */
#include "process.h"
#include "summary_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace qtest {

namespace {
std::string slurp(const std::string &path)
{
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
} // namespace

Started start_command(const std::vector<std::string> &argv)
{
    Started s;
    // mkstemp writes the chosen name over the X's, so these must be writable arrays and are copied
    // into s only afterwards.
    char out_path[] = "/tmp/quarnel-test-out-XXXXXX";
    char err_path[] = "/tmp/quarnel-test-err-XXXXXX";
    const int out_fd = mkstemp(out_path);
    const int err_fd = mkstemp(err_path);
    s.out_path = out_path;
    s.err_path = err_path;
    int fds[2];
    if (pipe(fds) != 0)
        return s;
    // Room for a megabyte of trace: fewer switches between writer and reader.
    fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    // The child keeps no read end of its own pipe, so its own copy cannot keep the pipe open once
    // the parent closes the stream.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a path. A failed start leaves pid at
    // -1, which finish and run_side_by_side test for.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
        s.pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    close(out_fd);
    close(err_fd);
    // While the parent held a write end, a reader of the stream would never see its end.
    close(fds[1]);
    s.stream = fdopen(fds[0], "r");
    return s;
}

namespace {

// The outputs of a command that has ended with wait status ws.
Outcome collect(Started &s, int ws)
{
    Outcome o;
    // Exit status 3 gives 3 and death by signal 11 gives 139; a command that never started keeps
    // -1.
    if (s.pid > 0)
        o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    o.out = slurp(s.out_path);
    o.err = slurp(s.err_path);
    unlink(s.out_path.c_str());
    unlink(s.err_path.c_str());
    return o;
}

} // namespace

Outcome finish(Started &s)
{
    // Closed before the wait: a command still writing to descriptor 3 then gets an error or
    // SIGPIPE, where it could otherwise block on a full pipe while this waits for it.
    if (s.stream)
        std::fclose(s.stream);
    s.stream = nullptr;
    int ws = 0;
    if (s.pid > 0)
        waitpid(s.pid, &ws, 0);
    return collect(s, ws);
}

std::vector<Outcome> run_side_by_side(const std::vector<std::vector<std::string>> &commands,
                                      size_t at_once)
{
    std::vector<Started> started(commands.size());
    std::vector<Outcome> outcomes(commands.size());
    // Indexes into started and outcomes, so results land in the commands' order whichever ends
    // first.
    std::vector<size_t> running;
    for (size_t next = 0; next < commands.size() || !running.empty();) {
        // A limit of 0 counts as 1; with no slot at all nothing would start and the outer loop
        // would never end.
        while (next < commands.size() && running.size() < std::max<size_t>(at_once, 1)) {
            started[next] = start_command(commands[next]);
            // A command that could not start takes no slot; its outcome, with status -1, is stored
            // at once.
            if (started[next].pid > 0)
                running.push_back(next);
            else
                outcomes[next] = finish(started[next]);
            ++next;
        }
        bool ended = false;
        for (auto it = running.begin(); it != running.end();) {
            int ws = 0;
            // Asks about one pid at a time without blocking, so other children of the test process
            // are left alone.
            if (waitpid(started[*it].pid, &ws, WNOHANG) == started[*it].pid) {
                if (started[*it].stream)
                    std::fclose(started[*it].stream);
                outcomes[*it] = collect(started[*it], ws);
                it = running.erase(it);
                ended = true;
            } else {
                ++it;
            }
        }
        // Sleeps only when a pass found nothing ended; otherwise the freed slot is filled straight
        // away.
        if (!ended && !running.empty())
            usleep(2000);
    }
    return outcomes;
}

Outcome run_command(const std::vector<std::string> &argv)
{
    Started s = start_command(argv);
    return finish(s);
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::stringstream ss(text);
    // A final newline adds no empty line: "a\nb\n" and "a\nb" both give two lines.
    for (std::string line; std::getline(ss, line);)
        lines.push_back(line);
    return lines;
}

std::string find_program(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string p = dir + "/" + name;
        if (access(p.c_str(), X_OK) == 0)
            return p;
    }
    return "";
}

Outcome run_on_terminal(const std::vector<std::string> &argv)
{
    Outcome r;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return r;
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&actions, master);
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the terminal side has to go, or the reads below would block for ever
    // after the command ends.
    close(slave);
    char buf[4096];
    // Reading ends with EIO once the command and its children have closed it.
    for (ssize_t n; started && (n = read(master, buf, sizeof buf)) > 0;)
        r.out.append(buf, size_t(n));
    close(master);
    // Waited for only after the output is drained, since a command facing a full terminal buffer
    // could not exit.
    int ws = 0;
    if (started && waitpid(pid, &ws, 0) == pid)
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return r;
}

std::string summary_field(const std::vector<std::string> &lines, const std::string &key)
{
    for (const std::string &line : lines) {
        // The first summary line decides: a key it lacks gives "" even if a later line has it.
        if (line.rfind("sim: t=", 0) == 0)
            return summary_value(line, key);
    }
    return "";
}

} // namespace qtest

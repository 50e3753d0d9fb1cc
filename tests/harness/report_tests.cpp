// report_tests - run the built program in the situations users put it in, and check what it does.
//
// Usage: report_tests [gtest options] --expected=FILE [--crlf] [--windows]
//                     [--timeout=SECONDS] [--pass-env=NAME]... -- COMMAND...
// COMMAND starts the program, possibly through a launcher such as wine or valgrind.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

struct Config {
    std::vector<std::string> command;
    std::string report;  // the expected standard output, as the platform writes it
    bool crlf = false;   // the platform writes each line feed as CR LF
    bool windows = false;
    int timeoutSeconds = 30;
    std::vector<std::string> passEnv;  // what the launcher needs even in an emptied environment
};
Config config;

std::string withLineEndings(std::string text)
{
    if (!config.crlf)
        return text;
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Owns one file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
};

Pipe makePipe()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    return {Fd(fds[0]), Fd(fds[1])};
}

enum class Env { Inherited, Empty, OtherLocale };
enum class In { DevNull, Closed, IdlePipe, DataPipe };
enum class Out { Pipe, File, Terminal, DevFull, Closed, GonePipe };
enum class Sigpipe { Default, Ignored };

struct Expect {
    enum { Report, WriteError, KilledBySigpipe } kind;
    int error = 0;         // errno behind a write error
    int windowsError = 0;  // the same, where Windows names it otherwise
};

struct Situation {
    const char* name;
    std::vector<std::string> args;
    Env env;
    In in;
    Out out;
    bool stderrClosed;
    Sigpipe sigpipe;
    Expect expect;
};

struct Outcome {
    std::optional<std::string> skip;  // why the situation cannot be made here
    bool timedOut = false;
    int exitCode = -1;
    int signal = 0;
    std::string out;
    std::string err;
};

std::vector<std::string> environmentFor(Env env)
{
    std::vector<std::string> vars;
    if (env == Env::Inherited) {
        for (char** e = environ; *e; ++e)
            vars.emplace_back(*e);
        return vars;
    }
    for (const std::string& name : config.passEnv)
        if (const char* value = getenv(name.c_str()))
            vars.push_back(name + "=" + value);
    if (env == Env::OtherLocale) {
        vars.emplace_back("LANG=de_DE.UTF-8");
        vars.emplace_back("LC_ALL=de_DE.UTF-8");
        vars.emplace_back("LC_NUMERIC=fr_FR.UTF-8");
    }
    return vars;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Reads what is there without blocking; false once the other side is gone.
bool readAvailable(int fd, std::string& into)
{
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
            continue;
        }
        // A pseudo-terminal's master reports EIO once the last slave is closed.
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

std::string readFile(int fd)
{
    std::string content;
    char buf[4096];
    off_t at = 0;
    ssize_t n;
    while ((n = pread(fd, buf, sizeof buf, at)) > 0) {
        content.append(buf, static_cast<size_t>(n));
        at += n;
    }
    return content;
}

Outcome launch(const Situation& s)
{
    Outcome result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    Pipe in, out, err;
    Fd outFile, terminal, master;

    switch (s.in) {
    case In::DevNull:
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        break;
    case In::Closed:
        posix_spawn_file_actions_addclose(&actions, 0);
        break;
    case In::IdlePipe:  // stays open and silent until the program has ended
    case In::DataPipe:
        in = makePipe();
        posix_spawn_file_actions_adddup2(&actions, in.read.get(), 0);
        if (s.in == In::DataPipe) {
            const char data[] = "2 1\nQX480317625\n";
            EXPECT_EQ(write(in.write.get(), data, sizeof data - 1), ssize_t(sizeof data - 1));
            in.write.reset();
        }
        break;
    }

    switch (s.out) {
    case Out::Pipe:
    case Out::GonePipe:
        out = makePipe();
        posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
        if (s.out == Out::GonePipe)
            out.read.reset();
        break;
    case Out::File: {
        char path[] = "/tmp/report_tests.XXXXXX";
        outFile = Fd(mkostemp(path, O_CLOEXEC));
        if (!outFile)
            throw std::runtime_error(std::string("mkostemp: ") + std::strerror(errno));
        unlink(path);
        posix_spawn_file_actions_adddup2(&actions, outFile.get(), 1);
        break;
    }
    case Out::Terminal: {
        master = Fd(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!master || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) {
            result.skip = std::string("no pseudo-terminal here: ") + std::strerror(errno);
            return result;
        }
        terminal = Fd(open(ptsname(master.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
        // Without output processing the terminal passes on exactly the bytes written,
        // instead of turning each line feed into CR LF itself.
        termios mode{};
        if (!terminal || tcgetattr(terminal.get(), &mode) != 0) {
            result.skip = std::string("cannot open the pseudo-terminal: ") + std::strerror(errno);
            return result;
        }
        mode.c_oflag &= ~tcflag_t(OPOST);
        tcsetattr(terminal.get(), TCSANOW, &mode);
        posix_spawn_file_actions_adddup2(&actions, terminal.get(), 1);
        break;
    }
    case Out::DevFull:
        if (access("/dev/full", W_OK) != 0) {
            result.skip = "no /dev/full here";
            return result;
        }
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
        break;
    case Out::Closed:
        posix_spawn_file_actions_addclose(&actions, 1);
        break;
    }

    if (s.stderrClosed) {
        posix_spawn_file_actions_addclose(&actions, 2);
    } else {
        err = makePipe();
        posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);
    }

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attr, &signals);
    if (s.sigpipe == Sigpipe::Default)
        sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &signals);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argv = config.command;
    argv.insert(argv.end(), s.args.begin(), s.args.end());
    std::vector<std::string> envp = environmentFor(s.env);
    std::vector<char*> argvp = pointers(argv), envpp = pointers(envp);

    pid_t pid;
    int rc = posix_spawnp(&pid, argvp[0], &actions, &attr, argvp.data(), envpp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));

    // Only the child may hold the writing ends, so that reading sees the end of its output.
    out.write.reset();
    err.write.reset();
    terminal.reset();

    std::vector<pollfd> watched;
    for (int fd : {out.read ? out.read.get() : master.get(), err.read.get()}) {
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            watched.push_back({fd, POLLIN, 0});
        }
    }
    auto collect = [&] {
        for (pollfd& p : watched)
            if (p.fd >= 0 && !readAvailable(p.fd, p.fd == err.read.get() ? result.err : result.out))
                p.fd = -1;
    };

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(config.timeoutSeconds);
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.timedOut = true;
            break;
        }
        poll(watched.data(), watched.size(), 5);
        collect();
    }
    // What the program wrote is all there once it has ended, even if a helper of the
    // launcher (wineserver, say) still holds the other end open.
    collect();

    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    if (outFile)
        result.out = readFile(outFile.get());
    return result;
}

const Expect report{Expect::Report};
Expect writeError(int error, int windowsError = 0)
{
    return {Expect::WriteError, error, windowsError ? windowsError : error};
}
const Expect killedBySigpipe{Expect::KilledBySigpipe};

std::vector<std::string> manyArgs()
{
    std::vector<std::string> args;
    for (int i = 0; i < 1000; ++i)
        args.push_back("arg" + std::to_string(i));
    return args;
}

std::vector<std::string> oddArgs()
{
    return {"", "--help", "--version", "-", "--", "-x", "\xff\xfe not UTF-8", "with\nnewline", "*"};
}

// clang-format off
const Situation situations[] = {
    // name                        arguments    environment       stdin         stdout         stderr closed  SIGPIPE            expected
    {"plain",                      {},          Env::Inherited,   In::DevNull,  Out::Pipe,     false, Sigpipe::Default, report},
    {"many_arguments",             manyArgs(),  Env::Inherited,   In::DevNull,  Out::Pipe,     false, Sigpipe::Default, report},
    {"odd_arguments",              oddArgs(),   Env::Inherited,   In::DevNull,  Out::Pipe,     false, Sigpipe::Default, report},
    {"empty_environment",          {},          Env::Empty,       In::DevNull,  Out::Pipe,     false, Sigpipe::Default, report},
    {"other_locale",               {},          Env::OtherLocale, In::DevNull,  Out::Pipe,     false, Sigpipe::Default, report},
    {"stdin_closed",               {},          Env::Inherited,   In::Closed,   Out::Pipe,     false, Sigpipe::Default, report},
    {"stdin_idle_pipe",            {},          Env::Inherited,   In::IdlePipe, Out::Pipe,     false, Sigpipe::Default, report},
    {"stdin_with_data",            {},          Env::Inherited,   In::DataPipe, Out::Pipe,     false, Sigpipe::Default, report},
    {"stdout_file",                {},          Env::Inherited,   In::DevNull,  Out::File,     false, Sigpipe::Default, report},
    {"stdout_terminal",            {},          Env::Inherited,   In::DevNull,  Out::Terminal, false, Sigpipe::Default, report},
    {"stderr_closed",              {},          Env::Inherited,   In::DevNull,  Out::Pipe,     true,  Sigpipe::Default, report},
    {"stdout_full",                {},          Env::Inherited,   In::DevNull,  Out::DevFull,  false, Sigpipe::Default, writeError(ENOSPC)},
    {"stdout_closed",              {},          Env::Inherited,   In::DevNull,  Out::Closed,   false, Sigpipe::Default, writeError(EBADF)},
    // Windows reports a pipe closed at the far end as ERROR_NO_DATA, which its C library calls EINVAL.
    {"stdout_reader_gone",         {},          Env::Inherited,   In::DevNull,  Out::GonePipe, false, Sigpipe::Ignored, writeError(EPIPE, EINVAL)},
    {"stdout_reader_gone_sigpipe", {},          Env::Inherited,   In::DevNull,  Out::GonePipe, false, Sigpipe::Default, killedBySigpipe},
    // With nowhere to say why, the status still tells.
    {"stdout_full_stderr_closed",  {},          Env::Inherited,   In::DevNull,  Out::DevFull,  true,  Sigpipe::Default, writeError(ENOSPC)},
};
// clang-format on

class Report : public testing::TestWithParam<Situation> {};

TEST_P(Report, Run)
{
    const Situation& s = GetParam();
    if (config.windows && s.expect.kind == Expect::KilledBySigpipe)
        GTEST_SKIP() << "Windows has no SIGPIPE";
    if (config.windows && s.out == Out::Terminal)
        GTEST_SKIP() << "Wine shows a Windows console on a terminal, with escape sequences of its own";

    Outcome r = launch(s);
    if (r.skip)
        GTEST_SKIP() << *r.skip;
    ASSERT_FALSE(r.timedOut) << "still running after " << config.timeoutSeconds << " s";

    switch (s.expect.kind) {
    case Expect::Report:
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, config.report);
        break;
    case Expect::WriteError:
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 1) << "a lost report must not end as a success";
        if (!s.stderrClosed) {
            std::string reason = std::strerror(config.windows ? s.expect.windowsError : s.expect.error);
            EXPECT_EQ(r.err, withLineEndings("Ass_1_QX480317625: write error: " + reason + "\n"));
        }
        return;
    case Expect::KilledBySigpipe:
        EXPECT_EQ(r.signal, SIGPIPE) << "exit status " << r.exitCode;
        break;
    }
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Situations, Report, testing::ValuesIn(situations),
                         [](const testing::TestParamInfo<Situation>& p) { return p.param.name; });

bool startsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

// The harness's own standard streams must be open, or a pipe made for a child
// could take descriptor 0, 1 or 2 and be closed by that child's set-up.
void openStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd)
            std::abort();
}

}  // namespace

int main(int argc, char** argv)
{
    openStandardStreams();
    testing::InitGoogleTest(&argc, argv);
    // The harness writes into pipes whose reader may have gone; that must not end it.
    signal(SIGPIPE, SIG_IGN);

    std::string expectedFile;
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (startsWith(arg, "--expected="))
            expectedFile = arg.substr(11);
        else if (arg == "--crlf")
            config.crlf = true;
        else if (arg == "--windows")
            config.windows = true;
        else if (startsWith(arg, "--timeout="))
            config.timeoutSeconds = std::stoi(arg.substr(10));
        else if (startsWith(arg, "--pass-env="))
            config.passEnv.push_back(arg.substr(11));
        else {
            std::fprintf(stderr, "report_tests: unknown option '%s'\n", arg.c_str());
            return 2;
        }
    }
    config.command.assign(argv + i, argv + argc);

    if (!GTEST_FLAG_GET(list_tests)) {
        std::ifstream file(expectedFile, std::ios::binary);
        if (config.command.empty() || !file) {
            std::fprintf(stderr,
                         "usage: report_tests --expected=FILE [--crlf] [--windows] [--timeout=SECONDS]"
                         " [--pass-env=NAME]... -- COMMAND...\n");
            return 2;
        }
        config.report = withLineEndings({std::istreambuf_iterator<char>(file), {}});
    }
    return RUN_ALL_TESTS();
}

// report_tests - run the built program in the situations users put it in, and check what it does.
//
// Usage: report_tests [gtest options] --expected=FILE [--crlf] [--windows]
//                     [--timeout=SECONDS] [--pass-env=NAME]... -- COMMAND...
// COMMAND starts the program, possibly through a launcher such as wine or valgrind.
// Only POSIX.1-2008 calls are used, so that it builds and runs on macOS and the BSDs too.

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <locale.h>  // NOLINT(modernize-deprecated-headers): newlocale is POSIX, not C++
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): POSIX declares posix_openpt and ptsname here
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

// POSIX leaves declaring it to the program.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables,readability-redundant-declaration)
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
// Set from the command line before the cases run.
Config config;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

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

// A failed call ends the case, naming the call and why it failed.
[[noreturn]] void fail(const std::string& call, int error)
{
    throw std::runtime_error(call + ": " + std::strerror(error));
}

// For calls that return -1 and set errno.
template <typename Result> Result check(Result result, const char* call)
{
    if (result == -1)
        fail(call, errno);
    return result;
}

// For calls that return an error number, as the posix_spawn family does.
void checkRc(int rc, const char* call)
{
    if (rc != 0)
        fail(call, rc);
}

// Only the descriptors the child is given may reach it.
void setCloseOnExec(int fd)
{
    check(fcntl(fd, F_SETFD, FD_CLOEXEC), "fcntl(F_SETFD)");
}

// Owns one file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }
    [[nodiscard]] int get() const { return fd_; }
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
    std::array<int, 2> fds{};
    check(pipe(fds.data()), "pipe");
    Pipe p{Fd(fds[0]), Fd(fds[1])};
    setCloseOnExec(p.read.get());
    setCloseOnExec(p.write.get());
    return p;
}

// What posix_spawn does to the child's descriptors before it starts the program.
class FileActions {
public:
    FileActions() { checkRc(posix_spawn_file_actions_init(&actions_), "posix_spawn_file_actions_init"); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    FileActions(FileActions&&) = delete;
    FileActions& operator=(FileActions&&) = delete;
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }

    void open(int fd, const char* path, int flags)
    {
        checkRc(posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0),
                "posix_spawn_file_actions_addopen");
    }
    void close(int fd)
    {
        checkRc(posix_spawn_file_actions_addclose(&actions_, fd), "posix_spawn_file_actions_addclose");
    }
    void dup2(int from, int to)
    {
        checkRc(posix_spawn_file_actions_adddup2(&actions_, from, to), "posix_spawn_file_actions_adddup2");
    }
    [[nodiscard]] const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

// The child's signal mask and dispositions: nothing blocked, and SIGPIPE as the situation wants.
class SpawnAttributes {
public:
    explicit SpawnAttributes(bool sigpipeDefault)
    {
        checkRc(posix_spawnattr_init(&attr_), "posix_spawnattr_init");
        sigset_t signals;
        check(sigemptyset(&signals), "sigemptyset");
        checkRc(posix_spawnattr_setsigmask(&attr_, &signals), "posix_spawnattr_setsigmask");
        if (sigpipeDefault)
            check(sigaddset(&signals, SIGPIPE), "sigaddset");
        checkRc(posix_spawnattr_setsigdefault(&attr_, &signals), "posix_spawnattr_setsigdefault");
        checkRc(posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
                "posix_spawnattr_setflags");
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    SpawnAttributes(SpawnAttributes&&) = delete;
    SpawnAttributes& operator=(SpawnAttributes&&) = delete;
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }

    [[nodiscard]] const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_{};
};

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

// Locales that group digits and write a decimal comma.
constexpr std::array<const char*, 2> otherLocales{"de_DE.UTF-8", "fr_FR.UTF-8"};

// The first of those that this machine has, if any.
const std::optional<std::string>& otherLocale()
{
    static const std::optional<std::string> found = [] {
        for (const char* name : otherLocales) {
            if (locale_t locale = newlocale(LC_ALL_MASK, name, locale_t{})) {
                freelocale(locale);
                return std::optional<std::string>(name);
            }
        }
        return std::optional<std::string>();
    }();
    return found;
}

std::vector<std::string> environmentFor(Env env)
{
    std::vector<std::string> vars;
    if (env == Env::Inherited) {
        for (char** e = environ; *e != nullptr; ++e)
            vars.emplace_back(*e);
        return vars;
    }
    for (const std::string& name : config.passEnv)
        if (const char* value = getenv(name.c_str()))
            vars.push_back(name + "=" + value);
    if (env == Env::OtherLocale) {
        vars.push_back("LANG=" + *otherLocale());
        vars.push_back("LC_ALL=" + *otherLocale());
    }
    return vars;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

constexpr std::size_t chunk = 4096;

// Reads what is there without blocking; false once the other side is gone.
bool readAvailable(int fd, std::string& into)
{
    std::array<char, chunk> buf{};
    for (;;) {
        ssize_t n = read(fd, buf.data(), buf.size());
        if (n > 0) {
            into.append(buf.data(), static_cast<size_t>(n));
            continue;
        }
        // A pseudo-terminal's master reports EIO once the last slave is closed.
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

std::string readFile(int fd)
{
    std::string content;
    std::array<char, chunk> buf{};
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(fd, buf.data(), buf.size(), at);
        if (n < 0)
            fail("pread", errno);
        if (n == 0)
            return content;
        content.append(buf.data(), static_cast<size_t>(n));
        at += n;
    }
}

// The child's standard streams and the harness's ends of them.
struct Streams {
    FileActions actions;
    Pipe in, out, err;
    Fd outFile;
    Fd terminal;
    Fd master;  // the harness's side of the terminal
};

void redirectStdin(In in, Streams& st)
{
    switch (in) {
    case In::DevNull:
        st.actions.open(0, "/dev/null", O_RDONLY);
        break;
    case In::Closed:
        st.actions.close(0);
        break;
    case In::IdlePipe:  // stays open and silent until the program has ended
    case In::DataPipe:
        st.in = makePipe();
        st.actions.dup2(st.in.read.get(), 0);
        if (in == In::DataPipe) {
            const std::string data = "2 1\nQX480317625\n";
            if (check(write(st.in.write.get(), data.data(), data.size()), "write") != ssize_t(data.size()))
                throw std::runtime_error("write: the pipe took only part of the input");
            st.in.write.reset();
        }
        break;
    }
}

// A terminal that passes on exactly the bytes written; nothing when the machine has none.
std::optional<std::string> openTerminal(Streams& st)
{
    st.master = Fd(posix_openpt(O_RDWR | O_NOCTTY));
    if (!st.master || grantpt(st.master.get()) != 0 || unlockpt(st.master.get()) != 0)
        return std::string("no pseudo-terminal here: ") + std::strerror(errno);
    setCloseOnExec(st.master.get());
    const char* name = ptsname(st.master.get());
    if (name != nullptr)
        st.terminal = Fd(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios mode{};
    if (!st.terminal || tcgetattr(st.terminal.get(), &mode) != 0)
        return std::string("cannot open the pseudo-terminal: ") + std::strerror(errno);
    // Without output processing the terminal does not turn each line feed into CR LF itself.
    mode.c_oflag &= ~tcflag_t(OPOST);
    check(tcsetattr(st.terminal.get(), TCSANOW, &mode), "tcsetattr");
    return std::nullopt;
}

std::optional<std::string> redirectStdout(Out out, Streams& st)
{
    switch (out) {
    case Out::Pipe:
    case Out::GonePipe:
        st.out = makePipe();
        st.actions.dup2(st.out.write.get(), 1);
        if (out == Out::GonePipe)
            st.out.read.reset();
        break;
    case Out::File: {
        const char* dir = getenv("TMPDIR");
        std::string path =
            std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/report_tests.XXXXXX";
        st.outFile = Fd(check(mkstemp(path.data()), "mkstemp"));
        setCloseOnExec(st.outFile.get());
        check(unlink(path.c_str()), "unlink");
        st.actions.dup2(st.outFile.get(), 1);
        break;
    }
    case Out::Terminal:
        if (std::optional<std::string> skip = openTerminal(st))
            return skip;
        st.actions.dup2(st.terminal.get(), 1);
        break;
    case Out::DevFull:
        if (access("/dev/full", W_OK) != 0)
            return std::string("no /dev/full here");
        st.actions.open(1, "/dev/full", O_WRONLY);
        break;
    case Out::Closed:
        st.actions.close(1);
        break;
    }
    return std::nullopt;
}

void redirectStderr(bool closed, Streams& st)
{
    if (closed) {
        st.actions.close(2);
        return;
    }
    st.err = makePipe();
    st.actions.dup2(st.err.write.get(), 2);
}

pid_t spawn(const Situation& s, const Streams& st)
{
    SpawnAttributes attr(s.sigpipe == Sigpipe::Default);
    std::vector<std::string> argv = config.command;
    argv.insert(argv.end(), s.args.begin(), s.args.end());
    std::vector<std::string> envp = environmentFor(s.env);
    std::vector<char*> argvp = pointers(argv);
    std::vector<char*> envpp = pointers(envp);

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argvp[0], st.actions.get(), attr.get(), argvp.data(), envpp.data());
    if (rc != 0)
        fail("cannot start " + argv[0], rc);
    return pid;
}

// Collects the child's output until it ends, or kills it at the deadline.
void await(pid_t pid, Streams& st, Outcome& result)
{
    std::vector<pollfd> watched;
    for (int fd : {st.out.read ? st.out.read.get() : st.master.get(), st.err.read.get()}) {
        if (fd >= 0) {
            int flags = check(fcntl(fd, F_GETFL), "fcntl(F_GETFL)");
            check(fcntl(fd, F_SETFL, flags | O_NONBLOCK), "fcntl(F_SETFL)");
            watched.push_back({fd, POLLIN, 0});
        }
    }
    auto collect = [&] {
        for (pollfd& p : watched)
            if (p.fd >= 0 && !readAvailable(p.fd, p.fd == st.err.read.get() ? result.err : result.out))
                p.fd = -1;
    };

    const int pollMilliseconds = 5;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(config.timeoutSeconds);
    int status = 0;
    while (check(waitpid(pid, &status, WNOHANG), "waitpid") != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            check(kill(pid, SIGKILL), "kill");
            check(waitpid(pid, &status, 0), "waitpid");
            result.timedOut = true;
            break;
        }
        if (poll(watched.data(), watched.size(), pollMilliseconds) < 0 && errno != EINTR)
            fail("poll", errno);
        collect();
    }
    // What the program wrote is all there once it has ended, even if a helper of the
    // launcher (wineserver, say) still holds the other end open.
    collect();

    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
}

Outcome launch(const Situation& s)
{
    Outcome result;
    Streams st;
    redirectStdin(s.in, st);
    result.skip = redirectStdout(s.out, st);
    if (result.skip)
        return result;
    redirectStderr(s.stderrClosed, st);

    pid_t pid = spawn(s, st);
    // Only the child may hold the writing ends, so that reading sees the end of its output.
    st.out.write.reset();
    st.err.write.reset();
    st.terminal.reset();

    await(pid, st, result);
    if (st.outFile)
        result.out = readFile(st.outFile.get());
    return result;
}

const Expect report{Expect::Report};
Expect writeError(int error, int windowsError = 0)
{
    return {Expect::WriteError, error, windowsError != 0 ? windowsError : error};
}
const Expect killedBySigpipe{Expect::KilledBySigpipe};

std::vector<std::string> manyArgs()
{
    const int count = 1000;
    std::vector<std::string> args;
    args.reserve(count);
    for (int i = 0; i < count; ++i)
        args.push_back("arg" + std::to_string(i));
    return args;
}

std::vector<std::string> oddArgs()
{
    return {"", "--help", "--version", "-", "--", "-x", "\xff\xfe not UTF-8", "with\nnewline", "*"};
}

// Made when the cases are registered, inside main, where a failure is reported.
std::vector<Situation> situations()
{
    // clang-format off
    return {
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
}

class Report : public testing::TestWithParam<Situation> {};

TEST_P(Report, Run)
{
    const Situation& s = GetParam();
    if (config.windows && s.expect.kind == Expect::KilledBySigpipe)
        GTEST_SKIP() << "Windows has no SIGPIPE";
    if (config.windows && s.out == Out::Terminal)
        GTEST_SKIP() << "Wine shows a Windows console on a terminal, with escape sequences of its own";
    if (s.env == Env::OtherLocale && !otherLocale())
        GTEST_SKIP() << "no locale here but C and POSIX: tried " << otherLocales[0] << " and "
                     << otherLocales[1];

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

INSTANTIATE_TEST_SUITE_P(Situations, Report, testing::ValuesIn(situations()),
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
    if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        std::cerr << "report_tests: signal: " << std::strerror(errno) << "\n";
        return 2;
    }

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
            std::cerr << "report_tests: unknown option '" << arg << "'\n";
            return 2;
        }
    }
    config.command.assign(argv + i, argv + argc);

    if (!GTEST_FLAG_GET(list_tests)) {
        std::ifstream file(expectedFile, std::ios::binary);
        if (config.command.empty() || !file) {
            std::cerr << "usage: report_tests --expected=FILE [--crlf] [--windows] [--timeout=SECONDS]"
                         " [--pass-env=NAME]... -- COMMAND...\n";
            return 2;
        }
        config.report = withLineEndings({std::istreambuf_iterator<char>(file), {}});
    }
    return RUN_ALL_TESTS();
}

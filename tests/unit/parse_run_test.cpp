// Whole runs of the test runner, for what a parse shows only from outside the
// process: an interrupt while parsing ends the run with "Program terminated",
// the "Parse interrupted" report and status 1, and a syntax error leaves the
// file named by -o uncreated. The interrupt is sent once the run has said that
// it is parsing an input whose parse takes practically forever to fail (the
// "slow" section of parse_backtrack) and has since spent processor time on
// it; the report is compared in full for whichever token the parse had
// reached when it was interrupted.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- running the runner

std::string zoltestPath() {
    for (const char *p : {"/zoltest", "/tests/zoltest"}) {
        std::string path = std::string(ZOL_BINARY_DIR) + p;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return std::string(ZOL_BINARY_DIR) + "/zoltest";
}

std::string image(const std::string &name) { return std::string(ZOL_BINARY_DIR) + "/test-images/" + name + ".img"; }

std::string scratchDir() {
    std::string pattern = testing::TempDir() + "zol_parse_run_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    const char *dir = mkdtemp(buf.data());
    return dir ? dir : "";
}

void writeFile(const std::string &path, const std::string &content) { std::ofstream(path, std::ios::binary) << content; }

bool exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// A run of the test runner in dir with its error stream readable from errFd;
// standard output goes to out.log. The child starts with the interrupt at its
// default action (a shell may have left it ignored) and the stack limit raised
// as far as allowed, as the end-to-end runner does.
struct Child {
    pid_t pid = -1;
    int errFd = -1;
};

Child start(const std::string &dir, const std::vector<std::string> &args) {
    int p[2];
    if (pipe(p) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        dup2(p[1], 2);
        int out = open("out.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) dup2(out, 1);
        close(p[0]);
        close(p[1]);
        signal(SIGINT, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct rlimit rl {};
        if (getrlimit(RLIMIT_STACK, &rl) == 0) {
            rl.rlim_cur = rl.rlim_max;
            setrlimit(RLIMIT_STACK, &rl);
        }
        std::string exe = zoltestPath();
        std::vector<char *> argv{const_cast<char *>(exe.c_str())};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(p[1]);
    return {pid, p[0]};
}

// Reads the error stream until it contains want (or, with want empty, until
// it ends). Gives false when nothing arrives for two minutes: a guard against
// a run that hangs, not a limit on how long the run may take.
bool readUntil(int fd, std::string &err, const std::string &want) {
    char buf[4096];
    for (;;) {
        if (!want.empty() && err.find(want) != std::string::npos) return true;
        struct pollfd pfd {fd, POLLIN, 0};
        if (poll(&pfd, 1, 120000) <= 0) return false;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return want.empty();
        err.append(buf, static_cast<size_t>(n));
    }
}

// Processor time the process has used so far, in clock ticks (0 when unknown).
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; i++) {
        if (i == 14) utime = std::stol(f);
        if (i == 15) stime = std::stol(f);
    }
    return utime + stime;
}

// Waits until the process has used a few more clock ticks of processor time
// than it had at the start: after its "Parsing" line the run does nothing but
// parse, so it is then well inside the parser. Gives false if that does not
// happen within two minutes (a guard, as above).
bool waitForWork(pid_t pid) {
    long base = cpuTicks(pid);
    for (int i = 0; i < 12000; i++) {
        if (cpuTicks(pid) >= base + 3) return true;
        usleep(10000);
    }
    return false;
}

// Waits for the child; gives its exit status, or 1000 + the signal that ended it.
int finish(const Child &c) {
    int st = 0;
    waitpid(c.pid, &st, 0);
    close(c.errFd);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
}

void abandon(const Child &c) {
    kill(c.pid, SIGKILL);
    finish(c);
}

// ---------------------------------------------------------------- interrupt

// The report for an interrupt at token t of "slow", 60 times "a", "b" (token
// 62; the end token is 63, so every t is "at or near").
std::string interruptReport(int t) {
    auto raw = [](int i) { return i == 1 ? std::string("slow") : i == 62 ? std::string("b") : std::string("a"); };
    std::string window = "\t";
    for (int i = std::max(1, t - 5); i <= std::min(t + 5, 62); i++)
        window += i == t ? ">>> " + raw(i) + " <<< " : raw(i) + " ";
    return "Program terminated\n"
           "[in.txt, parse_backtrack.Zol] : ZOL0197E line 1 of in.txt - Parse interrupted, at or near:\n" +
           window + "\n";
}

TEST(ParseRun, InterruptWhileParsing) {
    std::string dir = scratchDir();
    ASSERT_FALSE(dir.empty());
    std::string input = "slow";
    for (int i = 0; i < 60; i++) input += " a";
    writeFile(dir + "/in.txt", input + " b\n");

    Child c = start(dir, {image("parse_backtrack"), "in.txt", "-v"});
    ASSERT_GT(c.pid, 0);
    const std::string parsing = "Parsing the input file\n";
    std::string err;
    if (!readUntil(c.errFd, err, parsing)) {
        abandon(c);
        FAIL() << "the run never started parsing; error stream:\n" << err;
    }
    if (!waitForWork(c.pid)) {
        abandon(c);
        FAIL() << "the run does not work on its parse";
    }
    kill(c.pid, SIGINT);
    if (!readUntil(c.errFd, err, "")) {
        abandon(c);
        FAIL() << "no end after the interrupt; error stream:\n" << err;
    }
    int status = finish(c);
    std::string tail = err.substr(err.find(parsing) + parsing.size());

    EXPECT_EQ(status, 1);
    int at = 0;
    for (int t = 1; t <= 62 && !at; t++)
        if (tail == interruptReport(t)) at = t;
    EXPECT_NE(at, 0) << "not an interrupt report:\n" << tail;
}

// ---------------------------------------------------------------- output file

TEST(ParseRun, SyntaxErrorCreatesNoOutputFile) {
    const struct {
        const char *input;
        int status;
        bool created;
    } cases[] = {
        {"a b c\n", 1, false},   // fails at c
        {"a b 1 ;\n", 0, true},  // the same run that parses writes the file
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.input);
        std::string dir = scratchDir();
        ASSERT_FALSE(dir.empty());
        writeFile(dir + "/in.txt", k.input);
        Child c = start(dir, {image("parse_errors"), "in.txt", "-o", "out.txt"});
        ASSERT_GT(c.pid, 0);
        std::string err;
        if (!readUntil(c.errFd, err, "")) {
            abandon(c);
            FAIL() << "the run does not end";
        }
        EXPECT_EQ(finish(c), k.status) << err;
        EXPECT_EQ(exists(dir + "/out.txt"), k.created);
        if (k.created) {
            std::ifstream out(dir + "/out.txt");
            std::stringstream s;
            s << out.rdbuf();
            EXPECT_EQ(s.str(), "a b 1;\n");
        }
    }
}

}  // namespace

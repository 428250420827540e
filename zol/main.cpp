// zol: runs a ZOL program on one input file, as a tool with that program's
// image would. The program is a source file, compiled in memory first, or a
// compiled image (told apart by the image's magic number); `zol -c` writes the
// image of a source file and `zol -d` shows what the builder derived from it.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "engine/driver/driver.h"
#include "engine/image/loadstore.h"
#include "imagebuild/builder.h"
#include "imagebuild/source.h"

namespace {

const char *const usage =
    "usage: zol PROGRAM [-s N] [-w N] [-xml] [-o outputfile] [progoptions] inputfile\n"
    "       zol -c PROGRAM -o IMAGE\n"
    "       zol -d PROGRAM\n";

bool readFile(const std::string &path, std::vector<unsigned char> &bytes) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool isImage(const std::vector<unsigned char> &bytes) {
    int32_t magic = 0;
    if (bytes.size() < sizeof magic) return false;
    memcpy(&magic, bytes.data(), sizeof magic);
    return magic == LoadStore_MAGNUM;
}

// Compiles a program; on a mistake prints the diagnostics and gives false.
// The engine's start-up notes about a small stack belong to the run, not to
// the build, so the build's own standard error is set aside meanwhile.
bool compile(const std::string &program, std::vector<unsigned char> &image) {
    struct rlimit rl {};
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_STACK, &rl);
    }
    fflush(stderr);
    int saved = dup(2);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    bool ok = true;
    try {
        Description d = isDescriptionFile(program) ? readDescription(program) : readSource(program);
        image = builder_compile(d);
    } catch (BuildFailed &) {
        ok = false;
    }
    fflush(stderr);
    if (saved >= 0) dup2(saved, 2);
    if (null >= 0) close(null);
    if (saved >= 0) close(saved);
    if (!ok) diag_print();
    return ok;
}

// Compiles in a child process, so that this process starts the engine afresh
// for the run; the image comes back through a pipe.
bool compileApart(const std::string &program, std::vector<unsigned char> &image) {
    int fds[2];
    if (pipe(fds) != 0) return compile(program, image);
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return compile(program, image);
    }
    if (child == 0) {
        close(fds[0]);
        std::vector<unsigned char> bytes;
        if (!compile(program, bytes)) _exit(1);
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) _exit(1);
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    unsigned char buffer[65536];
    for (;;) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        image.insert(image.end(), buffer, buffer + n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int writeImage(int argc, char **argv) {
    std::string program, output;
    for (int i = 2; i < argc; i++) {
        std::string w = argv[i];
        if (w == "-o" && i + 1 < argc) output = argv[++i];
        else if (program.empty()) program = w;
        else output.clear(), program.clear(), i = argc;
    }
    if (program.empty() || output.empty()) {
        fputs(usage, stderr);
        return 1;
    }
    std::vector<unsigned char> image;
    if (!compile(program, image)) return 1;
    std::ofstream out(output, std::ios::binary);
    out.write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
        fprintf(stderr, "zol: cannot write the image file %s\n", output.c_str());
        return 1;
    }
    return 0;
}

// zol -d: what the builder derived from a program, in the description format.
int describe(int argc, char **argv) {
    if (argc != 3) {
        fputs(usage, stderr);
        return 1;
    }
    try {
        fputs(describeProgram(isDescriptionFile(argv[2]) ? readDescription(argv[2]) : readSource(argv[2])).c_str(), stdout);
    } catch (BuildFailed &) {
        diag_print();
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || (argv[1][0] == '-' && strcmp(argv[1], "-c") != 0 && strcmp(argv[1], "-d") != 0)) {
        fputs(usage, stderr);
        return 1;
    }
    if (strcmp(argv[1], "-c") == 0) return writeImage(argc, argv);
    if (strcmp(argv[1], "-d") == 0) return describe(argc, argv);
    std::string program = argv[1];
    static std::vector<unsigned char> image;
    if (!readFile(program, image)) {
        fprintf(stderr, "%s: cannot open the program file\n", program.c_str());
        return 1;
    }
    if (!isImage(image)) {
        image.clear();
        if (!compileApart(program, image)) return 1;
    }
    ZOL_CZOL = image.data();
    ZOL_CZOL_size = image.size();
    // The run sees the command line without the program, as a tool sees its own.
    std::vector<char *> words;
    words.push_back(argv[0]);
    for (int i = 2; i < argc; i++) words.push_back(argv[i]);
    words.push_back(nullptr);
    return zol_main(argc - 1, words.data());
}

// imagebuild: compiles one program (a source file, or a low-level description
// ending in .prog) into a program image and the C++ source that embeds it.
#include <sys/resource.h>
#include <cstdio>
#include <string>
#include "builder.h"
#include "source.h"
#include "../engine/transformer/rules.h"
#include "../engine/trees/treedump.h"

namespace {

// With --dump, prints the compiled trees of one rule instead of writing an image.
void dumpRule(const std::string &name) {
    auto it = ruleNumber.find(name);
    if (it == ruleNumber.end()) buildError(0, "no rule '" + name + "'");
    const Rule &r = rules[it->second];
    for (int i = 1; i <= r.nPreParts; i++)
        printf("before %d: %s\n", r.preParts[i].kind, tree_dump(r.preParts[i].pattern ? r.preParts[i].pattern : r.preParts[i].replacement).c_str());
    printf("pattern: %s\n", tree_dump(r.pattern).c_str());
    for (int i = 1; i <= r.nPostParts; i++)
        printf("after %d: %s\n", r.postParts[i].kind, tree_dump(r.postParts[i].pattern ? r.postParts[i].pattern : r.postParts[i].replacement).c_str());
    printf("replacement: %s\n", tree_dump(r.replacement).c_str());
}

}  // namespace

int main(int argc, char **argv) {
    bool dump = argc == 4 && std::string(argv[1]) == "--dump";
    bool describe = argc == 3 && std::string(argv[1]) == "--describe";
    if (argc != 5 && !dump && !describe) {
        fprintf(stderr, "usage: imagebuild program image.img image.cpp symbol\n"
                        "       imagebuild --dump program rule\n"
                        "       imagebuild --describe program\n");
        return 2;
    }
    // A large stack keeps the engine's start-up free of stack-limit notes here.
    struct rlimit rl {};
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_STACK, &rl);
    }
    std::string program = argv[dump || describe ? 2 : 1];
    try {
        Description d = isDescriptionFile(program) ? readDescription(program) : readSource(program);
        if (describe) {
            fputs(describeProgram(d).c_str(), stdout);
            return 0;
        }
        std::vector<unsigned char> image = builder_compile(d);
        if (dump) dumpRule(argv[3]);
        else if (!builder_writeImageFiles(image, argv[2], argv[3], argv[4])) buildError(0, "cannot write the image files");
    } catch (BuildFailed &) {
        diag_print();
        return 1;
    }
    return 0;
}

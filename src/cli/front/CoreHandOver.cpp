#include "cli/front/CoreHandOver.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#ifndef QAKB_CORE_DIR_FROM_BIN
#define QAKB_CORE_DIR_FROM_BIN "../libexec/qakb"
#endif

namespace qakb::cli::front {

namespace {

const char *const kCoreProgram = "qakb-cli-core";

// path without "." and with each ".." taking away the name before it, as a
// path that has no symbolic links left is read.
std::string cleanPath(const std::string &path)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string name = path.substr(start, end - start);
        if (name == "..") {
            if (!names.empty() && names.back() != "..")
                names.pop_back();
            else if (path.empty() || path[0] != '/')
                names.push_back(name);
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        start = end + 1;
    }
    std::string clean = !path.empty() && path[0] == '/' ? "/" : "";
    for (size_t i = 0; i < names.size(); ++i)
        clean += (i ? "/" : "") + names[i];
    return clean.empty() ? "." : clean;
}

std::string folderOf(const std::string &file)
{
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

bool isFile(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string ownFolder(const char *argv0)
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n > 0 && n < static_cast<ssize_t>(sizeof buf) && buf[0] == '/') {
        buf[n] = '\0';
        return folderOf(buf);
    }
    // Without /proc: the program as it was started, when that names a path.
    if (argv0 && std::strchr(argv0, '/') && realpath(argv0, buf))
        return folderOf(buf);
    return std::string();
}

std::vector<std::string> coreProgramCandidates(const std::string &binFolder, const std::string &libexecFromBin)
{
    return {cleanPath(binFolder + kCoreProgram), cleanPath(binFolder + libexecFromBin + "/" + kCoreProgram)};
}

std::vector<std::string> coreProgramArguments(int argc, char **argv, const std::string &defaultFolder)
{
    std::vector<std::string> args;
    if (argc > 1)
        args.assign(argv + 1, argv + argc);
    for (const std::string &a : args) {
        if (a == "--data")
            return args;
    }
    args.insert(args.begin(), {"--data", defaultFolder});
    return args;
}

int handOverToCore(const std::string &folder, std::vector<std::string> args)
{
    if (folder.empty()) {
        std::fprintf(stderr, "qakb-cli: cannot tell which folder it runs from (/proc/self/exe cannot be read), "
                             "so %s cannot be found\n",
                     kCoreProgram);
        return 1;
    }
    const std::vector<std::string> candidates = coreProgramCandidates(folder, QAKB_CORE_DIR_FROM_BIN);
    for (const std::string &program : candidates) {
        if (!isFile(program))
            continue;
        std::vector<char *> coreArgv;
        coreArgv.push_back(const_cast<char *>(program.c_str()));
        for (std::string &a : args)
            coreArgv.push_back(a.data());
        coreArgv.push_back(nullptr);
        // Nothing was written; this only keeps anything buffered from being lost.
        std::fflush(stdout);
        std::fflush(stderr);
        execv(program.c_str(), coreArgv.data());
        std::fprintf(stderr, "qakb-cli: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
        return 1;
    }
    std::fprintf(stderr, "qakb-cli: %s is missing; it carries out every command (looked for %s and %s)\n",
                 kCoreProgram, candidates[0].c_str(), candidates[1].c_str());
    return 1;
}

} // namespace qakb::cli::front

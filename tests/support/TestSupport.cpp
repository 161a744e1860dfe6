/*
 * Gives the tests temporary files, child processes and a corpus of installed MO files. Most of the
 * command helpers build a shell line and pass it to run, which returns the exit status and both
 * output streams, so paths and other variable words go through shellQuote first. The file helpers
 * throw when a path cannot be opened or made, while run reports failure in its status. The corpus
 * is listed once per process and then sampled by a hash of each path.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace TestSupport {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillmarch-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so tmpl holds the real folder name afterwards.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

// The filesystem calls that change or walk the tree take an error code, because an exception
// leaving a destructor would end the process. What cannot be removed is left behind silently.
TempDir::~TempDir() {
    std::error_code ec;
    // Make read-only folders removable again before removing the tree.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Setting permissions follows symbolic links, so a link is skipped to keep folders outside
        // the tree unchanged. The change comes before the increment, which is when the iterator
        // opens the folder to descend into it.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    // The walk visits what is inside the root but not the root itself.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::filesystem::path &path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void makeSocket(const std::filesystem::path &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The >= leaves room for the terminating zero, which the zeroed structure already supplies.
    if (path.native().size() >= sizeof address.sun_path)
        throw std::runtime_error("too long for a socket: " + path.string());
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    // Closing the descriptor does not remove the file that bind created; it stays until unlinked.
    if (fd >= 0)
        ::close(fd);
    if (!bound)
        throw std::runtime_error("cannot make a socket at " + path.string());
}

// A carriage return already in the text is kept, so "a\r\n" becomes "a\r\r\n"; pass text with bare
// line feeds.
std::string withCRLF(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string shellQuote(std::string_view arg) {
    std::string out = "'";
    for (char c : arg) {
        // A single quote cannot be escaped inside single quotes, so the string is closed, an
        // escaped quote added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += "'";
    return out;
}

// Serves all three pipes from one poll loop. Writing all the input first, or reading one output to
// its end before the other, could leave parent and child each waiting on a full pipe.
CommandResult run(const std::string &command, std::string_view input) {
    CommandResult result;
    std::signal(SIGPIPE, SIG_IGN); // a child that stops reading must not kill the test
    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec leaves the child only the copies made by dup2 below. If it kept the write end
    // of its own input, it would never see that input end.
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    const char *argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends: while it held a write end of an output pipe, reading
    // that pipe would never reach the end.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }
    // Poll reports room for some bytes, not for the whole rest. A blocking write could stall here
    // while the child waits for its output to be read.
    fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    if (input.empty()) {
        close(inPipe[1]);
        inPipe[1] = -1;
    }
    bool outOpen = true, errOpen = true;
    char buffer[65536];
    // Ends when both outputs are closed, not when the shell exits, so a background process that
    // inherited one of them keeps the loop going.
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        if (outOpen)
            fds[n++] = {outPipe[0], POLLIN, 0};
        if (errOpen)
            fds[n++] = {errPipe[0], POLLIN, 0};
        if (inPipe[1] >= 0)
            fds[n++] = {inPipe[1], POLLOUT, 0};
        // An interrupted poll is tried again with a newly built list.
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0)
            continue;
        for (int i = 0; i < n; ++i) {
            // Poll also reports hangups, which nobody asks for in events, so a closed output
            // reaches the read below and ends its stream.
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == inPipe[1]) {
                ssize_t w = write(inPipe[1], input.data() + written, input.size() - written);
                if (w > 0)
                    written += static_cast<std::size_t>(w);
                if (w < 0 || written == input.size()) {
                    close(inPipe[1]);
                    inPipe[1] = -1;
                }
                continue;
            }
            ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            if (r <= 0) {
                if (fds[i].fd == outPipe[0])
                    outOpen = false;
                else
                    errOpen = false;
                continue;
            }
            (fds[i].fd == outPipe[0] ? result.out : result.err).append(buffer, static_cast<std::size_t>(r));
        }
    }
    // The child may close both outputs before taking all its input. Closing this end before
    // waitpid lets a child that is still reading see the end and exit.
    if (inPipe[1] >= 0)
        close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A command the shell cannot find is an ordinary exit with 127; -1 is left for a child ended
    // by a signal.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Works only inside a running test, since the filter is made from the current test's names.
CommandResult rerunCurrentTest(const std::string &launcher) {
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    // Resolved here because inside the shell /proc/self/exe would name the shell.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    return run(launcher + shellQuote(self) + " --gtest_filter=" + shellQuote(filter) + " 2>&1");
}

void expectChildPassed(const CommandResult &child) {
    EXPECT_EQ(child.status, 0) << child.out;
    // Exit status 0 is not enough: a child whose test was skipped also exits with 0, but reports 0
    // tests passed.
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

bool hasCommand(std::string_view name) {
    return run("command -v " + shellQuote(name) + " >/dev/null 2>&1").status == 0;
}

namespace {

const std::filesystem::path localeRoot = "/usr/share/locale";

// FNV-1a with a final mix so that paths differing in their last bytes spread over the whole range.
std::uint64_t stableHash(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3u;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdu;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53u;
    h ^= h >> 33;
    return h;
}

// Unset, empty and "0" mean no; any other value means yes.
bool fullCorpus() {
    const char *full = std::getenv("QUILLMARCH_FULL_CORPUS");
    return full && *full && std::string_view(full) != "0";
}

} // namespace

const std::vector<std::filesystem::path> &systemMOFiles() {
    static const std::vector<std::filesystem::path> files = [] {
        std::vector<std::filesystem::path> found;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(localeRoot, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->path().extension() == ".mo" && it->is_regular_file(ec))
                found.push_back(it->path());
        }
        // Directory order is unspecified, so sorting gives tests the same sequence each time.
        std::sort(found.begin(), found.end());
        return found;
    }();
    return files;
}

std::vector<std::filesystem::path> systemMOSample(double share) {
    // Scaling comes before the test for a full share, so 0.25 with a scale of 4 takes every file.
    // A scale that is not a number reads as 0.
    if (const char *scale = std::getenv("QUILLMARCH_CORPUS_SCALE"))
        share *= std::strtod(scale, nullptr);
    if (fullCorpus() || share >= 1)
        return systemMOFiles();
    // A share of 0.25 gives a bound of 2^62, a quarter of the hash range. Shares of 1 or more have
    // returned above, as 2^64 does not fit the integer; negative ones become 0 and pick nothing.
    const auto bound = static_cast<std::uint64_t>(std::max(share, 0.0) * 0x1p64);
    std::vector<std::filesystem::path> out;
    for (const auto &file : systemMOFiles())
        if (stableHash(file.lexically_relative(localeRoot).string()) < bound)
            out.push_back(file);
    return out;
}

// The file names in scratch are fixed, so calls running at the same time need separate folders.
std::optional<std::string> msgfmtBytes(std::string_view po, const std::filesystem::path &scratch) {
    if (!hasCommand("msgfmt"))
        return std::nullopt;
    const std::filesystem::path source = scratch / "msgfmt-source.po";
    const std::filesystem::path compiled = scratch / "msgfmt-source.mo";
    writeFile(source, po);
    const bool made =
        run("msgfmt -o " + shellQuote(compiled.string()) + " " + shellQuote(source.string())).status == 0;
    std::optional<std::string> bytes;
    if (made)
        bytes = readFile(compiled);
    std::error_code ec;
    std::filesystem::remove(source, ec);
    std::filesystem::remove(compiled, ec);
    return bytes;
}

CommandResult decompile(const std::filesystem::path &mo, const std::filesystem::path &po, bool toUTF8) {
    std::error_code ec;
    std::filesystem::remove(po, ec);
    const std::string target = shellQuote(po.string());
    if (!toUTF8)
        return run("msgunfmt --force-po -o " + target + " " + shellQuote(mo.string()));
    // The conversion runs only if msgunfmt succeeds, so the status is that of the first step to
    // fail. The intermediate file is removed either way.
    const std::string raw = shellQuote(po.string() + ".raw");
    auto r = run("msgunfmt --force-po -o " + raw + " " + shellQuote(mo.string()) +
                 " && msgconv --force-po -t UTF-8 -o " + target + " " + raw);
    std::filesystem::remove(po.string() + ".raw", ec);
    return r;
}

std::filesystem::path quillmarchBinary() {
    return QUILLMARCH_BINARY;
}

std::string quillmarchCommand(std::string_view language) {
    // Made on the first call and kept until the process exits, so returned commands stay usable;
    // all of them share this one folder.
    static const TempDir emptyConfig;
    return "LANGUAGE=" + shellQuote(language) +
           " XDG_CONFIG_HOME=" + shellQuote(emptyConfig.path().string()) + " " +
           shellQuote(quillmarchBinary().string());
}
std::string python3() {
    return access("/usr/bin/python3", X_OK) == 0 ? std::string("/usr/bin/python3") : std::string("python3");
}

std::filesystem::path sourceDir() {
    return QUILLMARCH_SOURCE_DIR;
}

std::filesystem::path artifactsDir() {
    std::filesystem::path dir = QUILLMARCH_ARTIFACTS_DIR;
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace TestSupport

#include "platform/linux/ProgramWatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <charconv>
#include <memory>
#include <utility>

namespace platform {

namespace {

using namespace std::chrono_literals;

constexpr auto kEveryName = 60s;   // every process's name is read at least this often
constexpr long kMostProbed = 64;   // more new ids than this since the last look: /proc is listed instead

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// The start of a small file of /proc; nothing when it cannot be read (the process has ended).
std::optional<std::string> readSmall(const std::string& path) {
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    char buffer[2048];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::optional<long> number(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

// The value after "Name:" on its line of /proc/PID/status.
std::string_view field(std::string_view status, std::string_view name) {
    for (std::size_t at = 0; at < status.size();) {
        const std::size_t end = std::min(status.find('\n', at), status.size());
        const std::string_view line = status.substr(at, end - at);
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
            return line.substr(name.size() + 1);
        }
        at = end + 1;
    }
    return {};
}

// The id of the process (or thread) the kernel handed out last in this process's pid namespace.
std::optional<long> lastKernelId() {
    const auto text = readSmall("/proc/sys/kernel/ns_last_pid");
    return text ? number(*text) : std::nullopt;
}

std::string procPath(ProcessId processId, const char* file) { return "/proc/" + std::to_string(processId) + "/" + file; }

std::optional<std::string> linkTarget(const std::string& path) {
    char target[256];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n <= 0) return std::nullopt;
    return std::string(target, static_cast<std::size_t>(n));
}

// A process's environment ("NAME=value" strings, each ended by a NUL); nothing when it cannot be read.
std::optional<std::string> environmentOf(ProcessId processId) {
    const Fd fd(::open(procPath(processId, "environ").c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    while (text.size() < (1u << 20)) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::optional<std::string_view> variableIn(std::string_view environment, std::string_view name) {
    for (std::size_t at = 0; at < environment.size();) {
        const std::size_t end = std::min(environment.find('\0', at), environment.size());
        const std::string_view entry = environment.substr(at, end - at);
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
            return entry.substr(name.size() + 1);
        }
        at = end + 1;
    }
    return std::nullopt;
}

// ":1.0" names the same server as ":1" (the number after the dot is one of its screens).
std::string_view withoutScreen(std::string_view value) {
    const std::size_t colon = value.rfind(':');
    if (colon == std::string_view::npos) return value;
    return value.substr(0, std::min(value.find('.', colon), value.size()));
}

}  // namespace

const std::vector<std::string> kScreenLockers{"swaylock", "gtklock", "waylock", "hyprlock", "i3lock", "slock",
                                              "xsecurelock", "xlock", "xtrlock", "physlock", "kscreenlocker_greet"};

ProgramWatch::ProgramWatch(std::vector<std::string> programs, std::vector<std::string> sessionVariables)
    : programs_(std::move(programs)), network_(linkTarget("/proc/self/ns/net")) {
    for (std::string& program : programs_) program.resize(std::min<std::size_t>(program.size(), 15));
    // The session's own variables, read to tell its display from others (discovery, as a client
    // library reads them to find the display).
    for (std::string& name : sessionVariables) {
        if (const char* value = std::getenv(name.c_str()); value && *value) session_.emplace_back(std::move(name), value);
    }
}

bool ProgramWatch::ofThisSession(ProcessId processId) const {
    const auto network = linkTarget(procPath(processId, "ns/net"));
    if (network && network_ && *network != *network_) return false;
    if (session_.empty()) return true;
    // A locker started without the variable (handed its connection otherwise) is taken at its word.
    const auto environment = environmentOf(processId);
    if (!environment) return true;
    return std::all_of(session_.begin(), session_.end(), [&](const auto& variable) {
        const auto theirs = variableIn(*environment, variable.first);
        return !theirs || withoutScreen(*theirs) == withoutScreen(variable.second);
    });
}

bool ProgramWatch::watched(const std::string& name) const {
    return std::find(programs_.begin(), programs_.end(), name) != programs_.end();
}

bool ProgramWatch::look(ProcessId processId) {
    auto name = readSmall(procPath(processId, "comm"));
    if (!name) return false;
    if (!name->empty() && name->back() == '\n') name->pop_back();
    if (!watched(*name)) return true;
    // Read by id, a thread answers for itself: its process is the one found. A zombie no longer
    // runs, and another user's program is not this user's screen.
    const auto status = readSmall(procPath(processId, "status"));
    if (!status) return false;
    const auto process = number(field(*status, "Tgid"));
    // "Uid:" gives the real, effective, saved and file-system user: the effective one owns it.
    std::string_view users = field(*status, "Uid");
    users.remove_prefix(std::min(users.size(), users.find_first_not_of(" \t")));
    users.remove_prefix(std::min(users.size(), users.find_first_of(" \t")));
    const auto user = number(users);
    std::string_view state = field(*status, "State");
    state.remove_prefix(std::min(state.size(), state.find_first_not_of(" \t")));
    if (!process || !user || *user != static_cast<long>(::geteuid()) || state.starts_with('Z') ||
        state.starts_with('X')) {
        return true;
    }
    const auto id = static_cast<ProcessId>(*process);
    if (!ofThisSession(id)) return true;
    if (std::find(found_.begin(), found_.end(), id) == found_.end()) found_.push_back(id);
    return true;
}

bool ProgramWatch::stillRunning(ProcessId processId) const {
    // "PID (name) STATE ...": the name may hold anything, parentheses too.
    const auto stat = readSmall(procPath(processId, "stat"));
    if (!stat) return false;
    const std::size_t open = stat->find('(');
    const std::size_t close = stat->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= stat->size()) return false;
    const char state = (*stat)[close + 2];
    return state != 'Z' && state != 'X' && watched(stat->substr(open + 1, close - open - 1));
}

std::optional<std::set<ProcessId>> ProgramWatch::listed() {
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir("/proc"), ::closedir);
    if (!folder) return std::nullopt;
    std::set<ProcessId> processes;
    while (const dirent* entry = ::readdir(folder.get())) {
        ProcessId id = 0;
        const std::string_view name(entry->d_name);
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
        if (error == std::errc() && end == name.data() + name.size() && id > 0) processes.insert(id);
    }
    return processes;
}

bool ProgramWatch::running() {
    std::erase_if(found_, [&](ProcessId processId) { return !stillRunning(processId); });
    const auto now = Clock::now();
    const auto last = lastKernelId();
    const std::vector<ProcessId> again = std::exchange(recent_, {});
    const bool everyName = !lastFull_ || now - *lastFull_ >= kEveryName;
    if (everyName || !last || !lastId_ || *last < *lastId_ || *last - *lastId_ > kMostProbed) {
        if (auto processes = listed()) {
            for (const ProcessId processId : *processes) {
                if (everyName) look(processId);
                else if (!listed_.contains(processId) && look(processId)) recent_.push_back(processId);
            }
            listed_ = std::move(*processes);
            if (everyName) lastFull_ = now;
        }
    } else {
        for (long id = *lastId_ + 1; id <= *last; ++id) {
            if (look(static_cast<ProcessId>(id))) recent_.push_back(static_cast<ProcessId>(id));
        }
    }
    // A shell that was new at the last look may run the program by now.
    for (const ProcessId processId : again) look(processId);
    lastId_ = last;
    return !found_.empty();
}

}  // namespace platform

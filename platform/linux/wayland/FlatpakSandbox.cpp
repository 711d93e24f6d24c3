#include "platform/linux/wayland/FlatpakSandbox.h"

#include <glib.h>
#include <json-glib/json-glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <sstream>

namespace platform::wayland {

namespace {

// Far beyond what Flatpak and bubblewrap write (a few hundred bytes to a few kilobytes).
constexpr std::size_t kLargestKeyfile = 64 * 1024;
constexpr std::size_t kLargestBwrapInfo = 4 * 1024;
constexpr std::size_t kLargestCommandLine = 256 * 1024;
// A browser runs a few dozen processes; the walk looks at no more than this many.
constexpr std::size_t kMostProcessesWalked = 4096;

struct KeyFileDeleter {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
struct ParserDeleter {
    void operator()(JsonParser* parser) const { g_object_unref(parser); }
};

std::optional<std::string> keyfileString(GKeyFile* file, const char* group, const char* key) {
    gchar* value = g_key_file_get_string(file, group, key, nullptr);
    if (!value) return std::nullopt;
    std::string text(value);
    g_free(value);
    return text;
}

// A name that is a folder's name and nothing more: no path, no "." or "..", nothing to hide.
bool plainFolderName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
}

std::optional<ProcessId> processIdOf(std::string_view text) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const long long value = std::stoll(std::string(text));
    if (value <= 0 || value > std::numeric_limits<ProcessId>::max()) return std::nullopt;
    return static_cast<ProcessId>(value);
}

std::optional<std::string> readBounded(const std::string& path, std::size_t most) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text(most + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (file.bad()) return std::nullopt;
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > most) return std::nullopt;   // larger than anything the system writes there
    return text;
}

}  // namespace

std::optional<SandboxIdentity> parseFlatpakInfo(std::string_view keyfile) {
    if (keyfile.size() > kLargestKeyfile) return std::nullopt;
    const std::unique_ptr<GKeyFile, KeyFileDeleter> file(g_key_file_new());
    if (!g_key_file_load_from_data(file.get(), keyfile.data(), keyfile.size(), G_KEY_FILE_NONE, nullptr)) {
        return std::nullopt;
    }
    const auto name = keyfileString(file.get(), "Application", "name");
    if (!name || name->empty()) return std::nullopt;
    SandboxIdentity identity{*name, keyfileString(file.get(), "Instance", "instance-id").value_or("")};
    if (!plainFolderName(identity.instanceId)) identity.instanceId.clear();
    return identity;
}

std::optional<ProcessId> parseBwrapInfo(std::string_view json) {
    if (json.empty() || json.size() > kLargestBwrapInfo) return std::nullopt;
    const std::unique_ptr<JsonParser, ParserDeleter> parser(json_parser_new());
    if (!json_parser_load_from_data(parser.get(), json.data(), static_cast<gssize>(json.size()), nullptr)) {
        return std::nullopt;
    }
    JsonNode* root = json_parser_get_root(parser.get());
    if (!root || !JSON_NODE_HOLDS_OBJECT(root)) return std::nullopt;
    JsonNode* member = json_object_get_member(json_node_get_object(root), "child-pid");
    if (!member || json_node_get_value_type(member) != G_TYPE_INT64) return std::nullopt;
    const gint64 value = json_node_get_int(member);
    if (value <= 0 || value > std::numeric_limits<ProcessId>::max()) return std::nullopt;
    return static_cast<ProcessId>(value);
}

std::optional<std::string> ProcessTable::read(ProcessId processId, const std::string& file, std::size_t most) const {
    if (processId <= 0) return std::nullopt;
    return readBounded(root_ + "/" + std::to_string(processId) + "/" + file, most);
}

std::optional<std::string> ProcessTable::programName(ProcessId processId) const {
    auto name = read(processId, "comm", 64);
    if (!name) return std::nullopt;
    if (!name->empty() && name->back() == '\n') name->pop_back();
    return name;
}

bool ProcessTable::chromiumHelper(ProcessId processId) const {
    const auto arguments = read(processId, "cmdline", kLargestCommandLine);
    return arguments && arguments->find(std::string("\0--type=", 8)) != std::string::npos;
}

std::vector<ProcessId> ProcessTable::children(ProcessId processId) const {
    std::vector<ProcessId> found;
    if (processId <= 0) return found;
    std::error_code error;
    // A thread may start processes too: each thread lists its own.
    for (const auto& task : std::filesystem::directory_iterator(root_ + "/" + std::to_string(processId) + "/task", error)) {
        const auto listed = readBounded(task.path().string() + "/children", 64 * 1024);
        if (!listed) continue;
        std::istringstream words(*listed);
        for (std::string word; words >> word;) {
            if (const auto child = processIdOf(word)) found.push_back(*child);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<SandboxIdentity> ProcessTable::sandbox(ProcessId processId) const {
    const auto keyfile = read(processId, "root/.flatpak-info", kLargestKeyfile);
    return keyfile ? parseFlatpakInfo(*keyfile) : std::nullopt;
}

std::optional<SandboxedApplication> sandboxedApplication(x11::ApplicationList applications, const ProcessTable& processes,
                                                         ProcessId processId, const std::string& instancesFolder) {
    const auto identity = processes.sandbox(processId);
    if (!identity) return std::nullopt;
    SandboxedApplication found;
    for (const ApplicationDescription& application : applications) {
        if (std::find(application.sandboxIds.begin(), application.sandboxIds.end(), identity->applicationId) !=
            application.sandboxIds.end()) {
            found.application = &application;
        }
    }
    if (!found.application) return std::nullopt;
    found.applicationId = identity->applicationId;
    if (identity->instanceId.empty()) return found;
    const auto info = readBounded(instancesFolder + "/" + identity->instanceId + "/bwrapinfo.json", kLargestBwrapInfo);
    const auto first = info ? parseBwrapInfo(*info) : std::nullopt;
    if (!first) return found;
    // Nearest first: the launcher's script and the browser's own helpers come after the browser.
    std::deque<ProcessId> waiting{*first};
    std::set<ProcessId> seen{*first};
    while (!waiting.empty() && seen.size() <= kMostProcessesWalked) {
        const ProcessId candidate = waiting.front();
        waiting.pop_front();
        const auto name = processes.programName(candidate);
        if (name && x11::applicationForExecutable({found.application, 1}, *name) &&
            !processes.chromiumHelper(candidate)) {
            found.mainProcess = candidate;
            return found;
        }
        for (const ProcessId child : processes.children(candidate)) {
            if (seen.insert(child).second) waiting.push_back(child);
        }
    }
    return found;
}

std::string flatpakInstancesFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime && *runtime ? runtime : "/run/user/" + std::to_string(::getuid());
    return folder + "/.flatpak";
}

}  // namespace platform::wayland

#include "CostMeasures.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace cost {

double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double residentMegabytes(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
    }
    return 0;
}

double cpuSeconds(pid_t pid) {
    std::error_code error;
    double nanoseconds = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double running = 0;
        if (schedstat >> running) nanoseconds += running;
    }
    return nanoseconds / 1e9;
}

void showAndSettle(e2e::PageServer& pages, platform::Platform& platform, const nlohmann::json& state,
                   std::chrono::milliseconds shownWithin) {
    pages.waitShown(pages.setState(state), shownWithin);
    std::optional<std::vector<std::uint8_t>> previous;
    for (int attempt = 0; attempt < 20; ++attempt) {
        for (const auto& window :
             platform.screenCapture.shareableWindows(false, true).value_or(std::vector<platform::ShareableWindow>{})) {
            if (!window.owningApplication || window.frame.width < 50) continue;
            auto image = platform.screenCapture.captureWindow(window, static_cast<int>(window.frame.width),
                                                              static_cast<int>(window.frame.height));
            if (!image) continue;
            if (previous && *previous == image->rgba()) return;
            previous = image->rgba();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
}

}  // namespace cost

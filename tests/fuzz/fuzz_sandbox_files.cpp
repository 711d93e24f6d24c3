// What Flatpak and bubblewrap write of a sandbox, as any bytes may make it: /.flatpak-info read as
// a keyfile and bwrapinfo.json as JSON. No crash, no hang, and what is kept is usable: an
// application id, an instance id that is a plain folder name, a positive process id.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/linux/wayland/FlatpakSandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    if (const auto identity = platform::wayland::parseFlatpakInfo(text)) {
        fuzz_support::require(!identity->applicationId.empty(), "an application is named");
        const auto& instance = identity->instanceId;
        fuzz_support::require(instance.find('/') == std::string::npos && (instance.empty() || instance.front() != '.'),
                              "an instance id never leads out of the instances' folder");
    }
    if (const auto first = platform::wayland::parseBwrapInfo(text)) {
        fuzz_support::require(*first > 0, "a process id is positive");
    }
    return 0;
}

// sway's get_tree reply as any bytes may make it: no crash, no hang, every view kept has a place
// of its own size, and every output a scale the capture can divide by; what a person sees of a
// view agrees with sway's own word on whether it is shown.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/linux/wayland/SwayTree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto tree = platform::wayland::parseSwayTree(std::string_view(reinterpret_cast<const char*>(bytes), size));
    if (!tree) return 0;
    for (const auto& view : tree->views) {
        fuzz_support::require(view.content.width >= 0 && view.content.height >= 0, "a view's size is never negative");
        fuzz_support::require(view.processId >= 0, "a process id is never negative");
        fuzz_support::require(view.floating >= -1, "a view is tiled or has a place among the floating ones");
        const auto sight = platform::wayland::sightOf(*tree, view, view.content);
        fuzz_support::require(view.visible || sight != platform::wayland::SwaySight::shown,
                              "a view sway does not show is never seen");
        fuzz_support::require(!view.visible || sight != platform::wayland::SwaySight::elsewhere,
                              "a view sway shows is never elsewhere");
    }
    for (const auto& output : tree->outputs) {
        fuzz_support::require(output.scale > 0 && output.scale <= 1000, "an output's scale is a positive number");
    }
    return 0;
}

#pragma once

// What sway's IPC says about the windows it shows: the JSON of a get_tree reply, reduced to the
// views (windows of clients) with their process, title, rectangle and what may lie over them, the
// workspaces and the outputs. The reply comes from another program: any part may be missing or of
// another type, and such a view or output is left out rather than guessed at.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::wayland {

struct SwayRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const SwayRect&) const = default;
};

struct SwayOutput {
    std::string name;           // "HEADLESS-1", "eDP-1"
    SwayRect rect;              // in the layout's coordinates (logical pixels)
    double scale = 1;           // its pixels per logical pixel (1 when sway does not say)
    bool transformed = false;   // rotated or flipped
    bool powered = true;        // false while its power is off (`output ... power off`, `dpms off`)
    std::string workspace{};    // the workspace it shows; empty when sway does not say
    bool operator==(const SwayOutput&) const = default;
};

struct SwayView {
    std::int64_t id = 0;          // sway's node id
    std::int32_t processId = 0;   // 0 when sway does not know it
    std::string appId;            // empty for X11 views and clients that set none
    std::string title;            // empty when the client set none
    std::string output;           // the output whose workspace holds the view
    SwayRect content;             // the client's surface in layout coordinates, borders and title bar left out
    bool visible = false;         // shown: on a shown workspace, not in a hidden tab, not behind a fullscreen window
    std::string workspace{};      // the workspace that holds it
    SwayRect outer{};             // what sway draws of it: the surface with its borders and title bar
    // Where it lies in the order in which sway draws floating windows over the tiled ones (later ones
    // over earlier ones, across every output's shown workspace); -1 when tiled.
    int floating = -1;
    bool fullscreen = false;      // it, or a container that holds it, is fullscreen
    bool operator==(const SwayView&) const = default;
};

struct SwayWorkspace {
    std::string name;
    std::string output;
    bool fullscreen = false;      // a window or container of it is fullscreen, and hides the others
    bool operator==(const SwayWorkspace&) const = default;
};

struct SwayTree {
    std::vector<SwayOutput> outputs;
    std::vector<SwayView> views;
    std::vector<SwayWorkspace> workspaces;
    bool fullscreenEverywhere = false;   // a window is fullscreen across every output (`fullscreen global`)
};

// What the person sees of a view as sway draws it.
enum class SwaySight {
    shown,       // all of the area asked about
    covered,     // another window is drawn over some of it: a floating window over a tiled one or
                 // over a floating one drawn earlier, or a fullscreen window over the workspace
    elsewhere,   // its workspace is not shown, or it is in a tab of a tabbed or stacked container
                 // that is not shown
    blanked,     // its output is powered off
};

// Whether the person sees `area` (layout coordinates, within the view's surface) of `view`, a
// view of `tree`. What is not in sway's tree is not known: windows of the layer shell (panels,
// notifications, lock screens), menus and tooltips.
SwaySight sightOf(const SwayTree& tree, const SwayView& view, const SwayRect& area);

// The tree of a get_tree reply; nothing when the text is not a JSON object. Nesting deeper than
// a real tree ever is (64 levels) is not followed.
std::optional<SwayTree> parseSwayTree(std::string_view json);

}  // namespace platform::wayland

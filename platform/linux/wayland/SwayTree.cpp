#include "platform/linux/wayland/SwayTree.h"

#include <json-glib/json-glib.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace platform::wayland {

namespace {

constexpr int kDeepestTree = 64;          // nodes within nodes: a real tree has about ten
constexpr int kDeepestJson = 4 * kDeepestTree;

struct ParserDeleter {
    void operator()(JsonParser* parser) const { g_object_unref(parser); }
};

// The parser descends recursively: text nested deeper than any reply of sway is refused before it
// is parsed, so no input can exhaust the stack.
bool shallowEnough(std::string_view json) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : json) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kDeepestJson) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

JsonObject* objectMember(JsonObject* object, const char* name) {
    JsonNode* node = json_object_get_member(object, name);
    return node && JSON_NODE_HOLDS_OBJECT(node) ? json_node_get_object(node) : nullptr;
}

std::optional<std::string> stringMember(JsonObject* object, const char* name) {
    JsonNode* node = json_object_get_member(object, name);
    if (!node || json_node_get_value_type(node) != G_TYPE_STRING) return std::nullopt;
    const char* text = json_node_get_string(node);
    return text ? std::optional<std::string>(text) : std::nullopt;
}

// A whole number that fits an int; doubles are refused, as sway writes integers.
std::optional<std::int64_t> integerMember(JsonObject* object, const char* name) {
    JsonNode* node = json_object_get_member(object, name);
    if (!node || json_node_get_value_type(node) != G_TYPE_INT64) return std::nullopt;
    return json_node_get_int(node);
}

std::optional<int> intMember(JsonObject* object, const char* name) {
    const auto value = integerMember(object, name);
    if (!value || *value < std::numeric_limits<int>::min() / 2 || *value > std::numeric_limits<int>::max() / 2) {
        return std::nullopt;   // halved bounds: sums of two coordinates stay in range
    }
    return static_cast<int>(*value);
}

// A positive number, whole or not.
std::optional<double> numberMember(JsonObject* object, const char* name) {
    JsonNode* node = json_object_get_member(object, name);
    if (!node || !JSON_NODE_HOLDS_VALUE(node)) return std::nullopt;
    const GType type = json_node_get_value_type(node);
    if (type != G_TYPE_DOUBLE && type != G_TYPE_INT64) return std::nullopt;
    const double value = json_node_get_double(node);
    if (!(value > 0) || value > 1000) return std::nullopt;
    return value;
}

std::optional<bool> boolMember(JsonObject* object, const char* name) {
    JsonNode* node = json_object_get_member(object, name);
    if (!node || json_node_get_value_type(node) != G_TYPE_BOOLEAN) return std::nullopt;
    return json_node_get_boolean(node) != FALSE;
}

std::optional<SwayRect> rectMember(JsonObject* object, const char* name) {
    JsonObject* rect = objectMember(object, name);
    if (!rect) return std::nullopt;
    const auto x = intMember(rect, "x");
    const auto y = intMember(rect, "y");
    const auto width = intMember(rect, "width");
    const auto height = intMember(rect, "height");
    if (!x || !y || !width || !height || *width < 0 || *height < 0) return std::nullopt;
    return SwayRect{*x, *y, *width, *height};
}

// Where in the tree a node lies: the output and workspace above it, the floating window it is
// part of (its place in the drawing order, -1 for tiled nodes) and whether a fullscreen container
// holds it.
struct Within {
    std::string output;
    std::string workspace;
    int floating = -1;
    bool fullscreen = false;
};

class TreeWalk {
public:
    explicit TreeWalk(SwayTree& tree) : tree_(tree) {}

    void node(JsonObject* object, const Within& above, int depth) {
        if (depth > kDeepestTree) return;
        const auto type = stringMember(object, "type").value_or("");
        Within within = above;
        if (type == "output") {
            const auto name = stringMember(object, "name");
            const auto rect = rectMember(object, "rect");
            // sway's scratchpad sits on a pseudo output of its own, "__i3", which shows nothing
            if (name && rect && !name->starts_with("__")) {
                const auto transform = stringMember(object, "transform");
                // sway 1.7 says "dpms", 1.8 and later "power" as well
                const bool powered = boolMember(object, "power").value_or(boolMember(object, "dpms").value_or(true));
                tree_.outputs.push_back({*name, *rect, numberMember(object, "scale").value_or(1),
                                         transform && *transform != "normal", powered,
                                         stringMember(object, "current_workspace").value_or("")});
            }
            within = {name.value_or(""), {}, -1, false};
        } else if (type == "workspace") {
            within.workspace = stringMember(object, "name").value_or("");
            if (!within.workspace.starts_with("__")) tree_.workspaces.push_back({within.workspace, within.output, false});
        } else if (type == "con" || type == "floating_con") {
            // 1: over the rest of its workspace; 2: over every output
            const auto fullscreen = integerMember(object, "fullscreen_mode").value_or(0);
            if (fullscreen == 1 || fullscreen == 2) {
                within.fullscreen = true;
                if (fullscreen == 2) tree_.fullscreenEverywhere = true;
                for (SwayWorkspace& workspace : tree_.workspaces) {
                    if (workspace.name == within.workspace && workspace.output == within.output) workspace.fullscreen = true;
                }
            }
            if (json_object_has_member(object, "pid")) view(object, within);
        }
        children(object, "nodes", within, depth);
        // A workspace's floating windows are drawn over its tiled ones, later ones over earlier ones.
        if (type == "workspace") {
            forEachChild(object, "floating_nodes", [&](JsonObject* child) {
                Within floating = within;
                floating.floating = floatingDrawn_++;
                node(child, floating, depth + 1);
            });
        } else {
            children(object, "floating_nodes", within, depth);
        }
    }

private:
    template <typename Visit>
    static void forEachChild(JsonObject* object, const char* member, Visit visit) {
        JsonNode* list = json_object_get_member(object, member);
        if (!list || !JSON_NODE_HOLDS_ARRAY(list)) return;
        JsonArray* array = json_node_get_array(list);
        for (guint i = 0; i < json_array_get_length(array); ++i) {
            JsonNode* child = json_array_get_element(array, i);
            if (child && JSON_NODE_HOLDS_OBJECT(child)) visit(json_node_get_object(child));
        }
    }
    void children(JsonObject* object, const char* member, const Within& within, int depth) {
        forEachChild(object, member, [&](JsonObject* child) { node(child, within, depth + 1); });
    }

    // A view: `rect` is its place in the layout, `window_rect` the client's surface within it.
    void view(JsonObject* object, const Within& within) {
        const auto rect = rectMember(object, "rect");
        if (!rect) return;
        SwayView found;
        found.id = integerMember(object, "id").value_or(0);
        const auto pid = integerMember(object, "pid");
        if (pid && *pid > 0 && *pid <= std::numeric_limits<std::int32_t>::max()) {
            found.processId = static_cast<std::int32_t>(*pid);
        }
        found.appId = stringMember(object, "app_id").value_or("");
        found.title = stringMember(object, "name").value_or("");
        found.output = within.output;
        found.content = *rect;
        if (const auto inner = rectMember(object, "window_rect"); inner && inner->width > 0 && inner->height > 0) {
            found.content = {rect->x + inner->x, rect->y + inner->y, inner->width, inner->height};
        }
        found.visible = boolMember(object, "visible").value_or(false);
        found.workspace = within.workspace;
        found.outer = *rect;
        // A view's title bar is drawn just above its rectangle, as high as "deco_rect" says.
        if (const auto title = rectMember(object, "deco_rect"); title && title->height > 0) {
            found.outer.y -= title->height;
            found.outer.height += title->height;
        }
        found.floating = within.floating;
        found.fullscreen = within.fullscreen;
        tree_.views.push_back(std::move(found));
    }

    SwayTree& tree_;
    int floatingDrawn_ = 0;
};

bool overlap(const SwayRect& a, const SwayRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

}  // namespace

SwaySight sightOf(const SwayTree& tree, const SwayView& view, const SwayRect& area) {
    const auto output = std::find_if(tree.outputs.begin(), tree.outputs.end(),
                                     [&](const SwayOutput& o) { return o.name == view.output; });
    if (output != tree.outputs.end() && !output->powered) return SwaySight::blanked;
    if (!view.visible) {
        // On a shown workspace and hidden all the same: behind a fullscreen window, or in a tab
        // that is not shown.
        const bool workspaceShown = output != tree.outputs.end() && output->workspace == view.workspace;
        const bool fullscreenOver =
            !view.fullscreen && (tree.fullscreenEverywhere ||
                                 std::any_of(tree.workspaces.begin(), tree.workspaces.end(), [&](const SwayWorkspace& w) {
                                     return w.fullscreen && w.name == view.workspace && w.output == view.output;
                                 }));
        return workspaceShown && fullscreenOver ? SwaySight::covered : SwaySight::elsewhere;
    }
    // A fullscreen window is drawn over everything of its workspace.
    if (view.fullscreen) return SwaySight::shown;
    // Floating windows are drawn over the tiled ones, each over those drawn before it, on every
    // output they reach; tiled windows never overlap.
    for (const SwayView& other : tree.views) {
        if (&other == &view || !other.visible || other.fullscreen || other.floating < 0) continue;
        if (view.floating >= 0 && other.floating <= view.floating) continue;
        if (overlap(other.outer, area)) return SwaySight::covered;
    }
    return SwaySight::shown;
}

std::optional<SwayTree> parseSwayTree(std::string_view json) {
    if (!shallowEnough(json) || json.size() > static_cast<std::size_t>(std::numeric_limits<gssize>::max())) {
        return std::nullopt;
    }
    const std::unique_ptr<JsonParser, ParserDeleter> parser(json_parser_new_immutable());
    if (!json_parser_load_from_data(parser.get(), json.data(), static_cast<gssize>(json.size()), nullptr)) {
        return std::nullopt;
    }
    JsonNode* root = json_parser_get_root(parser.get());
    if (!root || !JSON_NODE_HOLDS_OBJECT(root)) return std::nullopt;
    SwayTree tree;
    TreeWalk(tree).node(json_node_get_object(root), Within{}, 0);
    return tree;
}

}  // namespace platform::wayland

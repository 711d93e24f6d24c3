// What the Wayland desktop reads from other programs: sway's get_tree replies, real ones from
// sway 1.7 (trimmed to the members the desktop reads) and odd ones, and what a person sees of each
// window by them; and what Flatpak and
// bubblewrap say of a sandbox (/.flatpak-info, bwrapinfo.json, the processes in /proc), real ones
// and odd ones, in a folder laid out like /proc.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "linewarden/app/Applications.h"
#include "platform/linux/ProgramWatch.h"
#include "platform/linux/wayland/FlatpakSandbox.h"
#include "platform/linux/wayland/SwayTree.h"
#include "support/DesktopSession.h"

namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;
using platform::wayland::parseSwayTree;
using platform::wayland::SwayOutput;
using platform::wayland::SwayView;

std::string seed(const std::string& name, const std::string& target = "sway_tree") {
    std::ifstream file(std::string(LINEWARDEN_FUZZ_CORPUS_DIR) + "/" + target + "/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A view inside one output, written as sway writes it; `view` is spliced in as its members.
std::string treeWith(const std::string& view) {
    return R"({"type":"root","nodes":[{"type":"output","name":"DP-1","rect":{"x":1280,"y":0,"width":1920,"height":1080},
      "nodes":[{"type":"workspace","name":"2","nodes":[{"type":"con",)" +
           view + R"(}]}]}]})";
}

TEST(SwayTree, ReadsTheViewsAndOutputsOfARealReply) {
    const auto tree = parseSwayTree(seed("tree.json"));
    ASSERT_TRUE(tree);
    // The scratchpad's pseudo output shows nothing.
    EXPECT_EQ(tree->outputs, (std::vector<SwayOutput>{{"HEADLESS-1", {0, 0, 1280, 800}}}));
    EXPECT_EQ(tree->views,
              (std::vector<SwayView>{
                  // tiled, with a border: the client's surface lies inside the node
                  {7, 31, "chrome-inbox", "Inbox", "HEADLESS-1", {2, 27, 1276, 771}, false, "1", {0, 27, 1280, 773}},
                  // the workspace's first floating window
                  {5, 15, "chrome-_text_html,_title_Kixie_PowerCall__title__h1_On_Call__h1_-Default", "Kixie PowerCall",
                   "HEADLESS-1", {440, 100, 400, 600}, true, "1", {440, 100, 400, 600}, 0},
              }));
}

TEST(SwayTree, TakesMissingOrMistypedMembersAsUnknownAndDropsViewsWithoutAPlace) {
    // No pid, a title that is null, no window_rect: the view stays, its node rectangle is the surface.
    auto tree = parseSwayTree(treeWith(R"("id":9,"pid":null,"name":null,"visible":"yes","rect":{"x":1300,"y":10,"width":640,"height":480})"));
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->views,
              (std::vector<SwayView>{{9, 0, "", "", "DP-1", {1300, 10, 640, 480}, false, "2", {1300, 10, 640, 480}}}));
    // Titles arrive as JSON strings with escapes; they are kept as UTF-8, control characters too.
    tree = parseSwayTree(treeWith(R"("pid":4,"name":"Kixie \"Power\"\nCall \u00e9\ud83d\ude00","rect":{"x":0,"y":0,"width":1,"height":1})"));
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->views.size(), 1u);
    EXPECT_EQ(tree->views[0].title, "Kixie \"Power\"\nCall \xC3\xA9\xF0\x9F\x98\x80");
    // Without a usable rectangle there is nothing to read: fractions, negative sizes, numbers
    // beyond any screen, a missing member.
    for (const char* rect : {R"({"x":0.5,"y":0,"width":1,"height":1})", R"({"x":0,"y":0,"width":-1,"height":1})",
                             R"({"x":0,"y":0,"width":99999999999,"height":1})", R"({"x":0,"y":0,"width":1})",
                             R"("0,0 1x1")"}) {
        tree = parseSwayTree(treeWith(std::string(R"("pid":4,"name":"T","rect":)") + rect));
        ASSERT_TRUE(tree) << rect;
        EXPECT_TRUE(tree->views.empty()) << rect;
    }
    // An output's scale and transform, as sway writes them; a mistyped scale is taken as 1.
    for (const auto& [members, scale, transformed] :
         std::vector<std::tuple<std::string, double, bool>>{{R"("scale":2,"transform":"90")", 2, true},
                                                             {R"("scale":1.5,"transform":"normal")", 1.5, false},
                                                             {R"("scale":"2","transform":7)", 1, false},
                                                             {R"("scale":-1)", 1, false}}) {
        tree = parseSwayTree(R"({"type":"output","name":"DP-2","rect":{"x":0,"y":0,"width":8,"height":8},)" + members + "}");
        ASSERT_TRUE(tree) << members;
        EXPECT_EQ(tree->outputs, (std::vector<SwayOutput>{{"DP-2", {0, 0, 8, 8}, scale, transformed}})) << members;
    }
    // A window_rect that makes no surface leaves the node's rectangle.
    tree = parseSwayTree(treeWith(R"("pid":4,"rect":{"x":5,"y":6,"width":7,"height":8},"window_rect":{"x":1,"y":1,"width":0,"height":0})"));
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->views.at(0).content, (platform::wayland::SwayRect{5, 6, 7, 8}));
}

// A real reply: on the shown workspace "1", Red in the shown tab of a tabbed container, Green in
// the other tab, Blue floating over part of Red (a title bar 27 high above its rectangle); Gray
// on workspace "3", not shown; workspace "2" shown on a second output. Then the same with Blue
// fullscreen, and with the first output powered off.
TEST(SwayTree, TellsWhatThePersonSeesOfEachWindow) {
    using platform::wayland::SwayRect;
    using platform::wayland::SwaySight;
    auto tree = parseSwayTree(seed("covered.json"));
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->outputs, (std::vector<SwayOutput>{{"HEADLESS-1", {0, 0, 1280, 800}, 1, false, true, "1"},
                                                      {"HEADLESS-2", {1280, 0, 1920, 1080}, 1, false, true, "2"}}));
    const auto sight = [&](const std::string& title, const SwayRect& area) {
        const auto view = std::find_if(tree->views.begin(), tree->views.end(),
                                       [&](const SwayView& v) { return v.title == title; });
        return view == tree->views.end() ? std::nullopt : std::optional(sightOf(*tree, *view, area));
    };
    // Red's top left, where a dialer is read, reaches under Blue's title bar; left of it, or below
    // Blue, nothing lies over Red.
    EXPECT_EQ(sight("Red", {2, 27, 150, 100}), SwaySight::covered);
    EXPECT_EQ(sight("Red", {2, 27, 90, 30}), SwaySight::shown);
    EXPECT_EQ(sight("Red", {2, 261, 400, 100}), SwaySight::shown);
    EXPECT_EQ(sight("Blue", {102, 87, 296, 171}), SwaySight::shown);
    EXPECT_EQ(sight("Green", {0, 27, 150, 100}), SwaySight::elsewhere);
    EXPECT_EQ(sight("Gray", {0, 0, 150, 100}), SwaySight::elsewhere);

    tree = parseSwayTree(seed("fullscreen.json"));
    ASSERT_TRUE(tree);
    EXPECT_EQ(sight("Red", {2, 27, 90, 30}), SwaySight::covered);
    EXPECT_EQ(sight("Green", {0, 27, 150, 100}), SwaySight::covered);
    EXPECT_EQ(sight("Blue", {0, 0, 1280, 800}), SwaySight::shown);
    EXPECT_EQ(sight("Gray", {0, 0, 150, 100}), SwaySight::elsewhere);

    std::string off = seed("covered.json");
    off.replace(off.find(R"("dpms":true)"), 11, R"("dpms":false)");
    tree = parseSwayTree(off);
    ASSERT_TRUE(tree);
    EXPECT_FALSE(tree->outputs.at(0).powered);
    EXPECT_EQ(sight("Red", {2, 27, 90, 30}), SwaySight::blanked);
    EXPECT_EQ(sight("Gray", {0, 0, 150, 100}), SwaySight::blanked);
}

TEST(SwayTree, RefusesWhatIsNoTreeWithoutCrashing) {
    for (const std::string text : {"", "null", "[]", "\"root\"", "{", "{\"nodes\":[", "{\"name\":\"\xff\"}"}) {
        EXPECT_FALSE(parseSwayTree(text)) << text;
    }
    // Nesting far beyond any real tree is refused before it is parsed; within bounds, deep trees
    // are walked only as deep as a real one goes.
    EXPECT_FALSE(parseSwayTree(std::string(100'000, '[') + std::string(100'000, ']')));
    std::string deep = treeWith(R"("pid":1,"rect":{"x":0,"y":0,"width":1,"height":1})");
    for (int i = 0; i < 70; ++i) deep = R"({"type":"con","nodes":[)" + deep + "]}";
    const auto tree = parseSwayTree(deep);
    ASSERT_TRUE(tree);
    EXPECT_TRUE(tree->views.empty());
    // Members of other types where lists and objects belong are passed over.
    EXPECT_TRUE(parseSwayTree(R"({"type":"root","nodes":{"a":1},"floating_nodes":[1,"x",null]})"));
}

// ---------------------------------------------------------------------------------------------
// A screen locker among the processes

// A copy of sleep named as the watched program (a process is named after its program file): found
// while it runs, whether it is started directly or by a shell that runs it a moment later (the
// shell's name comes first, under the same process id), and not once it has ended.
TEST(ProgramWatch, FindsTheProgramWhileItRuns) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("program-watch-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string program = (folder / "fakelocker").string();
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    platform::ProgramWatch watch({"fakelocker"});
    EXPECT_FALSE(watch.running());

    auto direct = desktop_test::ChildProcess::start({program, "30"}, "");
    ASSERT_TRUE(direct);
    EXPECT_TRUE(desktop_test::waitUntil([&] { return watch.running(); }, 2s));
    direct->kill();
    EXPECT_FALSE(watch.running());

    auto shell = desktop_test::ChildProcess::start({"/bin/sh", "-c", "sleep 0.5; exec " + program + " 30"}, "");
    ASSERT_TRUE(shell);
    EXPECT_FALSE(watch.running());
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(watch.running());
    shell->kill();
    EXPECT_FALSE(watch.running());

    // A locker locks its own display: one started on another display does not count, one on this
    // display's screen does, and so does one that does not say.
    ::setenv("DISPLAY", ":7", 1);
    platform::ProgramWatch onSeven({"fakelocker"}, {"DISPLAY"});
    for (const auto& [display, counts] : std::vector<std::pair<std::string, bool>>{
             {"DISPLAY=:8", false}, {"DISPLAY=:7.0", true}, {"OTHER=1", true}}) {
        auto run = desktop_test::ChildProcess::start({"/usr/bin/env", "-u", "DISPLAY", display, program, "30"}, "");
        ASSERT_TRUE(run);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(desktop_test::waitUntil([&] { return onSeven.running(); }, 1s), counts) << display;
        run->kill();
    }
    ::unsetenv("DISPLAY");
    fs::remove_all(folder);
}

// ---------------------------------------------------------------------------------------------
// Flatpak sandboxes

using platform::wayland::parseBwrapInfo;
using platform::wayland::parseFlatpakInfo;
using platform::wayland::ProcessTable;
using platform::wayland::SandboxIdentity;

TEST(FlatpakInfo, NamesTheApplicationAndTheInstance) {
    EXPECT_EQ(parseFlatpakInfo(seed("flatpak-info", "sandbox_files")), (SandboxIdentity{"com.brave.Browser", "2743154903"}));
    EXPECT_EQ(parseFlatpakInfo("[Application]\nname=com.google.Chrome\n"), (SandboxIdentity{"com.google.Chrome", ""}));
    // An instance id that could not be a folder's name counts as none.
    for (const char* instance : {"..", "../../etc", "a/b", ".hidden", "1 2", ""}) {
        EXPECT_EQ(parseFlatpakInfo(std::string("[Application]\nname=com.brave.Browser\n[Instance]\ninstance-id=") +
                                   instance + "\n"),
                  (SandboxIdentity{"com.brave.Browser", ""}))
            << instance;
    }
    // No application named (a runtime's sandbox, an empty name), or no keyfile at all.
    for (const std::string& text : std::vector<std::string>{"[Runtime]\nname=org.freedesktop.Platform\n", "[Application]\nname=\n",
                                   "name=com.brave.Browser\n", "", "\0\xff["s,
                                   "[Application]\nname=" + std::string(70'000, 'a') + "\n"}) {
        EXPECT_EQ(parseFlatpakInfo(text), std::nullopt) << text.substr(0, 40);
    }
}

TEST(BwrapInfo, GivesTheSandboxesFirstProcess) {
    EXPECT_EQ(parseBwrapInfo(seed("bwrapinfo.json", "sandbox_files")), 371);
    EXPECT_EQ(parseBwrapInfo(R"({"child-pid": 2147483647})"), 2147483647);
    for (const std::string& text : std::vector<std::string>{R"({"child-pid": 0})", R"({"child-pid": -4})", R"({"child-pid": 2147483648})",
                                   R"({"child-pid": 37.5})", R"({"child-pid": "371"})", R"({"child-pid": null})",
                                   R"({"pid-namespace": 4026532178})", R"([371])", "371", "", "{",
                                   std::string(5000, '[')}) {
        EXPECT_EQ(parseBwrapInfo(text), std::nullopt) << text.substr(0, 40);
    }
}

// A folder laid out like /proc, and an instances folder beside it, as a sandbox leaves them.
class SandboxProcesses : public testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() / ("sandbox-processes-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        write("instances/2743154903/bwrapinfo.json", R"({"child-pid": 200, "pid-namespace": 4026532178})");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    void write(const std::string& path, const std::string& text) const {
        std::filesystem::create_directories((root_ / path).parent_path());
        std::ofstream(root_ / path, std::ios::binary) << text;
    }
    // A process with its program name, command line and children (listed by its first thread).
    void process(int id, const std::string& name, const std::string& commandLine, const std::string& children = "") const {
        const std::string folder = "proc/" + std::to_string(id);
        write(folder + "/comm", name + "\n");
        write(folder + "/cmdline", commandLine);
        write(folder + "/task/" + std::to_string(id) + "/children", children);
    }
    void inSandbox(int id, const std::string& keyfile) const { write("proc/" + std::to_string(id) + "/root/.flatpak-info", keyfile); }

    std::optional<platform::wayland::SandboxedApplication> sandboxed(int id) const {
        return platform::wayland::sandboxedApplication(linewarden::knownApplications(), table(), id,
                                                       (root_ / "instances").string());
    }
    ProcessTable table() const { return ProcessTable((root_ / "proc").string()); }

    std::filesystem::path root_;
};

constexpr const char* kBraveSandbox = "[Application]\nname=com.brave.Browser\n[Instance]\ninstance-id=2743154903\n";

// flatpak run's tree: bwrap's first process, the launcher script, the browser with its helpers. The
// bus reports the proxy, which runs beside the sandbox with the same keyfile in its root.
TEST_F(SandboxProcesses, TheBusProxyLeadsToTheBrowsersMainProcess) {
    process(100, "xdg-dbus-proxy", "xdg-dbus-proxy\0--args=11\0"s);
    inSandbox(100, kBraveSandbox);
    process(200, "bwrap", "bwrap\0--args\0"s, "201");
    process(201, "bash", "/usr/bin/bash\0/app/bin/brave\0"s, "299 198 202");   // 299 has ended
    process(198, "chrome_crashpad", "/app/brave/chrome_crashpad_handler\0"s);
    process(202, "brave", "/app/brave/brave\0--no-sandbox\0"s, "204");
    write("proc/202/task/230/children", "205");   // started by another of its threads
    process(204, "brave", "/app/brave/brave\0--type=zygote\0"s);
    process(205, "brave", "/app/brave/brave\0--type=renderer\0"s);

    auto found = sandboxed(100);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->application->bundleId, linewarden::BRAVE_BUNDLE_ID);
    EXPECT_EQ(found->applicationId, "com.brave.Browser");
    EXPECT_EQ(found->mainProcess, 202);
    EXPECT_EQ(table().children(202), (std::vector<platform::ProcessId>{204, 205}));
    EXPECT_TRUE(table().chromiumHelper(205));
    EXPECT_FALSE(table().chromiumHelper(202));

    // The browser already quit, its helpers still ending: the application, but no main process.
    std::filesystem::remove_all(root_ / "proc/202");
    process(201, "bash", "", "202 204");
    found = sandboxed(100);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->mainProcess, std::nullopt);
}

TEST_F(SandboxProcesses, OddOrMissingPartsGiveWhatCanBeKnown) {
    process(100, "xdg-dbus-proxy", "");
    // Outside a sandbox, or in the sandbox of an application that is not watched: nothing.
    EXPECT_EQ(sandboxed(100), std::nullopt);
    EXPECT_EQ(sandboxed(0), std::nullopt);
    EXPECT_EQ(sandboxed(-5), std::nullopt);
    inSandbox(100, "[Application]\nname=org.mozilla.firefox\n[Instance]\ninstance-id=2743154903\n");
    EXPECT_EQ(sandboxed(100), std::nullopt);
    // A watched application whose instance folder is gone, or names a first process that has
    // ended: the application, without its process.
    inSandbox(100, "[Application]\nname=com.google.Chrome\n[Instance]\ninstance-id=1\n");
    auto found = sandboxed(100);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->application->bundleId, linewarden::CHROME_BUNDLE_ID);
    EXPECT_EQ(found->mainProcess, std::nullopt);
    inSandbox(100, kBraveSandbox);
    EXPECT_EQ(sandboxed(100)->mainProcess, std::nullopt);
    // Children that list each other, and lists that are no numbers: the walk ends.
    process(200, "bwrap", "", "201 x -3 99999999999 201");
    process(201, "sh", "", "200 201");
    EXPECT_EQ(sandboxed(100)->mainProcess, std::nullopt);
    EXPECT_EQ(table().children(200), (std::vector<platform::ProcessId>{201, 201}));
    EXPECT_EQ(table().programName(999), std::nullopt);
    EXPECT_EQ(table().sandbox(999), std::nullopt);
}

}  // namespace

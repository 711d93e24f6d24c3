# The X11 desktop backend: XCB (with Composite and Damage; the screen saver and DPMS extensions for
# whether the screen is blanked) for windows and pixels, Tesseract for text.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-composite xcb-damage xcb-dpms xcb-screensaver)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
# The Wayland desktop: the accessibility bus (libatspi, GDBus), sway's IPC replies (json-glib), and
# wlroots' screencopy protocol with xdg-output for the outputs' names (wayland-client, code
# generated from the protocols' XML: screencopy's is carried here, xdg-output's comes with
# wayland-protocols).
pkg_check_modules(WAYLAND_DESKTOP REQUIRED IMPORTED_TARGET atspi-2 gio-2.0 json-glib-1.0 wayland-client)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
if(NOT WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "wayland-protocols is not installed (bash scripts/install-deps.sh)")
endif()
set(SCREENCOPY_DIR ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${SCREENCOPY_DIR})
set(WAYLAND_PROTOCOL_SOURCES)
set(WAYLAND_PROTOCOL_HEADERS)
foreach(xml ${PROJECT_SOURCE_DIR}/platform/linux/wayland/protocol/wlr-screencopy-unstable-v1.xml
            ${WAYLAND_PROTOCOLS_DIR}/unstable/xdg-output/xdg-output-unstable-v1.xml)
  get_filename_component(protocol ${xml} NAME_WE)
  add_custom_command(OUTPUT ${SCREENCOPY_DIR}/${protocol}-client-protocol.h
                     COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${SCREENCOPY_DIR}/${protocol}-client-protocol.h
                     DEPENDS ${xml} VERBATIM)
  add_custom_command(OUTPUT ${SCREENCOPY_DIR}/${protocol}-protocol.c
                     COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${SCREENCOPY_DIR}/${protocol}-protocol.c
                     DEPENDS ${xml} VERBATIM)
  list(APPEND WAYLAND_PROTOCOL_SOURCES ${SCREENCOPY_DIR}/${protocol}-protocol.c)
  list(APPEND WAYLAND_PROTOCOL_HEADERS ${SCREENCOPY_DIR}/${protocol}-client-protocol.h)
endforeach()
# Generated C: built apart, without the project's warnings.
enable_language(C)
add_library(wlr_screencopy_protocol STATIC ${WAYLAND_PROTOCOL_SOURCES})
set_target_properties(wlr_screencopy_protocol PROPERTIES LINKER_LANGUAGE C POSITION_INDEPENDENT_CODE ON)
target_link_libraries(wlr_screencopy_protocol PRIVATE PkgConfig::WAYLAND_DESKTOP)
# Tesseract runs on OpenMP; the recogniser limits it to the calling thread through its API.
find_package(OpenMP REQUIRED COMPONENTS CXX)
# The ScreenCast portal (GNOME, KDE Plasma on Wayland): sessions through libportal over GLib,
# frames through libpipewire.
pkg_check_modules(PORTAL REQUIRED IMPORTED_TARGET libportal gio-2.0)
pkg_check_modules(PIPEWIRE REQUIRED IMPORTED_TARGET libpipewire-0.3)

add_library(platform_linux STATIC
  # shared by the sessions: the session choice, application matching, pixel conversion, watched programs
  ${PROJECT_SOURCE_DIR}/platform/linux/ApplicationTable.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/LinuxDesktop.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/PixelConversion.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/ProgramWatch.cpp
  # the text recogniser
  ${PROJECT_SOURCE_DIR}/platform/linux/ocr/ImageFile.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/ocr/LeptonicaQuiet.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/ocr/LineText.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/ocr/Preprocess.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/ocr/TesseractRecognizer.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/ocr/Engine.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/ocr/Profiles.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/ocr/RecentAnswers.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/ocr/Lines.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/ocr/FirstReading.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/ocr/SecondLook.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/ocr/SmallRows.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/ocr/DigitRuns.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/ocr/OtherImages.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/ocr/ChangedLines.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/ocr/KnownGlyphs.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/ocr/ViewMemory.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/ocr/Ink.cpp
  # the ScreenCast portal's route to native Wayland windows
  ${PROJECT_SOURCE_DIR}/platform/linux/portal/ConsentToken.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/portal/DesktopScreen.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/portal/FramePixels.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/portal/KeptChoice.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/portal/PipeWireStream.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/portal/PortalCapture.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/portal/PortalSession.cpp
  # the X11 desktop
  ${PROJECT_SOURCE_DIR}/platform/linux/x11/ClientWindows.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/x11/ScreenState.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/x11/TextProperty.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/x11/WindowCapture.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/x11/X11Desktop.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/x11/XConnection.cpp
  # the Wayland desktop
  ${PROJECT_SOURCE_DIR}/platform/linux/wayland/AccessibilityBus.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/wayland/FlatpakSandbox.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/wayland/SwayCapture.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/wayland/SwayTree.cpp
  ${PROJECT_SOURCE_DIR}/platform/linux/wayland/WaylandDesktop.cpp
  ${WAYLAND_PROTOCOL_HEADERS})
# Public is only the entry point (platform/LinuxDesktop.h). The backend's own headers, included as
# "platform/linux/...", are private: the programs and the core never see them, the backend's tests
# add the path themselves.
target_include_directories(platform_linux
                           PUBLIC ${PROJECT_SOURCE_DIR}/platform/linux/include
                           PRIVATE ${PROJECT_SOURCE_DIR} ${SCREENCOPY_DIR})
target_link_libraries(platform_linux PUBLIC platform_api
                      PRIVATE PkgConfig::XCB PkgConfig::TESSERACT OpenMP::OpenMP_CXX PkgConfig::WAYLAND_DESKTOP
                              wlr_screencopy_protocol PkgConfig::PORTAL PkgConfig::PIPEWIRE)

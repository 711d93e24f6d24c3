#include "support/FlatpakRun.h"

namespace desktop_test {

namespace {

// Run by bash as the session's user with the session's environment. Arguments: the application
// id, the program, "1" for accessibility, the writable folder, then the program's arguments.
constexpr const char* kFlatpakRun = R"script(set -eu
app=$1 program=$2 accessibility=$3 writable=$4
shift 4
folder=${program%/*} name=${program##*/}
runtime=$XDG_RUNTIME_DIR uid=$(id -u)

# The instance: a random number names its folder, which holds the keyfile.
instance=$(( (RANDOM << 16 | RANDOM) + 1 ))
dir=$runtime/.flatpak/$instance
mkdir -p "$dir" "$runtime/.dbus-proxy"
cat > "$dir/info" <<INFO
[Application]
name=$app
runtime=runtime/org.freedesktop.Platform/x86_64/25.08

[Instance]
instance-id=$instance
app-path=/var/lib/flatpak/app/$app/x86_64/stable/active/files
branch=stable
arch=x86_64
flatpak-version=1.14.10
session-bus-proxy=true
system-bus-proxy=true

[Context]
shared=network;ipc;
sockets=x11;wayland;pulseaudio;
INFO

# One proxy for both buses, with Flatpak's filters, its arguments passed through a descriptor.
a11y=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress)
a11y=${a11y#"('"} a11y=${a11y%"',)"}
session_proxy=$runtime/.dbus-proxy/session-bus-proxy-$instance
a11y_proxy=$runtime/.dbus-proxy/a11y-bus-proxy-$instance
registry=org.a11y.atspi.Registry
controller=/org/a11y/atspi/registry/deviceeventcontroller
printf '%s\0' "$DBUS_SESSION_BUS_ADDRESS" "$session_proxy" --filter "--own=$app.*" \
  "--own=org.mpris.MediaPlayer2.$app.*" '--call=org.freedesktop.portal.*=*' \
  '--broadcast=org.freedesktop.portal.*=@/org/freedesktop/portal/*' \
  "$a11y" "$a11y_proxy" --filter --sloppy-names \
  "--broadcast=$registry=$registry.EventListenerRegistered@/org/a11y/atspi/registry" \
  "--broadcast=$registry=$registry.EventListenerDeregistered@/org/a11y/atspi/registry" \
  "--call=$registry=org.a11y.atspi.Socket.Embed@/org/a11y/atspi/accessible/root" \
  "--call=$registry=org.a11y.atspi.Socket.Unembed@/org/a11y/atspi/accessible/root" \
  "--call=$registry=$registry.GetRegisteredEvents@/org/a11y/atspi/registry" \
  "--call=$registry=org.a11y.atspi.DeviceEventController.GetKeystrokeListeners@$controller" \
  "--call=$registry=org.a11y.atspi.DeviceEventController.GetDeviceEventListeners@$controller" \
  "--call=$registry=org.a11y.atspi.DeviceEventController.NotifyListenersSync@$controller" \
  "--call=$registry=org.a11y.atspi.DeviceEventController.NotifyListenersAsync@$controller" \
  --filter "--call=$app.Sandboxed.*=org.a11y.atspi.Socket.Embedded" > "$dir/proxy-arguments"
root=()
for entry in /*; do
  if [ -L "$entry" ]; then root+=(--symlink "$(readlink "$entry")" "$entry")
  elif [ -d "$entry" ]; then
    case $entry in /tmp|/var|/run) root+=(--bind "$entry" "$entry") ;; *) root+=(--ro-bind "$entry" "$entry") ;; esac
  fi
done
bwrap "${root[@]}" --bind "$runtime/.dbus-proxy" "$runtime/.dbus-proxy" --perms 0600 --file 10 /.flatpak-info \
  -- xdg-dbus-proxy --args=11 10<"$dir/info" 11<"$dir/proxy-arguments" &
for _ in $(seq 200); do [ -S "$session_proxy" ] && [ -S "$a11y_proxy" ] && break; sleep 0.05; done
rm -f "$dir/proxy-arguments"

# The application's sandbox.
environment=(--setenv PATH /app/bin:/usr/bin --setenv HOME "$writable" --setenv XDG_RUNTIME_DIR "/run/user/$uid"
  --setenv WAYLAND_DISPLAY "$WAYLAND_DISPLAY" --setenv DBUS_SESSION_BUS_ADDRESS unix:path=/run/flatpak/bus
  --setenv AT_SPI_BUS_ADDRESS unix:path=/run/flatpak/at-spi-bus --setenv container flatpak
  --setenv FLATPAK_ID "$app" --setenv CHROME_DESKTOP "$app.desktop")
[ "$accessibility" != 1 ] || environment+=(--setenv ACCESSIBILITY_ENABLED 1)
echo $$ > "$dir/pid"
exec 12<"$dir/info" 13<"$dir/info" 14>"$dir/bwrapinfo.json"
exec bwrap --unshare-pid --die-with-parent --clearenv "${environment[@]}" \
  --ro-bind /usr /usr --symlink usr/lib /lib --symlink usr/lib64 /lib64 --symlink usr/bin /bin \
  --symlink usr/sbin /sbin --ro-bind /etc /etc --dev /dev --proc /proc --tmpfs /tmp \
  --ro-bind-try /var/cache/fontconfig /var/cache/fontconfig --ro-bind "$folder" "/app/$name" \
  --bind "$writable" "$writable" --ro-bind "$session_proxy" /run/flatpak/bus \
  --ro-bind "$a11y_proxy" /run/flatpak/at-spi-bus \
  --ro-bind "$runtime/$WAYLAND_DISPLAY" "/run/user/$uid/$WAYLAND_DISPLAY" \
  --perms 0600 --file 12 /.flatpak-info --ro-bind-data 13 /.flatpak-info --info-fd 14 \
  -- "/app/$name/$name" "$@"
)script";

}  // namespace

std::vector<std::string> flatpakRunCommand(const std::string& applicationId, const std::string& program,
                                           bool accessibility, const std::string& writable,
                                           const std::vector<std::string>& arguments) {
    std::vector<std::string> line{"/bin/bash", "-c", kFlatpakRun, "flatpak-run", applicationId, program,
                                  accessibility ? "1" : "0", writable};
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
}

}  // namespace desktop_test

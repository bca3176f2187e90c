#!/usr/bin/env bash
# Tries the Windows programs that scripts/build-windows.sh left in build-windows/ under wine, in a wine
# prefix of its own: the test program of what only the Windows build has (windows_tests.exe); the
# installer's and the launcher's scenarios with their exit codes and the files they leave (install, repair,
# refusals, an application or a reader cut short, replaced or removed, rollback declined, refused and accepted); that
# Tovir.exe opens its window and stays up; and that, started from another working folder with a saved session naming
# a picture, it shows the picture (read by the TovirReader.exe beside it).
# Without a display wine shows no message box: an error box returns at once and a question counts as No.
# The runs that start the application, and the accepted rollback, use a virtual display of their own,
# where xdotool answers the question Yes. The last line counts the checks ("N passed, N failed"); the
# script fails when any check does.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$PWD/build-windows
for program in Tovir.exe TovirReader.exe TovirLauncher.exe TovirSetup.exe windows_tests.exe; do
    [ -f "$build/$program" ] || { echo "Missing $build/$program: run scripts/build-windows.sh first." >&2; exit 1; }
done

work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

# A virtual display of our own for the runs that show windows; every other run has none.
screen_width=1280 screen_height=1024
Xvfb -displayfd 3 -screen 0 ${screen_width}x${screen_height}x24 -nolisten tcp 3> "$work/display-number" > /dev/null 2>&1 &
xvfb=$!
until [ -s "$work/display-number" ]; do
    kill -0 $xvfb 2> /dev/null || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
display=:$(head -n 1 "$work/display-number")

# Everything this script started runs in its own prefix: ending that prefix's processes ends exactly those.
stop_prefix() { wineserver -k 2> /dev/null || true; wineserver -w 2> /dev/null || true; }
trap 'stop_prefix; kill $xvfb 2> /dev/null; wait $xvfb 2> /dev/null; rm -rf "$work"' EXIT

passes=0
failures=0
check() { # description, then the command that must succeed
    local description=$1; shift
    if "$@"; then echo "ok   - $description"; passes=$((passes + 1)); else echo "FAIL - $description"; failures=$((failures + 1)); fi
}
run() { # exit code of a program under wine, without a display
    set +e; wine "$@" > /dev/null 2>&1; local code=$?; set -e; echo "$code"
}
# The same on the virtual display, in a fresh wine session: a session started without a display keeps
# every later window off it. A box that nobody answers ends the run after a while.
run_on_display() {
    stop_prefix
    set +e; DISPLAY=$display timeout 300 wine "$@" > /dev/null 2>&1; local code=$?; set -e; echo "$code"
}
sha() { sha256sum "$1" | cut -d' ' -f1; }
json() { python3 -c 'import json,sys; v=json.load(open(sys.argv[1]))[sys.argv[2]]; print("null" if v is None else v)' "$@"; }
reader_digest() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("readerHashes", {}).get(sys.argv[2]))' "$@"; }
# The process list is read to see which programs the launcher started; nothing is ended by name. Wine shows
# a program's path in its Windows or in its Unix form.
application_running() { pgrep -f -- "versions[/\\]$1[/\\]Tovir\.exe" > /dev/null; }
window_shown() { DISPLAY=$display xdotool search --name "$1" > /dev/null 2>&1; }
# Polls for what a program started in the background shows: at most a minute.
eventually() { for _ in $(seq 1 120); do "$@" && return 0; sleep 0.5; done; return 1; }

wineboot -i > /dev/null 2>&1
wineserver -w
local_app_data=$(winepath -u "$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')")
root=$local_app_data/Programs/Tovir
roaming_app_data=$(winepath -u "$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')")
programs=$roaming_app_data/Microsoft/Windows/Start\ Menu/Programs/Tovir
application_hash=$(sha "$build/Tovir.exe")
reader_hash=$(sha "$build/TovirReader.exe")
# The version the programs were built as: the project version the build was configured with.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
newer=$(( ${version%%.*} + 1 )).0.0
no_such_process=4000000000

echo "# Windows test program"
# Two key pairs and the payload signed by each, made for this run (see tests/update/ManifestSignatureBCryptTest.cpp).
fixtures=$work/signature-fixtures
mkdir -p "$fixtures"
printf '{"schema":1,"product":"tovir"}' > "$fixtures/payload.bin"
for name in signing other; do
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:3072 -pkeyopt rsa_keygen_pubexp:65537 \
        -out "$work/$name.pem" 2> /dev/null
    openssl rsa -in "$work/$name.pem" -noout -modulus | sed 's/^Modulus=//' > "$fixtures/$name.hex"
done
openssl dgst -sha256 -sign "$work/signing.pem" -out "$fixtures/signature.bin" "$fixtures/payload.bin"
openssl dgst -sha256 -sign "$work/other.pem" -out "$fixtures/other-signature.bin" "$fixtures/payload.bin"
if TOVIR_SIGNATURE_FIXTURES=$(winepath -w "$fixtures") wine "$build/windows_tests.exe" > "$work/windows_tests.log" 2>&1; then
    echo "ok   - windows_tests.exe: $(grep -c '^\[       OK \]' "$work/windows_tests.log") tests passed"
    passes=$((passes + 1))
else
    cat "$work/windows_tests.log"
    echo "FAIL - windows_tests.exe"
    failures=$((failures + 1))
fi
stop_prefix

echo "# Reader"
# An answer: the exchange's header ("TvRd") and the refusal of a file that is not there, exit code 0.
reader_answer() { wine "$build/TovirReader.exe" impulse 'C:\no\such\file.wav' 2> /dev/null | head -c 4; }
check "the reader answers with the exchange's header" [ "$(reader_answer)" = TvRd ]
stop_prefix

echo "# Installer"
check "declined when nobody can answer: exit 0" [ "$(run "$build/TovirSetup.exe")" = 0 ]
check "declined: nothing installed" [ ! -e "$root/current.json" ]
check "unsupported arguments: exit 1" [ "$(run "$build/TovirSetup.exe" --update 0)" = 1 ]

# On the display: the launcher the installer starts starts the application, which shows its window.
check "update hand-over installs: exit 0" [ "$(run_on_display "$build/TovirSetup.exe" --update $no_such_process)" = 0 ]
check "the application is the carried one" cmp -s "$build/Tovir.exe" "$root/versions/$version/Tovir.exe"
check "the launcher is the carried one" cmp -s "$build/TovirLauncher.exe" "$root/Tovir.exe"
check "the reader is the carried one, beside the application" cmp -s "$build/TovirReader.exe" "$root/versions/$version/TovirReader.exe"
check "current.json selects $version" [ "$(json "$root/current.json" version)" = "$version" ]
check "current.json records the application's digest" [ "$(json "$root/current.json" hash)" = "$application_hash" ]
check "current.json has no previous version" [ "$(json "$root/current.json" previous)" = null ]
check "current.json records the reader's digest" [ "$(reader_digest "$root/current.json" "$version")" = "$reader_hash" ]
check "the shortcut" [ -f "$programs/Tovir.lnk" ]
check "the rollback shortcut" [ -f "$programs/Tovir - Previous Version.lnk" ]
check "the launcher started the installed version" eventually application_running "$version"
check "which opened its window" eventually window_shown '^Tovir$'
cp "$root/current.json" "$work/selection.json"
check "while it runs another install is refused: exit 1" [ "$(run "$build/TovirSetup.exe" --update $no_such_process)" = 1 ]
check "refused: current.json unchanged" cmp -s "$work/selection.json" "$root/current.json"
stop_prefix

# Each damage to the application or to the reader: the launcher starts nothing, and the installer's run for the
# version sets the damaged folder aside, makes both files whole again and starts the launcher, which starts it.
damage() { # how, file
    case $1 in
        truncated) truncate -s $(( $(stat -c %s "$2") / 2 )) "$2" ;;
        replaced) cp "$build/TovirLauncher.exe" "$2" ;;
        removed) rm "$2" ;;
    esac
}
for file in Tovir.exe TovirReader.exe; do
    for how in truncated replaced removed; do
        damage $how "$root/versions/$version/$file"
        check "$file $how: the launcher starts nothing: exit 1" [ "$(run "$root/Tovir.exe")" = 1 ]
        check "$file $how: repair: exit 0" [ "$(run_on_display "$build/TovirSetup.exe" --update $no_such_process)" = 0 ]
        check "$file $how: repair: the file is whole again" cmp -s "$build/$file" "$root/versions/$version/$file"
        check "$file $how: repair: the launcher started the repaired version" eventually application_running "$version"
        stop_prefix
    done
done
check "repair: each damaged folder is set aside" [ "$(ls -d "$root/versions/$version.damaged-"* | wc -l)" = 6 ]

cp "$root/current.json" "$work/selection.json"
sed -i "s/\"version\": \"$version\"/\"version\": \"$newer\"/" "$root/current.json"
cp "$root/current.json" "$work/newer.json"
check "a newer installed version is refused: exit 1" [ "$(run "$build/TovirSetup.exe" --update $no_such_process)" = 1 ]
check "refused: current.json unchanged" cmp -s "$work/newer.json" "$root/current.json"
cp "$work/selection.json" "$root/current.json"

echo "# Launcher"
check "rollback without a previous version: exit 1" [ "$(run "$root/Tovir.exe" --rollback)" = 1 ]
check "refused rollback: current.json unchanged" cmp -s "$work/selection.json" "$root/current.json"

# An older version beside it: a copy of the application under another version and digest.
mkdir -p "$root/versions/0.2.9"
cp "$build/Tovir.exe" "$root/versions/0.2.9/Tovir.exe"
printf 'older' >> "$root/versions/0.2.9/Tovir.exe"
older_hash=$(sha "$root/versions/0.2.9/Tovir.exe")
python3 - "$root/current.json" "$older_hash" <<'PYTHON'
import json, sys
selection = json.load(open(sys.argv[1]))
selection["previous"], selection["previousHash"] = "0.2.9", sys.argv[2]
open(sys.argv[1], "w", newline="\r\n").write(json.dumps(selection, indent=2))
PYTHON
cp "$root/current.json" "$work/with-previous.json"
check "rollback declined when nobody can answer: exit 0" [ "$(run "$root/Tovir.exe" --rollback)" = 0 ]
check "declined rollback: current.json unchanged" cmp -s "$work/with-previous.json" "$root/current.json"

# On the display the question shows; Enter gives its default answer, Yes.
(
    box=$(DISPLAY=$display xdotool search --sync --name '^Tovir rollback$' | head -n 1)
    DISPLAY=$display xdotool windowfocus --sync "$box" key Return
) > /dev/null 2>&1 &
answerer=$!
check "rollback accepted: exit 0" [ "$(run_on_display "$root/Tovir.exe" --rollback)" = 0 ]
kill $answerer 2> /dev/null || true
wait $answerer 2> /dev/null || true
check "accepted rollback selects 0.2.9" [ "$(json "$root/current.json" version)" = 0.2.9 ]
check "accepted rollback records its digest" [ "$(json "$root/current.json" hash)" = "$older_hash" ]
check "accepted rollback keeps $version as previous" [ "$(json "$root/current.json" previous)" = "$version" ]
check "the launcher started the older version" eventually application_running 0.2.9
stop_prefix

printf 'damaged' >> "$root/versions/0.2.9/Tovir.exe"
check "a damaged selected version is not started: exit 1" [ "$(run "$root/Tovir.exe")" = 1 ]

echo "# Application"
stop_prefix
# In a subshell that outlives it quietly: it runs exactly as long as the program.
(DISPLAY=$display wine "$build/Tovir.exe" > /dev/null 2>&1; true) 2> /dev/null &
application=$!
check "Tovir.exe opens its window" eventually window_shown '^Tovir$'
sleep 5
check "and is still running five seconds later" kill -0 $application
stop_prefix
wait $application 2> /dev/null || true

echo "# Saved session"
# A session that names a picture and an impulse response, in the settings file the application reads at start.
# The reader answers after the window's first paint, as a rule under wine: the window must then show the picture.
session=$work/session
mkdir -p "$session"
python3 tests/e2e/picture_session.py write "$roaming_app_data/Quarn/Quarn.settings" "$session" "$(winepath -w "$session")"
picture_shown() {
    DISPLAY=$display import -window root -depth 8 "rgb:$work/screen.rgb" 2> /dev/null \
        && python3 tests/e2e/picture_session.py shows "$work/screen.rgb" $screen_width $screen_height
}
no_picture_shown() { ! picture_shown; }
check "before the start the screen shows no picture" no_picture_shown
stop_prefix
# Started from another working folder that holds a stand-in reader, which cannot answer: the picture shows only
# when Tovir reads with the reader beside itself.
printf 'not a program' > "$session/TovirReader.exe"
(cd "$session" && DISPLAY=$display wine "$build/Tovir.exe" > /dev/null 2>&1; true) 2> /dev/null &
application=$!
check "Tovir.exe with the session opens its window" eventually window_shown '^Tovir$'
check "and shows the session's picture, read by its own reader" eventually picture_shown
stop_prefix
wait $application 2> /dev/null || true

echo "$passes passed, $failures failed"
[ $failures -eq 0 ]

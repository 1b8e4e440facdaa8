# Shared by wine-run and wine-session: the Wine prefix of a build folder and its display.
# shellcheck shell=bash

NQX_WINE=${NQX_WINE:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine64}
NQX_WINESERVER=${NQX_WINESERVER:-/usr/lib/wine/wineserver64}
# Wine's error channel stays on: a program that Wine ends before its main (a mapping it could not
# make, a DLL it could not load) otherwise ends with a bare exit code and nothing said.
export WINEDEBUG=${WINEDEBUG:--all,err+all}
export WINEARCH=win64
# No Mono or Gecko installers: nothing of ours needs them, and they would prompt.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

wine_env() {
  local build=$1
  export WINEPREFIX=$build/wineprefix
  NQX_SESSION_DIR=$build/wine-session
}

# Creates the prefix once per build folder (serialised: tests may start together).
wine_prefix_ready() {
  local build=$1
  wine_env "$build"
  mkdir -p "$build"
  (
    flock 9
    [ -f "$WINEPREFIX/.nqx-ready" ] && exit 0
    rm -rf "$WINEPREFIX"
    "$NQX_WINE" wineboot -i >/dev/null 2>&1 || true
    "$NQX_WINESERVER" -w
    # Chinese texts ask for 微软雅黑; map it to the installed CJK font. A .reg file in UTF-16
    # keeps the font name intact whatever the shell's locale is.
    local reg=$build/wine-fonts.reg
    {
      printf 'Windows Registry Editor Version 5.00\r\n\r\n'
      printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
      printf '"微软雅黑"="WenQuanYi Micro Hei"\r\n'
      printf '"Microsoft YaHei"="WenQuanYi Micro Hei"\r\n'
      printf '"宋体"="WenQuanYi Micro Hei"\r\n'
      printf '"SimSun"="WenQuanYi Micro Hei"\r\n\r\n'
    } | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$reg"
    "$NQX_WINE" regedit /S "$(winepath_of "$reg")" >/dev/null 2>&1
    "$NQX_WINESERVER" -w
    touch "$WINEPREFIX/.nqx-ready"
  ) 9>"$build/wineprefix.lock"
}

# Starts the persistent wineserver of $WINEPREFIX. What it says (a protocol error, after which it
# ends the program with code 1) goes to the log given, which wine-run shows when a program fails.
# A server of the prefix that is still running turns the new one away (exit code 2) and stays as it
# was: one that ends, killing whatever is attached, a few seconds after its last program. It is
# waited out and the start tried again.
wine_start_server() {
  local try
  for try in 1 2 3; do
    "$NQX_WINESERVER" -p </dev/null >>"$1" 2>&1 && return 0
    timeout 30 "$NQX_WINESERVER" -w 2>/dev/null
  done
  echo "wine-session: no persistent wineserver for $WINEPREFIX" >&2
  return 1
}

# Wine sees the Unix root as drive Z:.
winepath_of() { printf 'Z:%s' "${1//\//\\}"; }

# Whether Wine hands its windows to a window manager. On a bare Xvfb there is none, and a managed
# Wine waits up to two seconds for one to confirm each activated window it hides. The choice is kept
# in the prefix; the registry is written only on a change.
wine_window_manager() {
  local want=$1 # yes: a desktop with a window manager; no: a bare X server
  local mark=$WINEPREFIX/.nqx-managed
  [ "$(cat "$mark" 2>/dev/null)" = "$want" ] && return 0
  if [ "$want" = no ]; then
    "$NQX_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  else
    "$NQX_WINE" reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f >/dev/null 2>&1 || true
  fi
  echo "$want" >"$mark"
}

# Window tests run side by side, each in a Wine session of its own: a copy of the build folder's
# prefix with its own wineserver and Xvfb display. Activation, keyboard focus and the foreground
# window belong to a wineserver's desktop, and the pointer to a display, so two window tests in one
# session take each other's focus. wine-session makes the sessions ("slots"); wine-run hands each
# window test a free one for as long as it runs.
wine_slot_dir() { printf '%s/wine-slots/%s' "$1" "$2"; } # build folder, slot number

# Copies the build folder's prefix for a slot once (again when the prefix was made anew).
wine_slot_prefix_ready() {
  local build=$1 slot=$2
  wine_prefix_copy "$build/wineprefix" "$(wine_slot_dir "$build" "$slot")/prefix"
}

# Copies a prefix unless the copy is of its present making. Wine's system files, which nothing
# writes, are hard links; the registry and the user's folders are copies.
wine_prefix_copy() {
  local main=$1 copy=$2 stamp
  stamp=$(stat -c %Y.%i "$main/.nqx-ready")
  [ "$(cat "$copy/.nqx-slot-of" 2>/dev/null)" = "$stamp" ] && return 0
  rm -rf "$copy"
  mkdir -p "$copy/drive_c/windows"
  (
    shopt -s dotglob nullglob
    for e in "$main"/*; do
      case ${e##*/} in
      drive_c | .nqx-slot-of) ;;
      *) cp -a "$e" "$copy/" ;;
      esac
    done
    for e in "$main"/drive_c/*; do
      [ "${e##*/}" = windows ] || cp -a "$e" "$copy/drive_c/"
    done
    for e in "$main"/drive_c/windows/*; do
      case ${e##*/} in
      system32 | syswow64 | winsxs) cp -al "$e" "$copy/drive_c/windows/" ;;
      *) cp -a "$e" "$copy/drive_c/windows/" ;;
      esac
    done
  ) || return 1
  echo "$stamp" >"$copy/.nqx-slot-of"
}

# Starts an Xvfb display; prints its number. Its process id goes to the file given.
wine_start_xvfb() {
  local pidfile=$1 out
  out=$(mktemp)
  setsid Xvfb -displayfd 8 -screen 0 1280x800x24 -nolisten tcp 8>"$out" >/dev/null 2>&1 </dev/null &
  echo $! >"$pidfile"
  for _ in $(seq 100); do
    [ -s "$out" ] && break
    sleep 0.1
  done
  tr -d '\n' <"$out"
  rm -f "$out"
}

# The process id of the wineserver serving $WINEPREFIX, when one runs: a server works in a folder
# named after its prefix's device and inode.
wine_server_pid() {
  local dev ino folder pid
  read -r dev ino < <(stat -c '%d %i' "$WINEPREFIX")
  folder=$(printf 'server-%x-%x' "$dev" "$ino")
  for pid in $(pgrep -u "$(id -u)" '^wineserver'); do
    case $(readlink "/proc/$pid/cwd" 2>/dev/null) in */"$folder")
      echo "$pid"
      return 0
      ;;
    esac
  done
  return 0
}

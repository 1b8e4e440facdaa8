# Shared by wine-run and wine-session: the Wine prefix of a build folder and its display.
# shellcheck shell=bash

NQX_WINE=${NQX_WINE:-/usr/lib/wine/wine64}
NQX_WINESERVER=${NQX_WINESERVER:-/usr/lib/wine/wineserver64}
export WINEDEBUG=${WINEDEBUG:--all}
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

# Sourced by the scripts after wine-env.sh: creates the Wine prefix quietly on
# first use, and starts and stops one persistent server for a run.

wine_prefix_ensure() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: creating the prefix $WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    # Wine links the user folders to $HOME: keep them away from the real home.
    mkdir -p "$BUILD_DIR/winehome"
    HOME="$BUILD_DIR/winehome" "$WINE" wineboot -i </dev/null >/dev/null 2>"$BUILD_DIR/wineboot.log" || true
    "$WINESERVER" -w || true
  fi
}

wine_server_start() {
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
  $PIN "$WINESERVER" -p
  # The first process starts Wine's services, which inherit its standard
  # streams: give them /dev/null so that no later capture waits on them.
  $PIN "$WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

wine_server_stop() {
  "$WINESERVER" -k 2>/dev/null || true
  "$WINESERVER" -w 2>/dev/null || true
}

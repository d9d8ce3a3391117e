# What the scripted walks share; each walk sources it:
#   . "$(dirname "$0")/walk_lib.sh"

# A data folder of the walk's own: VELK_HOME when given (emptied), else a
# fresh one removed on exit.
walk_home() {
  if [[ -z "${VELK_HOME:-}" ]]; then
    VELK_HOME=$(mktemp -d)
    trap 'rm -rf "$VELK_HOME"' EXIT
  fi
  export VELK_HOME
  rm -rf "$VELK_HOME"
  mkdir -p "$VELK_HOME"
}

# expect_in OUTPUT TEXT / forbid_in OUTPUT TEXT: the walk fails, showing the
# end of the output (or the lines holding TEXT), unless OUTPUT holds TEXT (or
# holds none of it).
expect_in() { grep -qF -- "$2" <<<"$1" || { echo "missing: $2"; tail -80 <<<"$1"; exit 1; }; }
forbid_in() { ! grep -qF -- "$2" <<<"$1" || { echo "unexpected: $2"; grep -nF -- "$2" <<<"$1" | head; exit 1; }; }

# expect_pictures FOLDER NAME...: the walk fails unless it drew FOLDER/NAME.png
# (not empty) for every NAME.
expect_pictures() {
  local folder=$1 name
  shift
  for name in "$@"; do
    [[ -s "$folder/$name.png" ]] || { echo "no picture $name.png"; exit 1; }
  done
}

# A fresh phone on router A's Wi-Fi logs in with its password and declines
# the firmware offer that follows.
login_a="wait-for 30 立即管理
tap-id joinRouter
tap-id adminPassword
type simadmin1
tap-id adminLogin
wait-for 30 暂不升级
tap-text 暂不升级
advance 1"

# The demo account signs in from the remote management sign-in.
sign_in="open VELKRemoteAccountLoginViewController
advance 0.5
tap-id orbAccount
type simuser
tap-id orbPassword
type simpass1
tap-id orbLogin"

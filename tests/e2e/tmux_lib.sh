# tmux_lib.sh: drive a real program in a detached tmux session, for end-to-end tests.
# Source it from a bash test script. Every session lives on a private tmux server (its own
# socket) and runs in its own temporary folder; both go away when the script exits.
#
#   tmux_require                 exit 77 (skipped) when tmux is not installed
#   require_command CMD [WHAT]   exit 77 when CMD is not installed ("SKIP: WHAT is not
#                                installed", WHAT CMD by default)
#   skip REASON                  print "SKIP: REASON" and exit 77
#   tmux_start COLS ROWS CMD...  start CMD in a new session COLS x ROWS, its current folder a
#                                fresh empty temp folder $E2E_DIR (put input files there); the
#                                pane stays after CMD ends, so its last screen can be read
#                                TERM is $E2E_TERM (default tmux-256color), the locale
#                                $E2E_LANG (default C.UTF-8)
#   tmux_new_dir                 end any session and make a fresh empty $E2E_DIR, for files
#                                a program needs from its start
#   tmux_start_here COLS ROWS CMD...  as tmux_start, but in the $E2E_DIR there is, with its
#                                files (made by tmux_new_dir or left by the program before)
#   tmux_start_shell COLS ROWS   the same as tmux_start with a plain bash whose prompt is
#                                "e2e$ "
#   tmux_pid                     the process id of the program running in the pane (in
#                                tmux_start_shell: of the command the shell runs)
#   tmux_shell_run COMMAND       (in tmux_start_shell) type COMMAND and Enter; the shell then
#                                prints "e2e-status=N", N the command's exit status
#   tmux_shell_status [SECS]     wait for that line of the last tmux_shell_run; print N
#   tmux_type TEXT               type TEXT literally
#   tmux_bytes TEXT              send the bytes of TEXT (printf %b escapes: \e, \x07 ...) as
#                                the terminal's input, escape sequences left undecoded
#   tmux_type_phrase NUMBER SPEED THRU NEXT PHRASE SET
#                                type a TELVARIN phrase into the fields from PHRASE NUMBER on,
#                                each at its full length, so the cursor ends on the first
#                                display line
#   tmux_keys KEY...             send tmux key names: Enter Escape Tab BTab F1..F12 Up Down
#                                Left Right Home End PPage NPage IC DC C-c BSpace ...
#   tmux_capture                 print the pane as text, one line per row
#   tmux_capture_styled          the same with the colours as escape sequences (SGR)
#   tmux_row N                   print row N (counted from 1) of the pane
#   tmux_fg_at ROW TEXT          print the foreground in force where TEXT first stands on row
#                                ROW, as the SGR code: 30-37, 90-97 (bright), 39 (default);
#                                empty when TEXT is not there. TEXT should hold no blank: the
#                                colour of a blank is not seen and may change in its midst
#   tmux_cursor                  print the terminal cursor as "COLUMN ROW", counted from 1
#   tmux_wait_cursor COL ROW [SECS]  wait (default 10 s) until the cursor stands there
#   tmux_wait_for TEXT [SECS]    wait (default 10 s) until TEXT (fixed string) is on the pane;
#                                on timeout print the pane to stderr and return 1
#   tmux_wait_gone TEXT [SECS]   wait until TEXT is no longer on the pane
#   tmux_wait_until SECS CMD...  wait until CMD (a function that may read tmux_capture)
#                                succeeds; on timeout print the pane to stderr and return 1
#   tmux_wait_exit [SECS]        wait until CMD of tmux_start ended; print its exit status
#                                (128 + n after signal n)
#   tmux_tty_sane                after tmux_wait_exit: true when the program left the
#                                terminal in its usual modes (echo, icanon, isig, ixon, opost)
#   tmux_resize COLS ROWS        resize the session's window
#   tmux_kill                    end the session (done anyway at exit)
#   pad TEXT WIDTH               print TEXT filled with blanks to WIDTH, as a field shows it
#   fail MESSAGE                 print MESSAGE and the pane, exit 1
#
# Every wait polls and returns as soon as its state holds. SECS is what the wait would need on
# an idle machine; on a busy one a program, tmux and the polling all run late, so no wait gives
# up before $E2E_MIN_WAIT seconds (default 120), whatever SECS says. A wait that is expected
# to time out has no place in a test.
#
# Example:
#   source "${BASH_SOURCE[0]%/*}/tmux_lib.sh" || exit 1; tmux_require
#   tmux_start 80 25 "$binary"; tmux_wait_for "Esc ends"; tmux_keys Escape
#   [[ $(tmux_wait_exit) == 0 ]] || fail "exit status"

E2E_SOCKET="e2e_$$_${RANDOM}"
E2E_MIN_WAIT=${E2E_MIN_WAIT:-120}
E2E_SESSION="e2e"
E2E_ROOT=""  # holds the program's folder and, once it ended, its exit status
E2E_DIR=""   # the program's current folder

_e2e_tmux() { tmux -L "$E2E_SOCKET" -f /dev/null "$@"; }

_e2e_cleanup() {
  _e2e_tmux kill-server 2>/dev/null || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$E2E_SOCKET"  # the server leaves its socket
  [[ -n "$E2E_ROOT" && -d "$E2E_ROOT" ]] && rm -rf "$E2E_ROOT"
  return 0
}
trap _e2e_cleanup EXIT

skip() {
  echo "SKIP: $*"
  exit 77
}
require_command() {
  command -v "$1" >/dev/null 2>&1 || skip "${2:-$1} is not installed"
}
tmux_require() { require_command tmux; }

tmux_new_dir() {
  _e2e_cleanup
  E2E_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/e2e.XXXXXX")
  E2E_DIR=$E2E_ROOT/run
  mkdir "$E2E_DIR"
}

tmux_start() {
  tmux_new_dir
  _e2e_launch "$@"
}

tmux_start_here() {
  [[ -n "$E2E_ROOT" && -d "$E2E_DIR" ]] || { echo "tmux_start_here without a folder" >&2; return 1; }
  _e2e_tmux kill-server 2>/dev/null || true
  rm -f "$E2E_ROOT/status" "$E2E_ROOT/status.stty"
  _e2e_launch "$@"
}

_e2e_launch() {
  local cols=$1 rows=$2
  shift 2
  local term=${E2E_TERM:-tmux-256color}
  infocmp "$term" >/dev/null 2>&1 || term=screen
  local lang=${E2E_LANG:-C.UTF-8}
  # A wrapper shell reaps the program and keeps its exit status outside the program's folder
  # (tmux itself is slow to report the status of a pane's process).
  # tmux sets TERM in a new pane from its own default-terminal: the wrapper sets it again.
  # It also records the terminal's modes as the program left them.
  local wrapper='export TERM=$E2E_TERM_SET; "$@"; status=$?; stty -a >"$E2E_STATUS.stty" 2>&1
    echo $status >"$E2E_STATUS.tmp"; mv "$E2E_STATUS.tmp" "$E2E_STATUS"'
  # The server always runs in UTF-8 (so that capture-pane gives every glyph); the program
  # gets the locale and terminal type asked for.
  # The server starts with the pane kept after its command ends, so that a command that ends
  # at once still leaves its screen (the options set below come too late for it).
  printf 'set -g remain-on-exit on\nset -g status off\nset -sg escape-time 0\n' >"$E2E_ROOT/tmux.conf"
  LC_ALL=C.UTF-8 LANG=C.UTF-8 tmux -L "$E2E_SOCKET" -f "$E2E_ROOT/tmux.conf" \
    new-session -d -s "$E2E_SESSION" -x "$cols" -y "$rows" -c "$E2E_DIR" \
    -e "E2E_TERM_SET=$term" -e "LC_ALL=$lang" -e "LANG=$lang" -e "E2E_STATUS=$E2E_ROOT/status" \
    bash -c "$wrapper" e2e "$@"
  _e2e_tmux set-option -t "$E2E_SESSION" remain-on-exit on >/dev/null
  _e2e_tmux set-option -t "$E2E_SESSION" status off >/dev/null
  _e2e_tmux set-option -g escape-time 0 >/dev/null
  # The status line went away after the window was made: set its size again.
  _e2e_tmux resize-window -t "$E2E_SESSION" -x "$cols" -y "$rows" >/dev/null
}

tmux_start_shell() {
  tmux_start "$1" "$2" env PS1='e2e$ ' bash --norc --noprofile -i
  tmux_wait_for 'e2e$'
}

E2E_RUNS=0
tmux_shell_run() {
  E2E_RUNS=$((E2E_RUNS + 1))
  # The quotes keep the marker out of the shell's echo of the command line.
  tmux_type "$1; echo \"e2e-status-$E2E_RUNS\"\"=\$?\""
  tmux_keys Enter
}
tmux_shell_status() {
  tmux_wait_for "e2e-status-$E2E_RUNS=" "${1:-10}" || return 1
  tmux_capture | sed -n "s/.*e2e-status-$E2E_RUNS=\([0-9]*\).*/\1/p" | tail -1
}

tmux_type() { _e2e_tmux send-keys -t "$E2E_SESSION" -l -- "$1"; }
# Sends the bytes of $1 (printf escapes such as \e allowed) as the terminal's input, as they are.
tmux_bytes() {
  local hex
  hex=$(printf '%b' "$1" | od -An -v -tx1)
  # shellcheck disable=SC2086  # one argument a byte
  _e2e_tmux send-keys -t "$E2E_SESSION" -H $hex
}
# TELVARIN's fields 3 to 8: number 9, speed 2, Thru 9, Next 9, phrase 40, character set 9.
tmux_type_phrase() {
  tmux_type "$(pad "$1" 9)$(pad "$2" 2)$(pad "$3" 9)$(pad "$4" 9)$(pad "$5" 40)$(pad "$6" 9)"
}
tmux_keys() { _e2e_tmux send-keys -t "$E2E_SESSION" "$@"; }
tmux_capture() { _e2e_tmux capture-pane -p -t "$E2E_SESSION"; }
tmux_capture_styled() { _e2e_tmux capture-pane -e -p -t "$E2E_SESSION"; }
tmux_row() { tmux_capture | sed -n "${1}p"; }
# The colour of a cell is only named where it changes, so it is followed from row 1 on.
tmux_fg_at() {
  local row=$1 text=$2 fg=39 r=0 line
  while IFS= read -r line; do
    r=$((r + 1))
    if ((r == row)); then
      [[ $line == *"$text"* ]] || return 0
      _e2e_fg_after "${line%%"$text"*}" "$fg"
      return 0
    fi
    fg=$(_e2e_fg_after "$line" "$fg")
  done < <(tmux_capture_styled)
}
# The foreground that the SGR sequences in $1 leave, starting from $2.
_e2e_fg_after() {
  local fg=$2 params codes i
  while IFS= read -r params; do
    [[ -z $params ]] && params=0
    IFS=';' read -r -a codes <<<"$params"
    for ((i = 0; i < ${#codes[@]}; i++)); do
      case ${codes[i]} in
        3[0-79] | 9[0-7]) fg=${codes[i]} ;;
        0) fg=39 ;;
        38) # 38;5;N: the first 16 of the 256 colours are the 16 colours
          if [[ ${codes[i + 1]-} == 5 && ${codes[i + 2]-} =~ ^[0-9]+$ ]]; then
            local n=${codes[i + 2]}
            ((n < 8)) && fg=$((30 + n))
            ((n >= 8 && n < 16)) && fg=$((90 + n - 8))
            i=$((i + 2))
          fi
          ;;
      esac
    done
  done < <(grep -oE $'\e\\[[0-9;]*m' <<<"$1" | sed $'s/^\e\\[//; s/m$//')
  echo "$fg"
}
tmux_cursor() {
  _e2e_tmux display-message -p -t "$E2E_SESSION" '#{cursor_x} #{cursor_y}' |
    awk '{ print $1 + 1, $2 + 1 }'
}
# The pane runs the wrapper shell of tmux_start; the program is the last of its line of
# descendants (wrapper, program; or wrapper, interactive shell, program).
tmux_pid() {
  local pid child
  pid=$(_e2e_tmux display-message -p -t "$E2E_SESSION" '#{pane_pid}')
  while child=$(pgrep -P "$pid" | head -1) && [[ -n $child ]]; do pid=$child; done
  echo "$pid"
}
tmux_resize() { _e2e_tmux resize-window -t "$E2E_SESSION" -x "$1" -y "$2"; }
tmux_kill() { _e2e_tmux kill-session -t "$E2E_SESSION" 2>/dev/null || true; }

# The end of a wait of $1 seconds, in $SECONDS: never sooner than E2E_MIN_WAIT from now.
_e2e_deadline() {
  local secs=$1
  ((secs < E2E_MIN_WAIT)) && secs=$E2E_MIN_WAIT
  echo $((SECONDS + secs))
}

# Polls the pane every 50 ms until the condition holds or the time runs out.
_e2e_wait() {
  local want=$1 text=$2 secs=${3:-10}
  local deadline
  deadline=$(_e2e_deadline "$secs")
  while ((SECONDS <= deadline)); do
    if tmux_capture | grep -qF -- "$text"; then
      [[ $want == present ]] && return 0
    else
      [[ $want == gone ]] && return 0
    fi
    sleep 0.05
  done
  echo "timed out waiting for '$text' to be $want; the pane:" >&2
  tmux_capture >&2
  return 1
}
tmux_wait_for() { _e2e_wait present "$1" "${2:-10}"; }
tmux_wait_gone() { _e2e_wait gone "$1" "${2:-10}"; }

tmux_wait_cursor() {
  local want="$1 $2" secs=${3:-10}
  local deadline
  deadline=$(_e2e_deadline "$secs")
  while ((SECONDS <= deadline)); do
    [[ $(tmux_cursor) == "$want" ]] && return 0
    sleep 0.05
  done
  echo "timed out waiting for the cursor at $want; it is at $(tmux_cursor); the pane:" >&2
  tmux_capture >&2
  return 1
}

tmux_wait_until() {
  local secs=$1
  shift
  local deadline
  deadline=$(_e2e_deadline "$secs")
  while ((SECONDS <= deadline)); do
    "$@" && return 0
    sleep 0.05
  done
  echo "timed out waiting until '$*' holds; the pane:" >&2
  tmux_capture >&2
  return 1
}

tmux_wait_exit() {
  local secs=${1:-10}
  local deadline
  deadline=$(_e2e_deadline "$secs")
  while ((SECONDS <= deadline)); do
    if [[ -f $E2E_ROOT/status ]]; then
      cat "$E2E_ROOT/status"
      return 0
    fi
    sleep 0.05
  done
  echo "timed out waiting for the program to end; the pane:" >&2
  tmux_capture >&2
  return 1
}

tmux_tty_sane() {
  local modes
  modes=$(tr ' ;' '\n\n' <"$E2E_ROOT/status.stty" | grep -xE -- '-?(icanon|echo|isig|ixon|opost)' |
    sort | tr '\n' ' ')
  [[ $modes == "echo icanon isig ixon opost " ]] && return 0
  echo "terminal modes after the program: $modes" >&2
  return 1
}

pad() { printf '%-*s' "$2" "$1"; }

fail() {
  echo "FAIL: $*" >&2
  echo "--- pane ---" >&2
  tmux_capture >&2 || true
  exit 1
}

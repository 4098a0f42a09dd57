# Sourced by the scripts that start processes of their own in the background.

# kill_child SIGNAL PID: signals PID only while it is still a child of this script. A process
# that ended long before the cleanups run has left its PID free for another's.
kill_child() {
  [ "$(ps -o ppid= -p "$2" 2>/dev/null | tr -d ' ')" = "$$" ] && kill "-$1" "$2" 2>/dev/null
  return 0
}

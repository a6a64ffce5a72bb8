# Sourced by the scripts that make vorlent-<kind>-<pid>-XXXXXX folders.
# hold_folder_lock FOLDER takes the folder's lock, the file FOLDER.lock
# beside it (tests/support/folder_lock.h), on a descriptor of this shell,
# which what it starts inherits: a test sweep leaves the folder alone until
# all of them are gone, in whichever PID namespace they run. The file is
# locked under another name first, so that its name never shows a lock
# nobody holds. Whoever removes the folder removes FOLDER.lock after it.
hold_folder_lock() {
  local fd
  exec {fd}>"$1.lock.new" || return 1
  flock -n "$fd" && mv -f "$1.lock.new" "$1.lock"
}

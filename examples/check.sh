#!/bin/sh
# The example's check program (Presetup): runs before anything is extracted,
# in the destination folder, and tells what it found. The installer waits
# for it; a real check could refuse by ending with a message.
echo "Example check: installing into $(pwd) from $1"
if [ -n "$(ls -A . 2>/dev/null)" ]; then
  echo "Example check: the folder already holds files; old\\*.txt will be deleted"
fi

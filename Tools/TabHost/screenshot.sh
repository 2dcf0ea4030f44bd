#!/bin/sh
# Shows a tab plug-in in the plug-in host on Xvfb with the simulated
# camera and saves a picture of the window.
# usage: screenshot.sh <TabHost> <plug-in> <picture.png>
set -eu
[ $# -eq 3 ] || { echo "usage: $0 <TabHost> <plug-in> <picture.png>" >&2; exit 2; }
host=$1
plugin=$2
picture=$3
rm -f "$picture"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x1100x24" \
  "$host" --simulated --quit-after 2500 --screenshot "$picture" "$plugin"
[ -s "$picture" ] || { echo "no picture written" >&2; exit 1; }
echo "$picture"

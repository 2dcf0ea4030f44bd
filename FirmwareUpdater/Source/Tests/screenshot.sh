#!/bin/sh
# Shows the updater's main window listing simulated cameras on Xvfb and
# saves a picture of it.
# usage: screenshot.sh <FirmwareUpdaterScreenshot> <picture.png>
set -eu
[ $# -eq 2 ] || { echo "usage: $0 <FirmwareUpdaterScreenshot> <picture.png>" >&2; exit 2; }
program=$1
picture=$2
rm -f "$picture"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" "$program" "$picture"
[ -s "$picture" ] || { echo "no picture written" >&2; exit 1; }
echo "$picture"

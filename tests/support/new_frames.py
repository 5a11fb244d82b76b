"""Waits until a window has been drawn into COUNT times after this helper started watching it, and
prints "drawn"; prints how many frames it saw if LIMIT seconds pass first (or the window goes).

  new_frames.py WINDOW COUNT LIMIT

A frame is a swap that repaints the whole window: X DAMAGE reports each drawing as rectangles, and
one frame is counted each time their rows have covered the window's height."""
import select
import sys
import time

from Xlib import X, display, error
from Xlib.ext import damage

screen = display.Display()
screen.damage_query_version()
window = screen.create_resource_object("window", int(sys.argv[1], 0))
wanted, limit = int(sys.argv[2]), float(sys.argv[3])
end = time.monotonic() + limit
frames = 0
try:
    height = window.get_geometry().height
    window.damage_create(damage.DamageReportRawRectangles)
    screen.sync()
    covered = set()
    while frames < wanted and time.monotonic() < end:
        if not screen.pending_events():
            select.select([screen.fileno()], [], [], max(0.0, end - time.monotonic()))
            continue
        event = screen.next_event()
        if event.type != screen.extension_event.DamageNotify:
            continue
        covered.update(range(event.area.y, event.area.y + event.area.height))
        if len(covered) >= height:
            frames += 1
            covered.clear()
except error.XError as gone:
    print(f"the window went after {frames} frames: {gone}")
    sys.exit(1)
print("drawn" if frames >= wanted else f"{frames} of {wanted} frames in {limit:g} s")
sys.exit(0 if frames >= wanted else 1)
